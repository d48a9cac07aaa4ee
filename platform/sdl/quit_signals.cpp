#include "quit_signals.h"

#include <pthread.h>

namespace platform {

namespace {

bool left_at_default(int sig) {
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

}  // namespace

void QuitSignals::block() {
  if (blocked_) return;
  sigemptyset(&taken_);
  bool any = false;
  for (const int sig : {SIGINT, SIGTERM}) {
    if (left_at_default(sig)) {
      sigaddset(&taken_, sig);
      any = true;
    }
  }
  if (!any) return;
  blocked_ = pthread_sigmask(SIG_BLOCK, &taken_, &previous_) == 0;
}

void QuitSignals::start(void (*notify)()) {
  if (!blocked_ || waiter_.joinable()) return;
  stopping_ = false;
  received_ = false;
  waiter_ = std::thread([this, notify] { run(taken_, notify); });
}

void QuitSignals::run(sigset_t set, void (*notify)()) {
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;  // only for a bad set, which this is not
    if (stopping_) return;
    received_.store(true, std::memory_order_release);
    notify();
  }
}

void QuitSignals::stop_waiter() {
  if (!waiter_.joinable()) return;
  stopping_ = true;
  // Aimed at the waiter alone. It is one of the signals it waits for (one of the two is
  // always in the set), so sigwait() returns with it.
  pthread_kill(waiter_.native_handle(), sigismember(&taken_, SIGTERM) ? SIGTERM : SIGINT);
  waiter_.join();
}

void QuitSignals::unblock() {
  if (!blocked_) return;
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  blocked_ = false;
}

}  // namespace platform
