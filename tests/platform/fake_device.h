// A device for tests: a clock that moves only when told to (or when a wait reaches its
// deadline), and a log of what the services asked of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/device.h"

namespace platform::testing {

class FakeDevice : public Device {
 public:
  bool open_ok = true;
  std::string open_error = "no display";

  Time clock{};
  std::vector<Time> presents;   // the clock at each present
  std::vector<Rect> changed;    // and the area it was told had changed
  std::vector<Time> deadlines;  // each wait_until
  int polls = 0;
  int key_waits = 0;
  int opens = 0;
  int closes = 0;
  // Called by wait_key; by default it types 'x'.
  std::function<void(KeyBuffer&)> on_key_wait = [](KeyBuffer& keys) { keys.push_char('x'); };
  std::function<void(KeyBuffer&)> on_poll = [](KeyBuffer&) {};

  bool open(std::string& reason) override {
    ++opens;
    if (!open_ok) reason = open_error;
    return open_ok;
  }
  void close() override { ++closes; }
  void present(const Framebuffer&, Rect area) override {
    presents.push_back(clock);
    changed.push_back(area);
  }
  Time now() override { return clock; }
  void wait_until(Time deadline, KeyBuffer&) override {
    deadlines.push_back(deadline);
    if (deadline > clock) clock = deadline;
  }
  void poll(KeyBuffer& keys) override {
    ++polls;
    on_poll(keys);
  }
  void wait_key(KeyBuffer& keys) override {
    ++key_waits;
    on_key_wait(keys);
  }
};

}  // namespace platform::testing
