// Ten thousand keys pressed at one moment, through the replay engine: the keyboard
// buffer keeps its first 15 and drops the rest, the program works those off one per
// pass of its key loop, still answers a key pressed afterwards, and ends on the quit key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay_harness.h"

namespace {

constexpr int flood_size = 10'000;
constexpr int buffer_capacity = 15;

struct Flood {
  const char* name;
  std::vector<std::string> before;  // keys before the flood
  std::vector<std::string> cycle;   // the flood repeats these keys
  unsigned long at;                 // the flood's kbhit call; 0: at the start
  std::vector<std::string> after;   // keys after the flood
  std::vector<int> reads;           // every code getch returns, in order
  const char* state;
};

void PrintTo(const Flood& f, std::ostream* os) {
  *os << f.name;
}

std::vector<std::string> script(const Flood& f) {
  std::vector<std::string> keys{"--state"};
  keys.insert(keys.end(), f.before.begin(), f.before.end());
  for (int i = 0; i < flood_size; ++i) {
    std::string key = f.cycle[static_cast<std::size_t>(i) % f.cycle.size()];
    if (i == 0 && f.at != 0) key += "@" + std::to_string(f.at);
    keys.push_back(key);
  }
  keys.insert(keys.end(), f.after.begin(), f.after.end());
  return keys;
}

// The codes of single-character keys, in order.
std::vector<int> codes(const std::string& keys) {
  return {keys.begin(), keys.end()};
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class KeyFlood : public testing::TestWithParam<Flood> {};

TEST_P(KeyFlood, KeepsFifteenAnswersLaterKeysAndQuits) {
  const Flood& f = GetParam();
  const harness::Run run = harness::replay(script(f));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = run.lines();
  std::vector<int> reads;
  int kbhits = 0;
  for (const auto& line : lines) {
    if (line.starts_with("getch()=")) reads.push_back(std::stoi(line.substr(8)));
    if (line.starts_with("kbhit()=")) ++kbhits;
  }
  EXPECT_EQ(reads, f.reads);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "closegraph()");
  EXPECT_EQ(lines.back(), f.state);
  // Working off the flood costs no more than a few key tests per key kept.
  EXPECT_LE(kbhits, static_cast<int>(f.at) + 3 * buffer_capacity + 40);
}

// Walking right from 320 takes kbhits 1-4 (the fourth step ends past the edge at 720)
// and lmove's test is 5. Each command read while another key waits costs at most two
// kbhit calls (the walk's test and the patrol's), so fifteen are read well before 40.
INSTANTIATE_TEST_SUITE_P(
    Reliability, KeyFlood,
    testing::Values(Flood{"JumpsWhileStanding",
                          {},
                          {"j"},
                          0,
                          {"q@1"},
                          concat({codes(std::string(buffer_capacity, 'j')), codes("q")}),
                          "state(xpos=320,dir=r,walk=f,size=35,key=113)"},
                    // Four turns, three steps away and three nearer among the fifteen kept; the
                    // last, a jump at 720 facing right, walks on past the edge, and the patrol
                    // walks left from 640 until the stop at kbhit 40.
                    Flood{"MixedCommandsWhileWalking",
                          {"w"},
                          {"t", "j", "a", "n", "T", "J", "A", "N", "w"},
                          5,
                          {"s@40", "q"},
                          concat({codes("w"), codes("tjanTJANwtjanTJ"), codes("sq")}),
                          "state(xpos=240,dir=l,walk=f,size=35,key=113)"},
                    Flood{
                        "WalksWhileWalking",
                        {"w"},
                        {"W"},
                        3,
                        {"s@60", "q"},
                        concat({codes("w"), codes(std::string(buffer_capacity, 'W')), codes("sq")}),
                        "state(xpos=200,dir=r,walk=f,size=35,key=113)"},
                    // An extended key is two codes in the buffer; its 0 quits at once.
                    Flood{"ExtendedKeysQuitAtTheFirst",
                          {"w"},
                          {"#0", "#72"},
                          2,
                          {},
                          concat({codes("w"), {0}}),
                          "state(xpos=420,dir=r,walk=t,size=35,key=0)"}),
    [](const testing::TestParamInfo<Flood>& info) { return std::string(info.param.name); });

}  // namespace
