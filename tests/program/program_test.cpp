// The whole program driven by key scripts through the replay engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "replay_harness.h"

namespace {

using harness::Shown;

// The standing figure is the stride pose 's' with its head at the usual height of 200.
Shown stand(char facing, int x) {
  return {'s', facing, x, 200};
}

// The poses of `count` uninterrupted steps from x: a stride 50 on, a mid-step 100 on.
std::vector<Shown> steps(char facing, int x, int count) {
  // The position moves before each pose is stored, so the start itself is not in the list. From
  // 320 to the right one step gives 370 and 420, and seven steps to the left from 640 end at 640 -
  // 700 = -60.
  const int d = facing == 'r' ? 50 : -50;
  std::vector<Shown> poses;
  for (int i = 0; i < count; ++i) {
    poses.push_back({'s', facing, x += d, 200});
    poses.push_back({'m', facing, x += d, 200});
  }
  return poses;
}

// The figure stays at x while y goes 200, 150, 100 and back, smaller y being higher on the screen.
// The last pose is the standing figure, which is left on show.
std::vector<Shown> jump(char facing, int x) {
  return {{'c', facing, x, 200}, {'s', facing, x, 150}, {'m', facing, x, 100},
          {'s', facing, x, 150}, {'c', facing, x, 200}, stand(facing, x)};
}

std::vector<Shown> concat(std::initializer_list<std::vector<Shown>> parts) {
  std::vector<Shown> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The last line is the state only when the run was given --state; without it the last line is
// closegraph(). No output at all gives an empty string.
std::string state_line(const harness::Run& run) {
  const auto lines = run.lines();
  return lines.empty() ? "" : lines.back();
}

// One row of the table: the key arguments for the replay, the poses expected in order, and the
// exact final state line. Its key=113 is the 'q' that ended the run.
struct Case {
  const char* name;
  std::vector<std::string> keys;
  std::vector<Shown> poses;
  const char* state;
};

// Turns poses into text such as "sr370@200 ", so that a mismatch prints two readable strings
// instead of raw structs.
std::string show(const std::vector<Shown>& poses) {
  std::string text;
  for (const auto& p : poses) {
    text += p.kind;
    text += p.facing;
    text += std::to_string(p.x) + "@" + std::to_string(p.y) + " ";
  }
  return text;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case. Without it a failing parameter would be printed as bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Commands : public testing::TestWithParam<Case> {};

TEST_P(Commands, DrawAndLeaveTheState) {
  const Case& c = GetParam();
  std::vector<std::string> args{"--state"};
  // The option comes first and the keys follow in order, as on the tool's command line.
  args.insert(args.end(), c.keys.begin(), c.keys.end());
  const harness::Run run = harness::replay(args);
  // Stops here on a failed run and shows its error text, since its lines would only produce
  // confusing mismatches below.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(show(harness::shown_poses(run.lines())), show(c.poses));
  EXPECT_EQ(state_line(run), c.state);
}

// kbhit is called before every step and by the patrol loops, so a key "@T" lands at a
// known point: walking right from 320 takes kbhits 1-4 (the fourth step ends at 720),
// lmove's test is 5, the walk left from 640 takes 6-12 and the walk right from 0 13-19.
INSTANTIATE_TEST_SUITE_P(
    Program, Commands,
    testing::Values(
        Case{"TypicalEventWalkThenStopAt700",
             {"w", "s@20", "q"},
             concat({{stand('r', 320)},
                     steps('r', 320, 4),
                     steps('l', 640, 7),
                     steps('r', 0, 7),
                     {stand('r', 700)}}),
             "state(xpos=700,dir=r,walk=f,size=35,key=113)"},
        Case{"StopPastTheRightEdgeAt720",
             {"w", "s@5", "q"},
             concat({{stand('r', 320)}, steps('r', 320, 4), {stand('r', 720)}}),
             "state(xpos=720,dir=r,walk=f,size=35,key=113)"},
        Case{"StopPastTheLeftEdgeAtMinus60",
             {"w", "s@13", "q"},
             concat({{stand('r', 320)}, steps('r', 320, 4), steps('l', 640, 7), {stand('l', -60)}}),
             "state(xpos=-60,dir=l,walk=f,size=35,key=113)"},
        Case{"SecondKeyWaitingWhenTheWalkStartsLeavesTheScreenEmpty",
             {"w", "s", "q"},
             {stand('r', 320), stand('r', 320)},
             "state(xpos=320,dir=r,walk=f,size=35,key=113)"},
        Case{"TurnTwiceWhileStanding",
             {"t", "t", "q"},
             {stand('r', 320), stand('l', 320), stand('r', 320)},
             "state(xpos=320,dir=r,walk=f,size=35,key=113)"},
        Case{"JumpWhileStanding",
             {"j", "q"},
             concat({{stand('r', 320)}, jump('r', 320)}),
             "state(xpos=320,dir=r,walk=f,size=35,key=113)"},
        Case{"JumpFacingLeft",
             {"t", "j", "q"},
             concat({{stand('r', 320), stand('l', 320)}, jump('l', 320)}),
             "state(xpos=320,dir=l,walk=f,size=35,key=113)"},
        Case{"AwayAndNearerWhileStandingChangeNothing",
             {"a", "n", "A", "N", "q"},
             {stand('r', 320)},
             "state(xpos=320,dir=r,walk=f,size=35,key=113)"},
        Case{"StopWhileStandingDrawsTheSameStrideAgain",
             {"s", "q"},
             {stand('r', 320), stand('r', 320)},
             "state(xpos=320,dir=r,walk=f,size=35,key=113)"},
        Case{"TurnWhileWalkingReversesFromXpos",
             {"w", "t@3", "s@6", "q"},
             concat({{stand('r', 320)},
                     steps('r', 320, 2),
                     {stand('l', 520)},
                     steps('l', 520, 1),
                     {stand('l', 420)}}),
             "state(xpos=420,dir=l,walk=f,size=35,key=113)"},
        Case{"JumpWhileWalkingJumpsInPlaceThenWalksOn",
             {"w", "j@2", "s@5", "q"},
             concat({{stand('r', 320)},
                     steps('r', 320, 1),
                     jump('r', 420),
                     steps('r', 420, 1),
                     {stand('r', 520)}}),
             "state(xpos=520,dir=r,walk=f,size=35,key=113)"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Presses `key` `times` times while walking, each after the walk has taken a step.
harness::Run rescale_run(const std::string& key, int times) {
  std::vector<std::string> args{"--state", "w"};
  // The presses are due at kbhit 2, 5, 8 and so on, three counts apart, and the stop comes three
  // after the last of them. For two presses the script is a@2, a@5, s@8.
  for (int i = 0; i < times; ++i) args.push_back(key + "@" + std::to_string(3 * i + 2));
  args.push_back("s@" + std::to_string(3 * times + 2));
  args.push_back("q");
  return harness::replay(args);
}

// Cuts out what stands between "size=" and the next comma, so "size=35,key=113" gives "35". The
// run must have been made with --state.
std::string size_of(const harness::Run& run) {
  const std::string line = state_line(run);
  const auto at = line.find("size=");
  return line.substr(at + 5, line.find(',', at) - at - 5);
}

TEST(Program, MovingAwayStopsAtScale11AndNearerAt50) {
  struct Row {
    const char* key;
    int times;
    const char* size;
  };
  // A press changes the scale by 3 from its start at 35: one 'a' gives 32, eight give 35 - 24 =
  // 11, and five 'n' give 35 + 15 = 50. The rows with one press more show that the scale stays at
  // the limit, and the capital letters must behave alike.
  for (const Row& row : {Row{"a", 1, "32"}, Row{"a", 8, "11"}, Row{"a", 9, "11"}, Row{"n", 5, "50"},
                         Row{"n", 6, "50"}, Row{"A", 8, "11"}, Row{"N", 6, "50"}}) {
    const harness::Run run = rescale_run(row.key, row.times);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(size_of(run), row.size) << row.key << " x" << row.times;
    // The figure walks at the scale it ends with.
    const auto poses = harness::shown_poses(run.lines());
    ASSERT_FALSE(poses.empty());
    EXPECT_EQ(poses.back().kind, 's');
  }
}

TEST(Program, AtAScaleLimitAWalkingFigureWalksOnWithoutErasing) {
  const harness::Run run = rescale_run("a", 9);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = run.lines();
  // The ninth 'a' is the ninth getch()=97: the next call is the walk's own key test.
  int seen = 0;
  // The bound i + 1 keeps the line after a match readable.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == "getch()=97" && ++seen == 9) {
      // An erase would start with drawing calls, so a key test straight after the key proves that
      // the figure was left alone.
      EXPECT_EQ(lines[i + 1], "kbhit()=0");
      return;
    }
  }
  // Reached only when fewer than nine presses were read, in which case the check above never ran.
  FAIL() << "only " << seen << " presses of 'a' read";
}

TEST(Program, StartsWithTheMenuOnceThenTheStandingFigure) {
  // Walks, stops, turns and jumps after the start, so that a menu printed again by any of these
  // commands would be counted below.
  const harness::Run run = harness::replay({"w", "s@30", "t", "j", "q"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = run.lines();
  const std::vector<std::string> start{
      "initgraph(0,\"\")",
      "setlinestyle(0,0,3)",
      "setfillstyle(0,0)",
      "sleep(1)",
      "cout(\"(W) Walk    (T) Turn    (S) Stop    (J) Jump    (A) Move Away\")",
      "cout(\"\\t(N) Move Nearer\")",
      "setcolor(15)",
      "circle(320,200,35)",
  };
  ASSERT_GE(lines.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + start.size()), start);
  // Counts the lines that begin with "cout(" over the whole run; the two allowed are the two
  // pieces of the menu above.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("cout(", 0) == 0; }),
            2);
  EXPECT_EQ(lines.back(), "closegraph()");
}

// The twelve command letters in both cases. Codes from 128 up match none of them after the cast to
// char.
bool is_command(int code) {
  return code != 0 &&
         std::string("wWtTsSjJaAnN").find(static_cast<char>(code)) != std::string::npos;
}

TEST(Program, EveryKeyCodeRunsItsCommandOrQuits) {
  for (int code = 0; code < 256; ++code) {
    // Both keys share a time, so 'q' is pressed together with the code under test. It ends the run
    // when the code was a command, and stays unread when the code itself quits.
    const harness::Run run = harness::replay({"#" + std::to_string(code) + "@1", "q@1"});
    ASSERT_EQ(run.status, 0) << "code " << code << ": " << run.err;
    const auto lines = run.lines();
    const auto first = std::find(lines.begin(), lines.end(), "getch()=" + std::to_string(code));
    ASSERT_NE(first, lines.end()) << "code " << code;
    // Makes sure there is a line after the match before first[1] reads it.
    ASSERT_NE(first + 1, lines.end());
    // A code that is no command must lead straight to closegraph(), and a command must do
    // something else first. For 'w', 119, the line after getch()=119 is therefore not
    // closegraph().
    EXPECT_EQ(first[1] == "closegraph()", !is_command(code)) << "code " << code;
  }
}

TEST(Program, AnExtendedKeyQuitsOnItsFirstCode) {
  // An arrow key reads as 0 and then its scan code: the 0 already ends the program.
  const harness::Run run = harness::replay({"#0", "#72"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = run.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "getch()=0");
  EXPECT_EQ(lines.back(), "closegraph()");
}

TEST(Program, UpperAndLowerCaseGiveTheSameRun) {
  const auto run_with = [](const std::vector<std::string>& keys) {
    std::vector<std::string> args{"--state"};
    args.insert(args.end(), keys.begin(), keys.end());
    harness::Run run = harness::replay(args);
    std::vector<std::string> lines;
    for (auto& line : run.lines()) {
      // The codes read differ by case, 119 for 'w' and 87 for 'W', so the value is dropped and
      // only the fact that a key was read is compared.
      if (line.rfind("getch()=", 0) == 0) line = "getch()";
      const auto key = line.find(",key=");
      // The final state names the last key, 113 or 81, so the line is cut off before that field.
      if (key != std::string::npos) line = line.substr(0, key);
      lines.push_back(line);
    }
    return lines;
  };
  // The timed keys run their commands during the walk, which s@15 ends; the untimed ones repeat
  // them on the standing figure.
  const auto lower = run_with({"w", "t@3", "j@6", "a@9", "n@12", "s@15", "a", "n", "j", "t", "q"});
  const auto upper = run_with({"W", "T@3", "J@6", "A@9", "N@12", "S@15", "A", "N", "J", "T", "Q"});
  // The helper does not look at the exit status, so two runs that both failed early could compare
  // equal; the minimum length rules that out.
  EXPECT_GT(lower.size(), 100u);
  EXPECT_EQ(lower, upper);
}

}  // namespace
