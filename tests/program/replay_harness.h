// Runs the replay engine in process and reads its trace back as pose events.
#pragma once

#include <string>
#include <vector>

namespace harness {

struct Run {
  int status = -1;
  std::string out;  // the trace, and the state line when asked for
  std::string err;
  std::vector<std::string> lines() const;
};

Run replay(const std::vector<std::string>& args);

// One pose shown on the screen: drawn in colour 15 and later erased (or left standing).
struct Shown {
  char kind;  // 's' stride, 'm' mid-step, 'c' crouch
  char facing;
  int x;
  int y;  // head height as the pose was called (a crouch's head is drawn 50 lower)
  bool operator==(const Shown&) const = default;
};

// The poses drawn in colour 15, in order, recognised from the trace's drawing calls.
std::vector<Shown> shown_poses(const std::vector<std::string>& trace);

}  // namespace harness
