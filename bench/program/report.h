// The whole-program benchmark's report: a row for each figure (name, measured,
// target, verdict), printed as tab-separated lines or as a readable table with the
// samples behind it.
#pragma once

#include <string>
#include <vector>

#include "measurements.h"

namespace bench_program {

struct Row {
  std::string name, measured, target, verdict;
};

std::vector<Row> rows(const Samples& s, const Config& c);
void print_rows(const std::vector<Row>& rows);
void print_report(const std::vector<Row>& rows, const Samples& s, const Config& c);

}  // namespace bench_program
