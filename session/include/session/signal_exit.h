// Ending the process by a signal, as a program that a signal stopped is expected to end.
//
// A shell tells a program that was stopped by Ctrl+C from one that chose to end: only
// the first makes `while :; do stickwalk; done` stop. So a program that takes a quit
// signal to end tidily (output written, terminal and files put right) must still end
// by that signal once it has done so, and not with a status of its own.
#pragma once

namespace platform {

// Ends the process by `sig`, with the signal's default action: the parent sees it
// killed by the signal (a shell's status 128 + sig). Nothing is flushed or closed here
// (do that first); a signal whose default action writes a core file ends the process
// without one, since what ended was an ordinary quit. May be called from any thread,
// while the signal is blocked, handled or pending.
[[noreturn]] void exit_by_signal(int sig);

}  // namespace platform
