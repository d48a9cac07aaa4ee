/*
 * Starts programs with fork and exec, waits for them with a time limit, and collects what they
 * print. A Child owns one process: its constructor prepares the arguments, forks and execs, and
 * its destructor kills and reaps what is left. Its methods share the pid and the recorded exit;
 * once that exit is set they leave the pid alone, since the kernel may have given it to another
 * process. run() adds two pipes and puts output and exit under one deadline.
 */
#include "xsession/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace xsession {
namespace {

std::runtime_error sys_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Clamped at 0 because poll takes a negative time-out as no limit. Fractions are cut, so 0.9 ms
// left gives 0 and poll returns at once.
int ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// A pidfd becomes readable when its process ends, so waiting for an exit can block on
// poll with a time-out. Kernels without pidfd_open fall back to short polls.
Fd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return Fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return Fd();
#endif
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(pid_t parent, const SpawnOptions& o, char* const* argv,
                             char* const* envp, int null_fd) {
  // Die with the test, so that a crashed or killed test leaves no X server behind.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before prctl took effect, and then no signal would come; a changed
  // parent pid shows this.
  if (getppid() != parent) _exit(127);

  // Ignored signals and the signal mask survive exec, so without this reset a program could start
  // deaf to the SIGTERM that stop() sends.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGHUP, SIGCHLD}) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  const int std_in = o.stdin_fd >= 0 ? o.stdin_fd : null_fd;
  const int std_out = o.stdout_fd >= 0 ? o.stdout_fd : null_fd;
  const int std_err = o.stderr_fd >= 0 ? o.stderr_fd : null_fd;
  if (dup2(std_in, 0) < 0 || dup2(std_out, 1) < 0 || dup2(std_err, 2) < 0) _exit(127);
  // The standard streams are copied first, so a target may reuse the number of their source: with
  // a log open as 3 and the pair {5, 3}, output still reaches the log through 1 and 2.
  for (const auto& [from, to] : o.extra_fds) {
    if (from == to) {
      // dup2 onto itself keeps close-on-exec set.
      if (fcntl(to, F_SETFD, 0) < 0) _exit(127);
    } else if (dup2(from, to) < 0) {
      _exit(127);
    }
  }
  for (const int fd : o.closed_fds) close(fd);
  if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(127);
  execve(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Pipe make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw sys_error("pipe2");
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

bool Exit::exited() const {
  return WIFEXITED(status);
}
int Exit::code() const {
  return WEXITSTATUS(status);
}
bool Exit::signalled() const {
  return WIFSIGNALED(status);
}
int Exit::signal() const {
  return WTERMSIG(status);
}

std::string Exit::describe() const {
  if (exited()) return "exit status " + std::to_string(code());
  if (signalled()) return "killed by signal " + std::to_string(signal());
  return "wait status " + std::to_string(status);
}

std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // Runs until start equals the size, so a trailing colon still yields its empty entry, the
  // current directory: "/bin:" gives "/bin", then ".".
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  throw std::runtime_error("program not found in PATH: " + name);
}

// Throws when the program is not found or fork fails, but a failed exec only shows later as exit
// status 127. Linux sends the parent-death signal when the forking thread ends, so that thread
// must outlast the child's use.
Child::Child(const SpawnOptions& options) {
  if (options.argv.empty()) throw std::invalid_argument("Child: empty argv");
  // Everything the child needs is built before fork: it may not allocate afterwards.
  std::vector<std::string> args = options.argv;
  args[0] = find_program(args[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = options.env;
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  Fd null_fd(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_fd) throw sys_error("open /dev/null");

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw sys_error("fork");
  if (pid_ == 0) exec_child(parent, options, argv.data(), envp.data(), null_fd.get());
  pidfd_ = open_pidfd(pid_);
}

Child::~Child() {
  kill_and_reap();
}

// Reaps the process if it has ended and keeps the status, because waitpid hands it out only once.
bool Child::running() {
  if (exit_) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    exit_ = Exit{status};
    return false;
  }
  return true;
}

std::optional<Exit> Child::wait(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Checked before the deadline, so a zero time-out still gets one look; this call also does the
  // reaping after poll wakes.
  while (running()) {
    if (Clock::now() >= deadline) return std::nullopt;
    if (pidfd_) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      poll(&p, 1, ms_until(deadline));
    } else {
      std::this_thread::sleep_for(milliseconds(10));
    }
  }
  return exit_;
}

void Child::signal(int sig) {
  if (running()) ::kill(pid_, sig);
}

void Child::stop(milliseconds grace) {
  signal(SIGTERM);
  if (!wait(grace)) kill_and_reap();
}

void Child::kill_and_reap() {
  // A pid of 0 or -1 would make kill address a whole group of processes.
  if (pid_ <= 0 || exit_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exit_ = Exit{status};
}

// Returns true at end of file or on a read error, false when the deadline passes or poll fails.
// Bytes read before that stay in `into` either way.
bool read_all(int fd, std::string& into, Clock::time_point deadline) {
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, ms_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    into.append(buf, static_cast<std::size_t>(n));
  }
}

bool readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

Output run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
           milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  SpawnOptions options;
  options.argv = argv;
  options.env = env;
  options.stdout_fd = out.write.get();
  options.stderr_fd = err.write.get();
  Child child(options);
  // The child has its own copies; while the parent held a write end, the loop below would never
  // see end of file.
  out.write.reset();
  err.write.reset();

  Output result;
  pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    // Both pipes are polled together, since a child blocked on a full one would never finish while
    // we waited on the other. A throw here ends the child through its destructor.
    const int ready = poll(fds, 2, ms_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) throw std::runtime_error("timed out: " + argv[0]);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open_count;
      } else {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  const auto ended = child.wait(std::chrono::duration_cast<milliseconds>(
      std::max(deadline - Clock::now(), Clock::duration::zero())));
  if (!ended) throw std::runtime_error("timed out: " + argv[0]);
  result.exit = *ended;
  return result;
}

}  // namespace xsession
