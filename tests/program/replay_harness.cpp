#include "replay_harness.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "replay.h"

namespace harness {
namespace {

std::string slurp(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

struct Call {
  std::string name;
  std::vector<int> args;
};

Call parse_call(const std::string& line) {
  Call call;
  const auto open = line.find('(');
  call.name = line.substr(0, open);
  if (open == std::string::npos || call.name == "cout" || call.name == "initgraph") return call;
  std::istringstream in(line.substr(open + 1));
  int v;
  char sep;
  while (in >> v) {
    call.args.push_back(v);
    if (!(in >> sep) || sep == ')') break;
  }
  return call;
}

}  // namespace

std::vector<std::string> Run::lines() const {
  std::vector<std::string> result;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

Run replay(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Run run;
  run.status = replay::run(args, out, err);
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

// Every pose begins with the head's outline, circle(x, y, s), followed by the nose:
// its first line starts at X(0.95), to the right of x when facing right. The body
// then tells the pose: the mid-step's supporting leg is vertical (the line after the
// trunk keeps x), and the crouch's trunk is shortened.
std::vector<Shown> shown_poses(const std::vector<std::string>& trace) {
  std::vector<Call> calls;
  for (const auto& line : trace) calls.push_back(parse_call(line));
  std::vector<Shown> poses;
  int colour = -1;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (c.name == "setcolor") colour = c.args.at(0);
    if (c.name != "circle" || colour != 15 || i + 10 >= calls.size()) continue;
    const Call& nose = calls[i + 1];
    const Call& trunk = calls[i + 8];
    const Call& leg = calls[i + 9];
    if (nose.name != "line" || trunk.name != "line" || leg.name != "line") continue;
    const int x = c.args[0], y = c.args[1], s = c.args[2];
    Shown pose{};
    pose.x = x;
    pose.facing = nose.args[0] > x ? 'r' : 'l';
    // The crouch's trunk is 20 pixels shorter than the upright poses' 2.5 s.
    const bool crouch = trunk.args[3] - trunk.args[1] < 5 * s / 2 - 10;
    if (crouch) {
      pose.kind = 'c';
      pose.y = y - 50;
    } else {
      pose.kind = leg.args[2] == x ? 'm' : 's';
      pose.y = y;
    }
    poses.push_back(pose);
    i += 10;
  }
  return poses;
}

}  // namespace harness
