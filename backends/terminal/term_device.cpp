#include "backends/terminal/term_device.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "key_decoder.h"
#include "platform/printable.h"
#include "screen.h"
#include "terminal_kind.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long one frame's bytes may wait for a terminal that does not read them.
constexpr Duration write_wait = std::chrono::seconds(2);

// Switches the terminal to the alternate screen with the cursor hidden, and back.
constexpr std::string_view enter_sequence = "\x1b[?1049h\x1b[?25l";
constexpr std::string_view leave_sequence = "\x1b[0m\x1b[?25h\x1b[?1049l";

// A frame's bytes as one synchronized update: the terminal shows none of it until all
// of it has come, so no half-drawn pose is ever on view. Terminals without it ignore
// the private mode.
constexpr std::string_view begin_update = "\x1b[?2026h";
constexpr std::string_view end_update = "\x1b[?2026l";

term::Size size_of(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
}

bool left_at_default(int sig) {
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

timespec to_timespec(Duration d) {
  if (d < Duration::zero()) d = Duration::zero();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  return {static_cast<time_t>(s.count()), static_cast<long>((d - s).count())};
}

bool too_small(const term::Size& s) {
  return s.cols < term::min_cols || s.rows < term::min_rows;
}

}  // namespace

struct TermDevice::Impl {
  int tty = -1;  // the terminal, opened again for our own non-blocking use
  bool have_saved = false;
  termios saved{};     // the terminal's settings before we took it
  bool taken = false;  // raw mode and the alternate screen are on

  int signals = -1;  // signalfd
  sigset_t signal_set{};
  sigset_t previous_mask{};
  bool masked = false;

  std::optional<term::Screen> screen;
  term::KeyDecoder decoder;
  KeyBuffer early;                    // keys typed while the terminal was being asked
  int cell_w = 0, cell_h = 0;         // a cell in pixels, when the terminal told it
  std::unique_ptr<Framebuffer> last;  // the last frame presented
  bool have_frame = false;
  Rect pending{};  // changed in frames presented but not drawn yet
  std::string out;
  bool quit = false;    // a quit signal, a hang-up or an error
  int quit_signal = 0;  // the first quit signal, kept for the program to end by
  bool refit = false;   // the size changed
  bool small = false;   // the terminal is too small to draw in; a notice is shown

  static Time now() { return std::chrono::duration_cast<Time>(Clock::now().time_since_epoch()); }

  bool open(std::string& reason);
  void close();
  bool take();
  void release();
  void suspend();
  term::Mode ask(const term::Terminfo& terminfo, term::Forced forced);
  void fit();
  void redraw();
  void send_frame(const Framebuffer& frame, Rect changed);
  void flush();
  void handle_signals();
  void note_quit(int sig);
  void read_keys(KeyBuffer& keys);
  void drain(KeyBuffer& keys);
  // Waits for input, a signal, or the deadline (none: no deadline).
  void wait(std::optional<Time> deadline);
};

bool TermDevice::Impl::open(std::string& reason) {
  if (tty >= 0) return true;
  // Our own open file description of the terminal on standard output, so that it can be
  // non-blocking (a stuck terminal cannot hang the program) without changing the one
  // the shell shares.
  struct stat out_stat {};
  const char* name = isatty(STDOUT_FILENO) != 0 ? ttyname(STDOUT_FILENO) : nullptr;
  if (name == nullptr || fstat(STDOUT_FILENO, &out_stat) != 0) {
    reason = "standard output is not a terminal";
    return false;
  }
  tty = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat tty_stat {};
  if (tty < 0 || fstat(tty, &tty_stat) != 0 || tty_stat.st_rdev != out_stat.st_rdev) {
    reason = "cannot open the terminal " + printable_path(name) + ": " + std::strerror(errno);
    close();
    return false;
  }
  if (tcgetattr(tty, &saved) != 0) {
    reason = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    close();
    return false;
  }
  have_saved = true;

  // Signals are taken through a descriptor the waits poll, so none can be lost between
  // a check and a wait. Blocked before libchafa starts any thread, so that none of its
  // threads takes them instead. A signal that is ignored (nohup) is left alone.
  sigemptyset(&signal_set);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
    if (left_at_default(sig)) sigaddset(&signal_set, sig);
  }
  sigaddset(&signal_set, SIGCONT);
  sigaddset(&signal_set, SIGWINCH);
  if (pthread_sigmask(SIG_BLOCK, &signal_set, &previous_mask) != 0) {
    reason = "cannot block signals";
    close();
    return false;
  }
  masked = true;
  signals = signalfd(-1, &signal_set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals < 0) {
    reason = std::string("cannot take signals: ") + std::strerror(errno);
    close();
    return false;
  }

  term::Terminfo terminfo;
  term::Forced forced = term::Forced::none;
  if (!term::read_terminfo(std::getenv("TERM"), terminfo, reason) ||
      !term::parse_forced(std::getenv(term::forced_variable), forced, reason)) {
    close();
    return false;
  }
  last = std::make_unique<Framebuffer>();
  have_frame = false;
  out.reserve(1 << 16);
  quit = false;
  if (!take()) {
    reason = std::string("cannot set up the terminal: ") + std::strerror(errno);
    close();
    return false;
  }
  screen.emplace(ask(terminfo, forced));
  fit();
  redraw();
  return true;
}

// Asks the terminal what it can do, once, and waits for the answers at most
// `answer_wait`, reading them from the keyboard's input: keys typed meanwhile are kept
// for the program. A terminal that does not answer in time is taken to be what the
// environment says.
term::Mode TermDevice::Impl::ask(const term::Terminfo& terminfo, term::Forced forced) {
  term::Facts facts;
  facts.environment = term::detect_mode();
  facts.terminfo = terminfo;
  facts.forced = forced;
  const char* term = std::getenv("TERM");
  facts.multiplexer = term::find_multiplexer(term, std::getenv("TMUX"), std::getenv("STY"));
  const term::Size size = size_of(tty);
  const bool size_in_pixels = size.width_px > 0 && size.height_px > 0;
  const bool images_possible = forced != term::Forced::symbols && forced != term::Forced::blocks;
  if (images_possible && (forced == term::Forced::none || !size_in_pixels)) {
    out = term::questions(!size_in_pixels, !term::kitty_query_shows(term, facts.multiplexer));
    flush();
    const Time give_up = now() + term::answer_wait;
    while (!decoder.replies().attributes && !quit) {
      pollfd fd{tty, POLLIN, 0};
      const timespec t = to_timespec(give_up - now());
      if (now() >= give_up || ppoll(&fd, 1, &t, nullptr) <= 0) break;
      read_keys(early);
    }
    facts.answered = decoder.replies().attributes;
    facts.replies = decoder.replies();
  }
  const term::Replies& r = facts.replies;
  if (!size_in_pixels && r.cell_w > 0 && r.cell_h > 0) {
    cell_w = r.cell_w;
    cell_h = r.cell_h;
  } else if (!size_in_pixels && r.window_w > 0 && r.window_h > 0 && size.cols > 0 &&
             size.rows > 0) {
    cell_w = r.window_w / size.cols;
    cell_h = r.window_h / size.rows;
  }
  facts.cell_size_known = size_in_pixels || (cell_w > 0 && cell_h > 0);
  return term::choose(facts);
}

// Raw mode for the keys, the alternate screen for the picture. Interrupt, quit and
// suspend keys stay signals, so Ctrl+C, Ctrl+\ and Ctrl+Z act as they do everywhere.
bool TermDevice::Impl::take() {
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(tty, TCSANOW, &raw) != 0) return false;
  taken = true;
  out.clear();
  out += enter_sequence;
  flush();
  decoder.reset();
  if (screen) screen->invalidate();
  return true;
}

void TermDevice::Impl::release() {
  if (!taken) return;
  taken = false;
  out.clear();
  if (screen && screen->mode().pixels == term::Pixels::kitty) out += term::kitty_delete_images;
  out += leave_sequence;
  flush();
  // At once, not once the output has drained: a terminal that stopped reading would
  // never drain it. Raw mode leaves the output settings alone, so the order does not
  // matter to what was sent.
  tcsetattr(tty, TCSANOW, &saved);
}

void TermDevice::Impl::close() {
  release();
  if (signals >= 0) {
    // Signals that came as the program ended have done their work, but a quit signal
    // among them is still the way the program ends.
    signalfd_siginfo info{};
    while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      note_quit(static_cast<int>(info.ssi_signo));
    }
    ::close(signals);
    signals = -1;
  }
  if (masked) {
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    masked = false;
  }
  if (tty >= 0) ::close(tty);
  tty = -1;
  have_saved = false;
  screen.reset();
  decoder.reset();
}

// Ctrl+Z: the terminal goes back to the shell and the process stops, as it would had
// the signal not been taken; on SIGCONT it is taken again, with whatever settings the
// user gave it meanwhile kept for the end.
void TermDevice::Impl::suspend() {
  release();
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  kill(getpid(), SIGTSTP);  // pending until unblocked just below, where it stops us
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Running again. The SIGCONT that woke us is answered here, not once more later.
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  const timespec now_only{0, 0};
  while (sigtimedwait(&cont, nullptr, &now_only) == SIGCONT) {
  }
  if (tcgetattr(tty, &saved) != 0) {
    quit = true;
    return;
  }
  if (!take()) {
    quit = true;
    return;
  }
  refit = true;
}

void TermDevice::Impl::fit() {
  term::Size size = size_of(tty);
  if ((size.width_px <= 0 || size.height_px <= 0) && cell_w > 0 && cell_h > 0) {
    // The pseudo-terminal does not tell the pixels; the terminal told its cells'.
    size.width_px = size.cols * cell_w;
    size.height_px = size.rows * cell_h;
  }
  small = too_small(size);
  if (!small) screen->resize(size);
}

void TermDevice::Impl::redraw() {
  out.clear();
  if (small) {
    out += "\x1b[0m\x1b[2J\x1b[Hstickwalk needs a terminal of at least 40x12 cells";
    screen->invalidate();
    flush();
  } else if (have_frame) {
    send_frame(*last, whole_screen);
  }
}

// Sends what makes the terminal show `frame` as one update, in one write loop.
void TermDevice::Impl::send_frame(const Framebuffer& frame, Rect changed) {
  out.clear();
  out += begin_update;
  screen->draw(frame, out, changed);
  pending = Rect{};
  if (out.size() == begin_update.size()) {
    out.clear();
    return;
  }
  out += end_update;
  flush();
}

// Sends what is in `out`, waiting for a terminal that is slow to read with a deadline.
void TermDevice::Impl::flush() {
  std::size_t done = 0;
  const Time give_up = now() + write_wait;
  while (done < out.size() && tty >= 0) {
    const ssize_t n = write(tty, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      quit = true;  // the terminal has gone
      break;
    }
    const Time left = give_up - now();
    pollfd fds[2] = {{tty, POLLOUT, 0}, {signals, POLLIN, 0}};
    const timespec t = to_timespec(left);
    if (left <= Duration::zero() || ppoll(fds, signals >= 0 ? 2 : 1, &t, nullptr) <= 0) {
      // What the terminal shows is no longer known; it is drawn whole next time.
      if (screen) screen->invalidate();
      break;
    }
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
      quit = true;
      break;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      // A quit signal ends the waiting for the terminal; others wait their turn.
      handle_signals();
      if (quit) break;
    }
  }
  out.clear();
}

void TermDevice::Impl::handle_signals() {
  signalfd_siginfo info{};
  while (signals >= 0 && read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    switch (info.ssi_signo) {
      case SIGTSTP:
        if (taken) suspend();
        break;
      case SIGCONT:
        // Stopped some other way (SIGSTOP): the shell may have set the terminal its own
        // way and shown its own screen meanwhile.
        if (taken && !take()) quit = true;
        refit = true;
        break;
      case SIGWINCH:
        refit = true;
        break;
      default:
        quit = true;
        note_quit(static_cast<int>(info.ssi_signo));
        break;
    }
  }
}

void TermDevice::Impl::note_quit(int sig) {
  if (quit_signal == 0 && sig != SIGTSTP && sig != SIGCONT && sig != SIGWINCH) quit_signal = sig;
}

void TermDevice::Impl::read_keys(KeyBuffer& keys) {
  char buf[256];
  for (;;) {
    const ssize_t n = read(tty, buf, sizeof buf);
    if (n > 0) {
      decoder.feed({buf, static_cast<std::size_t>(n)}, now(), keys);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) quit = true;  // hung up, or gone
    return;
  }
}

void TermDevice::Impl::drain(KeyBuffer& keys) {
  // The keys typed while the terminal was asked come first.
  while (early.ready()) {
    const int code = early.take();
    if (code == 0 && early.ready()) {
      keys.push_extended(static_cast<std::uint8_t>(early.take()));
    } else {
      keys.push_char(static_cast<std::uint8_t>(code));
    }
  }
  handle_signals();
  if (tty >= 0 && !quit) read_keys(keys);
  decoder.expire(now(), keys);
  if (refit && !quit) {
    refit = false;
    fit();
    redraw();
  }
  if (quit) keys.request_quit();
}

void TermDevice::Impl::wait(std::optional<Time> deadline) {
  std::optional<Time> until = deadline;
  if (decoder.pending() && (!until || decoder.deadline() < *until)) until = decoder.deadline();
  pollfd fds[2] = {{tty, POLLIN, 0}, {signals, POLLIN, 0}};
  timespec t{};
  if (until) t = to_timespec(*until - now());
  ppoll(fds, 2, until ? &t : nullptr, nullptr);
}

TermDevice::TermDevice() : impl_(std::make_unique<Impl>()) {}
TermDevice::~TermDevice() {
  impl_->close();
}

bool TermDevice::usable(std::string& reason) {
  term::Forced forced{};
  if (!term::parse_forced(std::getenv(term::forced_variable), forced, reason)) return false;
  if (isatty(STDOUT_FILENO) == 0) {
    reason = "standard output is not a terminal (--terminal draws in the terminal it runs in)";
    return false;
  }
  // Checked before anything is written: a terminal that cannot show the picture gets
  // nothing at all, not even the alternate screen.
  term::Terminfo terminfo;
  if (!term::read_terminfo(std::getenv("TERM"), terminfo, reason)) return false;
  const term::Size size = size_of(STDOUT_FILENO);
  if (size.cols == 0 && size.rows == 0) {
    // A serial line, for one, may not know its size.
    reason = "the terminal does not tell its size (stty rows N cols N sets it)";
    return false;
  }
  if (too_small(size)) {
    reason = "the terminal has " + std::to_string(size.cols) + "x" + std::to_string(size.rows) +
             " cells; the picture needs at least " + std::to_string(term::min_cols) + "x" +
             std::to_string(term::min_rows);
    return false;
  }
  return true;
}

bool TermDevice::open(std::string& reason) {
  return impl_->open(reason);
}
void TermDevice::close() {
  impl_->close();
}

void TermDevice::present(const Framebuffer& frame, Rect changed) {
  Impl& d = *impl_;
  if (d.tty < 0) return;
  // The last frame, kept for a redraw after a refit: only its changed part is new.
  const Rect area = d.have_frame ? intersected(changed, whole_screen) : whole_screen;
  for (int y = area.y; y < area.y + area.h; ++y) {
    const auto at = static_cast<std::ptrdiff_t>(y * Framebuffer::width + area.x);
    std::copy_n(frame.pixels.begin() + at, area.w, d.last->pixels.begin() + at);
  }
  d.have_frame = true;
  // What changed since the screen last drew, frames it did not draw included.
  d.pending = united(d.pending, area);
  if (!d.taken || d.small) return;
  d.send_frame(frame, d.pending);
}

Time TermDevice::now() {
  return Impl::now();
}

void TermDevice::wait_until(Time deadline, KeyBuffer& keys) {
  Impl& d = *impl_;
  if (d.tty < 0) return;
  for (;;) {
    d.drain(keys);
    if (keys.quitting() || now() >= deadline) return;
    d.wait(deadline);
  }
}

void TermDevice::poll(KeyBuffer& keys) {
  if (impl_->tty >= 0) impl_->drain(keys);
}

void TermDevice::wait_key(KeyBuffer& keys) {
  Impl& d = *impl_;
  if (d.tty < 0) {
    keys.request_quit();
    return;
  }
  for (;;) {
    d.drain(keys);
    if (keys.ready() || keys.quitting()) return;
    d.wait(std::nullopt);
  }
}

int TermDevice::quit_signal() const {
  return impl_->quit_signal;
}

void TermDevice::write_text(std::string_view text) {
  if (impl_->screen) impl_->screen->write_text(text);
}

}  // namespace platform
