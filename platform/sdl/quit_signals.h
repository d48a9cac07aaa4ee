// SIGINT and SIGTERM, turned into a request to quit that wakes the event wait.
//
// SDL's own handlers only set a flag that the next event pump turns into SDL_QUIT, and
// count on the signal interrupting the wait's poll(). A signal that lands between the
// pump and the poll is seen only at the next window event, which for a program idle in
// getch may never come. Here the signals are blocked and a thread takes them with
// sigwait() and posts an event, which always wakes SDL's wait.
#pragma once

#include <signal.h>

#include <atomic>
#include <thread>

namespace platform {

class QuitSignals {
 public:
  QuitSignals() = default;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;
  ~QuitSignals() {
    stop_waiter();
    unblock();
  }

  // Blocks the signals in the calling thread. Do this before SDL starts any thread
  // (the GL driver starts many): threads inherit the block, so none of them can take
  // a signal that the waiter should get. A signal that is ignored or handled by
  // someone else is left alone, as SDL does.
  void block();
  // Starts the waiter, which calls `notify` from its own thread for every signal.
  void start(void (*notify)());
  // Ends the waiter; the signals stay blocked, so one arriving now stays pending.
  void stop_waiter();
  // Restores the signal mask; a pending or later signal has its usual effect.
  void unblock();
  // A signal has come since the waiter started. Kept as well as the notice: an event
  // queue that is full may lose the notice, and the flag is never lost.
  bool received() const { return received_.load(std::memory_order_acquire); }

 private:
  void run(sigset_t set, void (*notify)());

  sigset_t taken_{};
  sigset_t previous_{};
  bool blocked_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> received_{false};
  std::thread waiter_;
};

}  // namespace platform
