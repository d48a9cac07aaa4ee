// Reading a timing log against the moments the benchmark sent its keys.
#pragma once

#include <cstdint>
#include <istream>
#include <utility>
#include <vector>

#include "frame_log.h"

namespace bench_program {

// Index of the first frame shown after `t` that getch then keeps on view while it
// waits for a key (a present followed at once by a key wait): the screen a command
// leaves behind. -1 when there is none.
long idle_frame_after(const std::vector<Event>& log, std::int64_t t);

// Index of the first frame with a figure on it; -1 when there is none.
long first_figure(const std::vector<Event>& log);

// The present-to-present intervals (ns, from the end of one present to the end of
// the next, or from start to start with `at` = &Event::t0) of a walk started by a key
// sent at `from` and stopped by one sent at `to`: every frame of the walk after its
// first, up to the standing figure, which is not part of the walk.
std::vector<std::int64_t> walk_holds(const std::vector<Event>& log, std::int64_t from,
                                     std::int64_t to, std::int64_t Event::*at = &Event::t1);

// The p-th percentile (0-100) by linear interpolation between the closest ranks;
// 0 for no values.
double percentile(std::vector<double> values, double p);
inline double median(std::vector<double> values) {
  return percentile(std::move(values), 50.0);
}

// System calls in a log of strace -f -ttt (each line a thread's id, the time in seconds
// since the epoch, then the call) made from t0 to t1: every call begun then, and the
// reads among them that found nothing to read (EAGAIN on a descriptor that does not
// block), as where the program looks at the X connection and nothing has come.
struct CallCounts {
  long calls = 0;
  long empty_reads = 0;
};
CallCounts count_calls(std::istream& log, double t0, double t1);

}  // namespace bench_program
