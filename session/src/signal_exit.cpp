#include "session/signal_exit.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

void exit_by_signal(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  if (sig == SIGQUIT || sig == SIGABRT || sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE ||
      sig == SIGILL || sig == SIGSYS || sig == SIGTRAP || sig == SIGXCPU || sig == SIGXFSZ) {
    // The quit has been done in full; a core file would only be left in the user's
    // folder, possibly over one of theirs.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  // raise() aims at this thread, which must not block the signal. Another thread that
  // has it unblocked and takes it first ends the process all the same.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  // Only a signal whose default is not to end the process gets here.
  _exit(128 + sig);
}

}  // namespace platform
