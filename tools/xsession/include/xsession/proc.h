// What /proc tells of a process: its CPU time and its memory.
#pragma once

#include <sys/types.h>

namespace xsession::proc {

// User plus system time of the whole process, every thread included, in seconds (at
// the clock tick's resolution, 10 ms); -1 when it cannot be read.
double cpu_seconds(pid_t pid);

// The scheduler's run time of each live thread, summed, in seconds: finer than clock
// ticks, which at 100 a second cannot tell 0.1 % from 0.4 % over a few seconds.
double run_time_seconds(pid_t pid);

// A "kB" field of /proc/PID/status (VmHWM, VmRSS, ...) in KiB; pid 0 reads this
// process. -1 when it cannot be read. Allocates nothing, so that measuring this
// process does not change what is measured.
long status_kib(pid_t pid, const char* field);

// Peak resident memory (VmHWM) in KiB, -1 when it cannot be read.
inline long peak_memory_kib(pid_t pid) {
  return status_kib(pid, "VmHWM");
}

}  // namespace xsession::proc
