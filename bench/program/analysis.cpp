#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace bench_program {
namespace {

// The last event in the log can never be idle, because nothing follows it to show a wait.
bool is_idle(const std::vector<Event>& log, std::size_t i) {
  return log[i].kind == Kind::present && i + 1 < log.size() && log[i + 1].kind == Kind::key_wait;
}

}  // namespace

long idle_frame_after(const std::vector<Event>& log, std::int64_t t) {
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].kind == Kind::present && log[i].t0 > t && is_idle(log, i)) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

long first_figure(const std::vector<Event>& log) {
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].kind == Kind::present && log[i].figure) return static_cast<long>(i);
  }
  return -1;
}

std::vector<std::int64_t> walk_holds(const std::vector<Event>& log, std::int64_t from,
                                     std::int64_t to, std::int64_t Event::*at) {
  std::vector<std::int64_t> holds;
  const long stop = idle_frame_after(log, to);
  const std::size_t end = stop < 0 ? log.size() : static_cast<std::size_t>(stop);
  bool have_previous = false;
  std::int64_t previous = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const Event& e = log[i];
    if (e.kind != Kind::present || e.t0 <= from) continue;
    if (is_idle(log, i)) {
      // A walk that ended on its own before `to` (it cannot, but a log can say so):
      // the chain of poses is broken there.
      have_previous = false;
      continue;
    }
    // The first frame only sets `previous`: presents ending at 13, 111 and 214 give two holds, 98
    // and 103.
    if (have_previous) holds.push_back(e.*at - previous);
    previous = e.*at;
    have_previous = true;
  }
  return holds;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // For four values and p 50 the rank is 1.5, halfway between the second and third. The clamp
  // keeps both indexes inside the vector.
  const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  const std::size_t above = std::min(below + 1, values.size() - 1);
  const double fraction = rank - static_cast<double>(below);
  return values[below] + (values[above] - values[below]) * fraction;
}

namespace {

// The calls that read a descriptor (libxcb reads the X connection with recvmsg).
bool is_read(const std::string& call) {
  return call == "read" || call == "recvmsg" || call == "recvfrom" || call == "readv";
}

// Whether an ended call's line ("... = -1 EAGAIN (...)") says it found nothing to read.
bool found_nothing(const std::string& line) {
  const std::size_t eq = line.rfind(" = ");
  return eq != std::string::npos && line.compare(eq + 3, 9, "-1 EAGAIN") == 0;
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

CallCounts count_calls(std::istream& log, double t0, double t1) {
  // After the time: a call, the end of one that another thread's line interrupted
  // ("<... recvmsg resumed>..."), or a signal or an exit ("---", "+++").
  static const std::string resumed = "<... ";
  CallCounts counts;
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    std::string id, rest;
    double at = 0;
    if (!(fields >> id >> at) || at < t0 || at > t1) continue;
    std::getline(fields >> std::ws, rest);
    if (rest.rfind(resumed, 0) == 0) {
      const std::size_t end = rest.find(' ', resumed.size());
      if (is_read(rest.substr(resumed.size(), end - resumed.size())) && found_nothing(rest)) {
        ++counts.empty_reads;
      }
      continue;
    }
    const std::size_t paren = rest.find('(');
    if (paren == std::string::npos || rest.rfind("---", 0) == 0 || rest.rfind("+++", 0) == 0) {
      continue;
    }
    ++counts.calls;
    if (!ends_with(rest, "<unfinished ...>") && is_read(rest.substr(0, paren)) &&
        found_nothing(rest)) {
      ++counts.empty_reads;
    }
  }
  return counts;
}

}  // namespace bench_program
