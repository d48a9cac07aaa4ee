#include "backends/window/sdl_device.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "backends/window/display_lost.h"
#include "platform/keymap.h"
#include "platform/printable.h"
#include "platform/screen_fit.h"
#include "presenter.h"
#include "quit_signals.h"
#include "sdl_error.h"
#include "sdl_keys.h"
#include "session/screenshot.h"
#include "session/signal_exit.h"
#include "stderr_capture.h"
#include "video_driver.h"
#include "x11_errors.h"
#include "x11_window.h"

namespace platform {

namespace {

constexpr int screen_w = Framebuffer::width;
constexpr int screen_h = Framebuffer::height;
// How long a window manager may take to say how large a frame it puts round a window.
constexpr std::chrono::milliseconds frame_answer_timeout{1000};

bool set(const char* value) {
  return value != nullptr && *value != '\0';
}

// Where say() writes: standard error, or while that is being taken
// in (see stderr_capture.h), standard error as it was.
std::atomic<int> message_fd{STDERR_FILENO};

// The open device's wake-up descriptor (an eventfd; -1 when none), which a timed wait
// watches beside the X connection: SDL's own wake-up reaches only SDL's wait.
std::atomic<int> wake_fd{-1};

// Called on the signal thread: SDL_PushEvent may be called from any thread, and wakes
// a thread blocked in SDL_WaitEvent; the eventfd wakes one in a timed wait. The push
// fails only when SDL's queue is full, and then the wait has events to return with
// anyway; drain() sees the signal's own flag.
void post_quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  const int fd = wake_fd.load();
  if (fd >= 0) eventfd_write(fd, 1);
}

// How long the outputs may take to complete when the display has gone: their own
// waits end at half of it, and a completion that has not come back at all by then (a
// write into a pipe that nobody empties) is given up.
constexpr std::chrono::milliseconds completing_bound{1000};

// One line on standard error, written at once and whole, without the stream's lock,
// which a thread blocked in Xlib may hold.
void say(const std::string& line) {
  const std::string text = std::string(program_invocation_short_name) + ": " + line + "\n";
  [[maybe_unused]] const ssize_t n = ::write(message_fd.load(), text.data(), text.size());
}

// Says `why` the program ends without closing its window, with what became of its
// outputs, which are completed first. Should that not come back in time, another
// thread says so and ends the process with `end` all the same.
void say_last(const std::string& why, const SdlDevice::LastWords& last_words, void (*end)(int),
              int code) {
  if (!last_words) {
    say(why);
    return;
  }
  std::thread([why, end, code] {
    std::this_thread::sleep_for(completing_bound);
    say(why + "; what it was saving could not be completed in time");
    end(code);
  }).detach();
  say(why + last_words(std::chrono::steady_clock::now() + completing_bound / 2));
}

[[noreturn]] void exit_now(int status) {
  std::_Exit(status);
}

// Called on the signal thread when the quit that a signal started has not finished in
// time: the display does not answer (an X server that is stopped), and the main thread
// is blocked inside Xlib. Nothing here may touch the display or wait for a lock without
// a deadline: what standard output holds is written if no other thread is using the
// stream, the outputs are completed, then one line, and the process ends by the
// signal, as it would have after a quit that worked.
void give_up(int sig, const SdlDevice::LastWords& last_words) {
  if (ftrylockfile(stdout) == 0) {
    std::fflush(stdout);
    funlockfile(stdout);
  }
  say_last("the display does not answer; quitting without closing the window", last_words,
           &exit_by_signal, sig);
  exit_by_signal(sig);
}

}  // namespace

struct SdlDevice::Impl {
  explicit Impl(const WindowOptions& o) : options(o) {}

  WindowOptions options;
  bool sdl_started = false;
  SDL_Window* window = nullptr;
  QuitSignals signals;
  Presenter presenter;
  // The last key press gave its code itself; text it also produces would double it.
  bool drop_text = false;
  // The X11 window's id (0: not X11), and whether another client has destroyed it:
  // as its DestroyNotify said (set by the event filter), and as this thread has seen.
  unsigned long x11_id = 0;
  // The X connection the timed waits sleep on (no display: not X11, and they wait in
  // SDL instead), and the descriptor that wakes them for a quit signal.
  x11_window::Connection x11{};
  int wake = -1;
  std::atomic<bool> destroyed{false};
  bool gone = false;
  // The keys that were down when the window got the keyboard, and whether the key
  // events that SDL is making now come of one of them (set by the event filter).
  x11_window::HeldKeys held_keys;
  bool dropping_press = false;
  bool lost() {
    if (destroyed.load() || x11_errors::window_gone()) gone = true;
    return gone;
  }

  // Pause: nothing goes on until the next key. The device's clock leaves the paused
  // time out, so a pose that was on hold keeps the time it had left.
  bool paused = false;
  Duration paused_total{};
  Duration pause_began{};

  // The window's place and size before it went full screen.
  int windowed_x = 0, windowed_y = 0, windowed_w = 0, windowed_h = 0;

  // Completes the outputs when the window cannot be closed.
  LastWords last_words;

  // The window's icon, when one was given: size×size RGBA.
  const std::uint8_t* icon = nullptr;
  int icon_size = 0;

  bool open(std::string& reason);
  bool start_video(std::string& reason);
  bool open_window(std::string& reason);
  void close();

  void toggle_fullscreen();
  void handle(const SDL_Event& e, KeyBuffer& keys);
  void handle_key(const SDL_KeyboardEvent& key, KeyBuffer& keys);
  bool input_waiting();
  void drain(KeyBuffer& keys);
  bool sleep_for_input(Time deadline);
  void stay_paused(KeyBuffer& keys);
  void end_pause();
  void screenshot();
  Time now() const;
};

namespace {

Duration steady_now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

bool is_modifier(SDL_Scancode code) {
  return code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI;
}

}  // namespace

namespace {

// Starts SDL's video with what the libraries write to standard error meanwhile taken in
// as `said`: a cause for the program's own line when it fails, and passed on when it
// works.
bool start_video_taking_in(std::string& said) {
  StderrCapture capture;
  message_fd.store(capture.original());
  const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  message_fd.store(STDERR_FILENO);
  said = capture.finish();
  return started;
}

void pass_on(const std::string& said) {
  if (!said.empty()) std::fwrite(said.data(), 1, said.size(), stderr);
}

}  // namespace

Time SdlDevice::Impl::now() const {
  return steady_now() - paused_total;
}

bool SdlDevice::Impl::open(std::string& reason) {
  if (window != nullptr) return true;
  // SIGINT and SIGTERM are taken by a thread of ours instead (see quit_signals.h).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest pixel: crisp when scaled
  // The window surface in plain memory, not a texture behind SDL's GPU renderer: the
  // frames are small, and a software GL (as under Xvfb) costs far more than the copy.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  signals.block();
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    reason = sdl_error();
    close();
    return false;
  }
  sdl_started = true;
  wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  wake_fd.store(wake);
  // Started before the display is opened, so that a display that stops answering even
  // then cannot keep a quit signal from ending the program.
  signals.start(&post_quit, [this](int sig) { give_up(sig, last_words); });
  // The X server going away ends the program at once (Xlib cannot go on without it),
  // from inside whatever call found it.
  on_display_lost([this](const std::string& display) {
    say_last("lost the connection to the display '" + printable(display) + "'", last_words,
             &exit_now, 1);
  });
  if (!start_video(reason) || !open_window(reason)) {
    close();
    return false;
  }
  return true;
}

bool SdlDevice::Impl::start_video(std::string& reason) {
  x11_errors::install();
  std::vector<std::string> available;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) available.emplace_back(SDL_GetVideoDriver(i));
  const char* display = std::getenv("DISPLAY");
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  if (const char* chosen = std::getenv("SDL_VIDEODRIVER"); set(chosen)) {
    // The user's choice, the invisible drivers included.
    const std::string named = "SDL_VIDEODRIVER=" + printable(chosen);
    if (!video_driver::names_one_of(chosen, available)) {
      reason = named + " names no video driver this program has (it has";
      for (std::size_t i = 0; i < available.size(); ++i) {
        reason += (i == 0 ? " " : ", ") + available[i];
      }
      reason += ")";
      return false;
    }
    std::string said;
    if (!start_video_taking_in(said)) {
      reason =
          named + ": " + video_driver::failure(chosen, sdl_error(), display, wayland_display, said);
      return false;
    }
    pass_on(said);
    return true;
  }
  // Left alone, SDL would end with a driver that shows nothing; try the others one by
  // one instead, in SDL's order.
  const bool wayland =
      video_driver::wayland_possible(std::getenv("WAYLAND_SOCKET"), std::getenv("WAYLAND_DISPLAY"),
                                     std::getenv("XDG_RUNTIME_DIR"));
  std::string errors;
  for (const std::string& name : video_driver::candidates(available, wayland)) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, name.c_str(), SDL_HINT_OVERRIDE);
    std::string said;
    if (start_video_taking_in(said)) {
      const char* current = SDL_GetCurrentVideoDriver();
      if (current != nullptr && !video_driver::shows_nothing(current)) {
        pass_on(said);
        return true;
      }
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_SetError("%s shows nothing", name.c_str());
    }
    if (!errors.empty()) errors += "; ";
    errors += video_driver::failure(name, sdl_error(), display, wayland_display, said);
  }
  reason = "no display to open a window on";
  if (!errors.empty()) reason += " (" + errors + ")";
  return false;
}

bool SdlDevice::Impl::open_window(std::string& reason) {
  // Sized and placed before it is created, to fit the desktop's usable area (the work
  // area, less panels) with the frame a window manager puts round it.
  SDL_Rect area{0, 0, 0, 0};
  const bool area_known =
      SDL_GetDisplayUsableBounds(0, &area) == 0 || SDL_GetDisplayBounds(0, &area) == 0;
  const screen_fit::Scaling scaling = options.fit         ? screen_fit::Scaling::fill
                                      : options.scale > 0 ? screen_fit::Scaling::whole
                                                          : screen_fit::Scaling::automatic;
  const char* driver = SDL_GetCurrentVideoDriver();
  const screen_fit::Frame frame = driver != nullptr && std::string_view(driver) == "x11"
                                      ? x11_window::frame_extents(frame_answer_timeout)
                                      : screen_fit::Frame{};
  // The window's size and place with room for the frame `f` round it.
  const auto fitted = [&](const screen_fit::Frame& f) {
    const screen_fit::Size size = screen_fit::window_size(
        options.scale, scaling, area_known ? area.w : 0, area_known ? area.h : 0, f);
    const screen_fit::Point corner =
        area_known ? screen_fit::window_corner(size, f, {area.x, area.y, area.w, area.h})
                   : screen_fit::Point{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED};
    return std::pair{size, corner};
  };
  const auto [size, corner] = fitted(frame);
  // Hidden until it shows its first (black) frame.
  window = SDL_CreateWindow("stickwalk", corner.x, corner.y, size.w, size.h,
                            SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    reason = sdl_error();
    return false;
  }
  SDL_SetWindowMinimumSize(window, screen_w / 4, screen_h / 4);
  if (icon != nullptr) {
    // SDL copies the pixels into the window's icon property and only reads them here.
    SDL_Surface* picture =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon), icon_size, icon_size,
                                           32, icon_size * 4, SDL_PIXELFORMAT_RGBA32);
    if (picture != nullptr) {
      SDL_SetWindowIcon(window, picture);
      SDL_FreeSurface(picture);
    }
  }

  // The renderer, where one is needed, may make the window anew (SDL does so for a GL
  // one): only then is its id final, and the first window's end is no loss.
  presenter.set_scaling(scaling);
  if (!presenter.open(window, reason)) return false;

  // Another client destroying the window is taken as the window being closed. Xlib's
  // errors about it are dropped (x11_errors.h), and its DestroyNotify comes through
  // SDL's window-system events. Those are looked at as SDL makes them and never
  // queued: one comes with every X event, and a flood of keys would fill the queue
  // with them.
  x11_id = x11_window::id(window);
  x11 = x11_window::connection(window);
  x11_errors::watch(x11_id);
  if (x11_id != 0) {
    // A key held down before the window had the keyboard is no command of the user's
    // to it (its repeats reach the window as presses SDL never saw the first of): its
    // presses, and the text SDL makes of them, are dropped here until it is released.
    // The filter runs on the thread that pumps the events, but also on the signal
    // thread for its quit, which looks at none of this.
    SDL_SetEventFilter(
        [](void* data, SDL_Event* e) {
          auto* self = static_cast<Impl*>(data);
          switch (e->type) {
            case SDL_SYSWMEVENT:
              if (x11_window::destroyed(*e, self->x11_id)) self->destroyed.store(true);
              self->dropping_press = self->held_keys.note(*e);
              return 0;
            case SDL_KEYDOWN:
            case SDL_TEXTINPUT:
            case SDL_TEXTEDITING:
              return self->dropping_press ? 0 : 1;
            default:
              return 1;
          }
        },
        this);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }

  SDL_ShowWindow(window);
  // A manager that frames windows without saying beforehand how: the frame is seen
  // now that the window is in it, and the window made to fit with it.
  screen_fit::Frame seen;
  if (area_known && frame == screen_fit::Frame{} && x11_window::frame_of(window, seen) &&
      seen != screen_fit::Frame{}) {
    const auto [fitting, at] = fitted(seen);
    SDL_SetWindowSize(window, fitting.w, fitting.h);
    SDL_SetWindowPosition(window, at.x, at.y);
  }
  SDL_RaiseWindow(window);
  if (options.fullscreen) toggle_fullscreen();
  presenter.show();
  SDL_StartTextInput();
  return true;
}

void SdlDevice::Impl::close() {
  // No more events from the signal thread once SDL is going, but its time limit still
  // holds: closing talks to the display, which may not answer. The signals stay
  // blocked until SDL has gone, so one arriving meanwhile cannot cut the shutdown short.
  signals.closing();
  if (sdl_started) SDL_StopTextInput();
  presenter.close();
  if (window != nullptr) SDL_DestroyWindow(window);
  window = nullptr;
  if (sdl_started) {
    SDL_SetEventFilter(nullptr, nullptr);
    SDL_Quit();
  }
  sdl_started = false;
  signals.stop_waiter();
  signals.unblock();
  // The signal thread has gone, and with it the last writer.
  wake_fd.store(-1);
  if (wake >= 0) ::close(wake);
  wake = -1;
  x11 = {};
  x11_errors::watch(0);
  x11_id = 0;
  destroyed = false;
  gone = false;
  held_keys = {};
  dropping_press = false;
  drop_text = false;
}

void SdlDevice::Impl::toggle_fullscreen() {
  const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  if (!full) {
    SDL_GetWindowPosition(window, &windowed_x, &windowed_y);
    SDL_GetWindowSize(window, &windowed_w, &windowed_h);
  }
  if (SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
    // The screen of the original had no pointer; a window keeps the desktop's.
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    // With no window manager to carry the request out, the window would keep its size
    // while SDL takes it to be as large as the display: it is made so here, and given
    // back its place and size when full screen ends.
    if (x11_window::unmanaged(window)) {
      SDL_Rect display{0, 0, 0, 0};
      if (full) {
        x11_window::move_resize(window, windowed_x, windowed_y, windowed_w, windowed_h);
      } else if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &display) ==
                 0) {
        x11_window::move_resize(window, display.x, display.y, display.w, display.h);
      }
    }
    // SDL takes a window out of full screen to be as large as the display until told
    // its size again.
    if (full && windowed_w > 0) SDL_SetWindowSize(window, windowed_w, windowed_h);
  }
  presenter.invalidate();
}

void SdlDevice::Impl::handle(const SDL_Event& e, KeyBuffer& keys) {
  switch (e.type) {
    case SDL_QUIT:
      keys.request_quit();
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          keys.request_quit();
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
          presenter.invalidate();
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      presenter.invalidate();
      break;
    case SDL_KEYDOWN:
      handle_key(e.key, keys);
      break;
    case SDL_TEXTINPUT: {
      if (drop_text || paused) break;
      std::string_view text(e.text.text);
      while (!text.empty()) {
        const std::uint8_t code = keymap::text_code(keymap::next_char(text));
        if (code != 0) keys.push_char(code);
      }
      break;
    }
    default:
      break;
  }
}

void SdlDevice::Impl::handle_key(const SDL_KeyboardEvent& key, KeyBuffer& keys) {
  const keymap::Action action = keymap::on_key_down(key_event(key));
  if (paused) {
    if (is_modifier(key.keysym.scancode) || key.repeat != 0) return;
    // PrintScreen saves the frame on view and the pause goes on; any other key ends
    // the pause and does nothing else, and neither does its text.
    if (action.kind == keymap::Action::Kind::screenshot) {
      screenshot();
    } else {
      end_pause();
    }
    drop_text = true;
    return;
  }
  drop_text = action.kind != keymap::Action::Kind::none;
  switch (action.kind) {
    case keymap::Action::Kind::character:
      keys.push_char(action.code);
      break;
    case keymap::Action::Kind::extended:
      keys.push_extended(action.code);
      break;
    case keymap::Action::Kind::fullscreen:
      toggle_fullscreen();
      break;
    case keymap::Action::Kind::screenshot:
      screenshot();
      break;
    case keymap::Action::Kind::pause:
      paused = true;
      pause_began = steady_now();
      break;
    case keymap::Action::Kind::none:
      break;
  }
}

void SdlDevice::Impl::end_pause() {
  if (!paused) return;
  paused = false;
  paused_total += steady_now() - pause_began;
}

// Saves what the window shows, at the screen's own size and colours.
void SdlDevice::Impl::screenshot() {
  std::string result;
  if (save_screenshot(presenter.shown(), result)) {
    std::fprintf(stderr, "stickwalk: saved %s\n", printable_path(result).c_str());
  } else {
    std::fprintf(stderr, "stickwalk: screenshot not saved: %s\n", result.c_str());
  }
}

bool SdlDevice::Impl::input_waiting() {
  if (x11.display == nullptr || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE ||
      x11_window::events_queued(x11)) {
    return true;
  }
  pollfd fd{x11.fd, POLLIN, 0};
  return ::poll(&fd, 1, 0) != 0;
}

void SdlDevice::Impl::drain(KeyBuffer& keys) {
  // SDL's pump reads the X connection a score of times even when nothing has come, so
  // on X11 it runs only when something has. Nothing is left unseen by that: Xlib
  // takes in the events that come with a reply while it waits for the reply (each
  // present ends with a round trip), and anything later waits on the descriptor. Once
  // pumped, the events are taken from SDL's queue without pumping again; what handling
  // them brought in (a repaint's round trip) is read at once.
  for (int pumps = 0; pumps < 2 && input_waiting(); ++pumps) {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(e, keys);
    if (x11.display == nullptr || !x11_window::events_waiting(x11)) break;
  }
  if (signals.received()) keys.request_quit();
  if (lost()) {
    keys.request_quit();
    return;
  }
  if (presenter.needs_repaint()) presenter.show();
  if (paused) stay_paused(keys);
}

// Blocks in the event wait until a key ends the pause (or a quit does); the window is
// still repainted when it needs it, but nothing new is drawn.
void SdlDevice::Impl::stay_paused(KeyBuffer& keys) {
  while (paused) {
    while (paused) {
      if (signals.received() || lost()) keys.request_quit();
      if (keys.quitting()) {
        end_pause();
        return;
      }
      SDL_Event e;
      if (SDL_WaitEvent(&e) == 0) {
        keys.request_quit();
        continue;
      }
      handle(e, keys);
      if (presenter.needs_repaint()) presenter.show();
    }
    // What came in with the resuming key (its text) is handled before going on.
    SDL_Event e;
    while (!paused && SDL_PollEvent(&e) != 0) handle(e, keys);
  }
}

// Sleeps until the deadline itself, or until the X connection has something to read or
// a quit signal wakes it, whichever comes first; false at the deadline.
bool SdlDevice::Impl::sleep_for_input(Time deadline) {
  const Time left = deadline - now();
  if (left <= Time::zero()) return false;
  // Events that Xlib took in while a repaint waited for its reply are no longer on the
  // descriptor: they are looked at now rather than after the hold.
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || x11_window::events_queued(x11)) {
    return true;
  }
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  pollfd fds[2] = {{x11.fd, POLLIN, 0}, {wake, POLLIN, 0}};
  const int n = ::ppoll(fds, wake >= 0 ? 2 : 1, &timeout, nullptr);
  if (n < 0) {
    if (errno == EINTR) return true;
    // Nothing to wait on: the hold still ends at its deadline.
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline + paused_total)));
    return false;
  }
  if (n == 0) return false;
  if ((fds[1].revents & POLLIN) != 0) {
    eventfd_t count = 0;
    eventfd_read(wake, &count);
  }
  return true;
}

SdlDevice::SdlDevice(const WindowOptions& options) : impl_(std::make_unique<Impl>(options)) {}
SdlDevice::~SdlDevice() {
  impl_->close();
}

void SdlDevice::set_icon(const std::uint8_t* rgba, int size) {
  impl_->icon = rgba;
  impl_->icon_size = size;
}

bool SdlDevice::open(std::string& reason) {
  return impl_->open(reason);
}
void SdlDevice::close() {
  impl_->close();
}

void SdlDevice::present(const Framebuffer& frame, Rect changed) {
  if (impl_->window != nullptr && !impl_->gone) impl_->presenter.present(frame, changed);
}

Time SdlDevice::now() {
  return impl_->now();
}

void SdlDevice::wait_until(Time deadline, KeyBuffer& keys) {
  if (impl_->window == nullptr) return;
  impl_->drain(keys);
  if (impl_->x11.display != nullptr) {
    // One sleep on the X connection to the deadline, woken early only by input (or a
    // quit signal), each wake looking at the events once.
    while (!keys.quitting() && impl_->sleep_for_input(deadline)) impl_->drain(keys);
    return;
  }
  for (;;) {
    if (keys.quitting()) return;
    const Time left = deadline - now();
    if (left <= Time::zero()) return;
    // SDL waits in whole milliseconds. Rounding up would hold each pose up to a
    // millisecond too long, so it waits for the whole milliseconds only, and sleeps
    // the last fraction to the deadline itself. An event in that moment is handled by
    // the poll or wait that comes right after: each begins with a drain, so there is
    // none here, as there is none after a wait that ends with no event (SDL has just
    // looked at the window's events then).
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(left).count();
    if (ms == 0) {
      std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline +
                                                                          impl_->paused_total)));
      return;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(std::min<long long>(ms, INT_MAX))) != 0) {
      impl_->handle(e, keys);
      if (impl_->paused) impl_->stay_paused(keys);
      impl_->drain(keys);
    }
  }
}

int SdlDevice::quit_signal() const {
  return impl_->signals.received();
}

void SdlDevice::on_cut_short(LastWords last_words) {
  // Set before the window opens, and so before the threads that call it start.
  impl_->last_words = std::move(last_words);
}

void SdlDevice::poll(KeyBuffer& keys) {
  if (impl_->window != nullptr) impl_->drain(keys);
}

void SdlDevice::wait_key(KeyBuffer& keys) {
  if (impl_->window == nullptr) {
    // Nothing can ever be typed: read as a request to quit instead of blocking forever.
    keys.request_quit();
    return;
  }
  for (;;) {
    impl_->drain(keys);
    if (keys.ready() || keys.quitting()) return;
    SDL_Event e;
    if (SDL_WaitEvent(&e) == 0) {
      // The event queue itself failed; no key can arrive any more.
      keys.request_quit();
      return;
    }
    impl_->handle(e, keys);
    if (impl_->paused) impl_->stay_paused(keys);
  }
}

}  // namespace platform
