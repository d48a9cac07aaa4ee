// The replay engine: runs the program on the trace device, driven by a key script,
// and writes the trace. The stickwalk-replay tool is a thin wrapper; tests call it
// in process.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace replay {

// What follows the error line of a bad command line.
inline constexpr const char* usage_hint =
    "Usage: stickwalk-replay [OPTION]... KEY...\nTry 'stickwalk-replay --help'.\n";

// Exit status for a bad command line, a script that runs out, or a run that never ends.
inline constexpr int usage_error = 2;
// A run that polls the keyboard this many more times after the script's last key's
// moment is taken as never ending. Counted from the last key, not from the start, so
// that a session saved after hours of walking still plays.
inline constexpr unsigned long max_kbhits = 100000;

// Runs the tool with its arguments (without the program name). The trace and the
// --state line go to `out`, one-line errors to `err`. Returns the exit status.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
// Where a bound on kbhit calls counts from: the start of the run, for callers that run
// many scripts and want every run to end soon whatever its moments say, or the moment
// of the script's last key, as the tool counts max_kbhits.
enum class Bound { from_start, after_last_key };

// The same with another bound on kbhit calls.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
        unsigned long kbhit_limit, Bound bound = Bound::from_start);

}  // namespace replay
