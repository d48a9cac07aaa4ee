// SIGINT, SIGTERM, SIGHUP and SIGQUIT, turned into a request to quit that wakes the
// event wait.
//
// SDL's own handlers only set a flag that the next event pump turns into SDL_QUIT, and
// count on the signal interrupting the wait's poll(). A signal that lands between the
// pump and the poll is seen only at the next window event, which for a program idle in
// getch may never come. Here the signals are blocked and a thread takes them with
// sigwaitinfo() and posts an event, which always wakes SDL's wait.
//
// The first signal starts the ordinary quit; those that follow are absorbed. Which one
// it was is kept, for the program to end by it. The quit then has a time limit: when
// the display does not answer (an X server that is stopped), the program is blocked
// inside Xlib and the ordinary path cannot run, so once the limit passes the thread
// ends the process itself.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace platform {

class QuitSignals {
 public:
  // How long the ordinary quit may take after the first signal.
  static constexpr std::chrono::milliseconds default_grace{900};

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
  // Starts the waiter. At the first signal it calls `notify` from its own thread; if
  // stop_waiter() has not been called `grace` later, it calls `give_up` with the
  // signal's number (which should end the process; the waiter ends after it anyway).
  void start(void (*notify)(), std::function<void(int sig)> give_up,
             std::chrono::milliseconds grace = default_grace);
  // The program is closing its window: a signal from now on posts no notice (there
  // is nothing to wake), but still starts the time limit.
  void closing() { closing_.store(true, std::memory_order_release); }
  // Ends the waiter (and with it the time limit); the signals stay blocked, so one
  // arriving now stays pending.
  void stop_waiter();
  // Restores the signal mask, so that a pending or later signal has its usual effect;
  // except once a quit signal has come: the quit it started is under way, and more of
  // them (a burst) stay blocked and are dropped when the process exits, instead of
  // killing it before it has written its output.
  void unblock();
  // The first signal that has come since the waiter started (0: none yet). Kept as
  // well as the notice: an event queue that is full may lose the notice, and this is
  // never lost.
  int received() const { return received_.load(std::memory_order_acquire); }

 private:
  void run(sigset_t set, void (*notify)(), const std::function<void(int)>& give_up,
           std::chrono::milliseconds grace);

  sigset_t taken_{};
  sigset_t previous_{};
  bool blocked_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> closing_{false};
  std::atomic<int> received_{0};
  std::thread waiter_;
};

}  // namespace platform
