// A stand-in for the platform's drawing calls that records them instead of drawing.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace recorder {

struct Call {
  std::string name;  // "line", "circle", "arc" or "setcolor"
  std::vector<int> args;
  bool operator==(const Call&) const = default;
};

std::string to_string(const Call& call);  // as written in a program: line(1, 2, 3, 4)
void PrintTo(const Call& call, std::ostream* out);

// Runs `draw` and returns the calls it made, in order.
std::vector<Call> record(const std::function<void()>& draw);
std::vector<std::string> record_text(const std::function<void()>& draw);

}  // namespace recorder
