// What the two programs' command lines have in common: how getopt_long's errors read,
// standard streams that keep their numbers, and writing --help and --version.
#pragma once

#include <getopt.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace app::cli {

// A standard stream that is closed gets its number taken by /dev/null, opened for the
// other direction (standard input write only, the others read only), so that using it
// fails (and is reported) as a closed one does, instead of landing in the first file
// the program opens, which would be given that number.
void hold_standard_streams();

// Takes the character set from the environment (LC_ALL, LC_CTYPE, LANG), so that a
// message shows a name in UTF-8 as it is where the terminal reads UTF-8.
void use_locale();

// A getopt_long error (opterr 0, `shorts` beginning with a colon) as one line:
// `result` is what getopt_long returned, ':' or '?', and `longs` its table of long
// options, for the options an ambiguous abbreviation could mean.
std::string getopt_problem(int result, const char* shorts, const option* longs, char** argv);

// Writes `text` (the --help or --version text) to `out` and flushes it. Returns the
// exit status: 0, or 1 after "PROGRAM: write error: REASON" on `err` when not all of
// it could be written (a full disk, a closed standard output).
int write_text(std::FILE* out, std::string_view text, const char* program, std::FILE* err);

}  // namespace app::cli
