/*
 * Defines the platform's drawing functions so that each appends its name and arguments to one
 * shared list, which record() empties, fills by running the callable, and returns as a copy.
 */
#include "recorder.h"

#include "platform/graphics.h"

namespace recorder {
namespace {

std::vector<Call>& calls() {
  static std::vector<Call> recorded;
  return recorded;
}

}  // namespace

std::string to_string(const Call& call) {
  std::string text = call.name + "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(call.args[i]);
  }
  return text + ")";
}

void PrintTo(const Call& call, std::ostream* out) {
  *out << to_string(call);
}

std::vector<Call> record(const std::function<void()>& draw) {
  // Drops whatever earlier drawing left in the list. A record() call nested inside `draw` would
  // therefore wipe the outer recording, while results already returned are copies and stay valid.
  calls().clear();
  draw();
  return calls();
}

std::vector<std::string> record_text(const std::function<void()>& draw) {
  std::vector<std::string> text;
  for (const Call& call : record(draw)) text.push_back(to_string(call));
  return text;
}

}  // namespace recorder

// The drawing calls that the figure makes.
namespace platform {

void setcolor(int color) {
  recorder::calls().push_back({"setcolor", {color}});
}
void line(int x1, int y1, int x2, int y2) {
  recorder::calls().push_back({"line", {x1, y1, x2, y2}});
}
void circle(int x, int y, int radius) {
  recorder::calls().push_back({"circle", {x, y, radius}});
}
void arc(int x, int y, int start_angle, int end_angle, int radius) {
  recorder::calls().push_back({"arc", {x, y, start_angle, end_angle, radius}});
}

}  // namespace platform
