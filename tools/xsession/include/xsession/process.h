// Child processes for the end-to-end tests: started from argument vectors (never
// through a shell), killed and reaped by their owner on every path, and waited for
// with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xsession {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A file descriptor that is closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// Both ends of a pipe, close-on-exec (a child gets an end only through its own
// redirection).
struct Pipe {
  Fd read;
  Fd write;
};
Pipe make_pipe();

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is an absolute path or is looked up in PATH
  std::vector<std::string> env;   // the child's whole environment, "NAME=value"
  std::string cwd;                // empty: the test's own
  int stdin_fd = -1;              // -1: /dev/null, for this and the next two
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Descriptors closed in the child once the others are in place (1: a program
  // started with its standard output closed).
  std::vector<int> closed_fds;
  // More descriptors for the child: {descriptor here, number in the child}.
  std::vector<std::pair<int, int>> extra_fds;
};

// How a child ended, from its wait status.
struct Exit {
  int status = 0;  // raw wait status
  bool exited() const;
  int code() const;  // exit code, when exited()
  bool signalled() const;
  int signal() const;
  std::string describe() const;  // "exit status 0", "killed by signal 9"
};

// A running child. The destructor kills it (SIGKILL) and reaps it if it is still
// there, so no test path leaves a process behind; the child is also killed if this
// process dies first.
class Child {
 public:
  explicit Child(const SpawnOptions& options);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // The exit, once it has happened (and been reaped here).
  const std::optional<Exit>& exit() const { return exit_; }
  // Reaps the child if it has ended; true while it runs.
  bool running();
  // Blocks until the child ends or the time-out passes.
  std::optional<Exit> wait(milliseconds timeout);
  void signal(int sig);
  // SIGTERM, a bounded wait, then SIGKILL; always reaps.
  void stop(milliseconds grace);

 private:
  void kill_and_reap();

  pid_t pid_ = -1;
  Fd pidfd_;  // readable once the child has ended
  std::optional<Exit> exit_;
};

// Output of a program run to its end.
struct Output {
  Exit exit;
  std::string out;
  std::string err;
};

// Runs a program to its end with standard output and error captured. Throws when it
// cannot start or does not end within the time-out (it is killed then).
Output run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
           milliseconds timeout);

// Reads from `fd` until end of file or the deadline; false when the deadline passed.
bool read_all(int fd, std::string& into, Clock::time_point deadline);
// True when `fd` has something to read (or is at end of file) right now.
bool readable_now(int fd);

// The absolute path of a program found in this process's PATH; throws if none.
std::string find_program(const std::string& name);

}  // namespace xsession
