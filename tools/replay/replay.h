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
// A run that polls the keyboard more often than this is taken as never ending.
inline constexpr unsigned long max_kbhits = 100000;

// Runs the tool with its arguments (without the program name). The trace and the
// --state line go to `out`, one-line errors to `err`. Returns the exit status.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
// The same with another bound on kbhit calls, for callers that run many scripts and
// want a walk that nothing stops to end sooner.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
        unsigned long kbhit_limit);

}  // namespace replay
