#include "quit_signals.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

bool left_at_default(int sig) {
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

timespec after(const timespec& from, std::chrono::milliseconds ms) {
  timespec t = from;
  t.tv_sec += static_cast<time_t>(ms.count() / 1000);
  t.tv_nsec += static_cast<long>(ms.count() % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// The time from now to `deadline` on the monotonic clock; false once it has passed.
bool left_until(const timespec& deadline, timespec& left) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  left.tv_sec = deadline.tv_sec - now.tv_sec;
  left.tv_nsec = deadline.tv_nsec - now.tv_nsec;
  if (left.tv_nsec < 0) {
    left.tv_sec -= 1;
    left.tv_nsec += 1000000000L;
  }
  return left.tv_sec >= 0 && (left.tv_sec > 0 || left.tv_nsec > 0);
}

}  // namespace

void QuitSignals::block() {
  if (blocked_) return;
  sigemptyset(&taken_);
  bool any = false;
  // A hang-up (the terminal went) and a quit from the keyboard end the program the same
  // way, through its ordinary path, so that what it has to write is not lost.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    if (left_at_default(sig)) {
      sigaddset(&taken_, sig);
      any = true;
    }
  }
  if (!any) return;
  blocked_ = pthread_sigmask(SIG_BLOCK, &taken_, &previous_) == 0;
}

void QuitSignals::start(void (*notify)(), std::function<void(int)> give_up,
                        std::chrono::milliseconds grace) {
  if (!blocked_ || waiter_.joinable()) return;
  stopping_ = false;
  closing_ = false;
  received_ = 0;
  waiter_ = std::thread(
      [this, notify, give_up = std::move(give_up), grace] { run(taken_, notify, give_up, grace); });
}

void QuitSignals::run(sigset_t set, void (*notify)(), const std::function<void(int)>& give_up,
                      std::chrono::milliseconds grace) {
  siginfo_t info{};
  int first = -1;
  do {
    first = sigwaitinfo(&set, &info);
  } while (first < 0 && errno == EINTR);
  if (first < 0) return;  // only for a bad set, which this is not
  // The waiter's own stop (stop_waiter) is queued by this process to this thread
  // alone; any other is a quit signal, even one that comes as the waiter is stopped.
  if (info.si_code != SI_QUEUE || info.si_pid != getpid()) {
    received_.store(first, std::memory_order_release);
  }
  if (stopping_) return;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const timespec deadline = after(start, grace);
  if (!closing_.load(std::memory_order_acquire)) notify();
  // Every later signal is taken here and dropped, until the quit is done or the time
  // is up.
  for (timespec left{}; left_until(deadline, left);) {
    const int sig = sigtimedwait(&set, nullptr, &left);
    if (stopping_) return;
    if (sig < 0 && errno != EAGAIN && errno != EINTR) break;
  }
  if (!stopping_) give_up(first);
}

void QuitSignals::stop_waiter() {
  if (!waiter_.joinable()) return;
  stopping_ = true;
  // Aimed at the waiter alone. It is one of the signals it waits for, so sigwaitinfo() or
  // sigtimedwait() returns with it.
  int sig = SIGTERM;
  for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    if (sigismember(&taken_, s)) {
      sig = s;
      break;
    }
  }
  // Queued rather than sent, so that the waiter can tell it from one sent from outside
  // (pthread_kill's reads as a kill() from this process).
  pthread_sigqueue(waiter_.native_handle(), sig, sigval{});
  waiter_.join();
  // One that came from outside while the waiter was stopping is still pending: it
  // asked for the quit that is under way, and is absorbed like the rest.
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    if (sigismember(&taken_, s) && sigismember(&pending, s) && received() == 0) {
      received_.store(s, std::memory_order_release);
    }
  }
}

void QuitSignals::unblock() {
  if (!blocked_ || received()) return;
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  blocked_ = false;
}

}  // namespace platform
