#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "backends/trace/trace.h"
#include "fake_device.h"
#include "font.h"
#include "platform/call_recorder.h"
#include "platform/graphics.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using platform::testing::FakeDevice;

// Keys handed out at given kbhit counts, and on each wait in getch.
class ScriptedKeys : public KeyScript {
 public:
  std::vector<std::pair<unsigned long, int>> at_kbhit;  // (n, code); code < 0: extended
  // Used up in order, one entry per wait, with the same sign convention as at_kbhit.
  std::vector<int> on_waits;
  // While set, the quit is requested before every kbhit, the first included.
  bool quit_at_first_kbhit = false;

  void before_kbhit(unsigned long n, KeyBuffer& keys) override {
    if (quit_at_first_kbhit) keys.request_quit();
    for (auto [when, code] : at_kbhit) {
      if (when == n) push(keys, code);
    }
  }
  void on_wait(unsigned long, KeyBuffer& keys) override {
    // An unexpected extra wait fails the test here instead of reading past the end of the script.
    // KeysExtendedKeysAndTheirTraceLines also relies on this throw to show that getch really
    // waited.
    if (next_ == on_waits.size()) throw std::runtime_error("no key left");
    push(keys, on_waits[next_++]);
  }

 private:
  static void push(KeyBuffer& keys, int code) {
    if (code < 0) {
      // The sign only marks the kind of key: -72 pushes extended code 72, which getch then hands
      // out as two results, 0 and 72.
      keys.push_extended(static_cast<std::uint8_t>(-code));
    } else {
      keys.push_char(static_cast<std::uint8_t>(code));
    }
  }
  std::size_t next_ = 0;
};

// A trace run: the services on a TraceDevice whose lines are collected.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    // The device keeps using keys_, so a test may fill in the script after set-up, as long as it
    // does so before the call that needs the key.
    device_ = std::make_unique<TraceDevice>(&keys_);
    recorder_ = std::make_unique<StreamCallRecorder>(out_);
    install_device(device_.get());
    install_call_recorder(recorder_.get());
  }
  void TearDown() override {
    // Detach while device_ is still alive; the members are destroyed only after TearDown returns.
    install_device(nullptr);
    std::fclose(out_);
  }
  std::string trace() {
    // The stream was last written to, so it must be flushed and repositioned before it can be
    // read.
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out_)) > 0;) text.append(buf, n);
    return text;
  }
  void start() {
    int driver = 0, mode = 0;
    initgraph(&driver, &mode, "");
  }

  // Declared before device_, which is given its address, so that it is destroyed after it.
  ScriptedKeys keys_;
  std::FILE* out_ = nullptr;
  std::unique_ptr<TraceDevice> device_;
  std::unique_ptr<StreamCallRecorder> recorder_;
};

TEST_F(TraceTest, RecordsEachCallInItsTextForm) {
  keys_.on_waits = {'w'};
  // Driver 0 asks for detection, which overwrites both variables; the -1 shows that mode really is
  // written.
  int driver = 0, mode = -1;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(driver, vga);
  EXPECT_EQ(mode, vgahi);
  setlinestyle(0, 0, 3);
  setfillstyle(0, 0);
  sleep(1);
  std::cout << "(W) Walk    (T) Turn    (S) Stop    (J) Jump    (A) Move Away";
  std::cout << "\t(N) Move Nearer";
  setcolor(15);
  circle(320, 200, 35);
  line(353, 189, 360, 210);
  arc(346, 170, 245, 270, 52);
  // The last two coordinates are the limits of a signed 16-bit integer, and must be traced
  // unchanged.
  line(-60, -1, 32767, -32768);
  EXPECT_EQ(kbhit(), 0);
  EXPECT_EQ(getch(), 'w');
  closegraph();
  EXPECT_EQ(trace(),
            "initgraph(0,\"\")\n"
            "setlinestyle(0,0,3)\n"
            "setfillstyle(0,0)\n"
            "sleep(1)\n"
            "cout(\"(W) Walk    (T) Turn    (S) Stop    (J) Jump    (A) Move Away\")\n"
            "cout(\"\\t(N) Move Nearer\")\n"
            "setcolor(15)\n"
            "circle(320,200,35)\n"
            "line(353,189,360,210)\n"
            "arc(346,170,245,270,52)\n"
            "line(-60,-1,32767,-32768)\n"
            "kbhit()=0\n"
            "getch()=119\n"
            "closegraph()\n");
  EXPECT_EQ(device_->now(), 1s);  // the sleep, on the virtual clock
  EXPECT_EQ(device_->kbhit_calls(), 1u);
}

TEST_F(TraceTest, ConsoleTextIsEscapedOneLinePerPiece) {
  start();
  // The explicit length, 23, takes in the whole literal, from the first t to the byte \xff.
  std::cout << std::string("tab\tnl\nbs\\q\"ctl\x01\x1f\x7f hi\xc8\xff", 23);
  // Each insertion becomes a cout line of its own, and so does the newline that endl adds.
  std::cout << 'c' << 42 << std::endl;
  const std::string long_text(3000, 'L');  // longer than any stack buffer
  std::cout << long_text << "\"";
  int driver = 9, mode = 2;
  initgraph(&driver, &mode, "C:\\TC\\BGI");
  EXPECT_EQ(driver, 9);  // only detection writes back
  EXPECT_EQ(trace(),
            "initgraph(0,\"\")\n"
            "cout(\"tab\\tnl\\nbs\\\\q\\\"ctl\\x01\\x1f\\x7f hi\\xc8\\xff\")\n"
            "cout(\"c\")\n"
            "cout(\"42\")\n"
            "cout(\"\\n\")\n"
            "cout(\"" +
                long_text +
                "\")\n"
                "cout(\"\\\"\")\n"
                "initgraph(9,\"C:\\\\TC\\\\BGI\")\n");
}

TEST_F(TraceTest, KeysExtendedKeysAndTheirTraceLines) {
  // The second kbhit finds 'a', and the third adds 0 and 72 behind it, so three getch calls empty
  // the buffer and the fourth has to wait.
  keys_.at_kbhit = {{2, 'a'}, {3, -72}};
  keys_.on_waits = {-59};
  start();
  EXPECT_EQ(kbhit(), 0);
  EXPECT_EQ(kbhit(), 1);
  EXPECT_EQ(kbhit(), 1);  // never removes
  EXPECT_EQ(getch(), 'a');
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), 72);
  EXPECT_EQ(getch(), 0);  // a wait: the script types F1
  EXPECT_EQ(getch(), 59);
  EXPECT_THROW(getch(), std::runtime_error);  // the script has run out
  EXPECT_EQ(trace(),
            "initgraph(0,\"\")\n"
            "kbhit()=0\nkbhit()=1\nkbhit()=1\n"
            "getch()=97\ngetch()=0\ngetch()=72\ngetch()=0\ngetch()=59\n");
}

TEST_F(TraceTest, FramesAreTakenWhenAWindowWouldShowThem) {
  keys_.on_waits = {'s'};
  std::vector<unsigned long> lit_in_frames;
  device_->keep_last_frame();
  // Counts the pixels of colour 15 in each frame as it is shown, so poses can be compared after
  // they have been erased.
  device_->on_frame([&](const Framebuffer& f) {
    unsigned long lit = 0;
    for (auto p : f.pixels) lit += p == 15 ? 1 : 0;
    lit_in_frames.push_back(lit);
  });
  start();
  setlinestyle(0, 0, 3);
  for (int x : {370, 420}) {
    setcolor(15);
    circle(x, 200, 35);
    setcolor(0);
    circle(x, 200, 35);
  }
  // Counted before getch, because the wait shows the erased screen as a third frame and replaces
  // the one kept here.
  unsigned long kept = 0;
  for (auto p : device_->last_frame().pixels) kept += p == 15 ? 1 : 0;
  getch();
  ASSERT_EQ(device_->frames(), 3u);
  EXPECT_EQ(kept, lit_in_frames[1]);  // the last frame shown, not the screen after it
  // A radius of 35 gives a circumference of about 220 pixels; at thickness 3 that is roughly 660,
  // so a count over 600 means a nearly whole ring.
  EXPECT_GT(lit_in_frames[0], 600u);  // each pose on its own frame
  EXPECT_EQ(lit_in_frames[1], lit_in_frames[0]);
  EXPECT_EQ(lit_in_frames[2], 0u);  // erased before the wait
  EXPECT_EQ(device_->now(), 2 * pose_time);
  for (auto p : device_->last_frame().pixels) ASSERT_EQ(p, 0);
}

TEST_F(TraceTest, AQuitRequestCutsWaitsShort) {
  keys_.quit_at_first_kbhit = true;
  start();
  EXPECT_EQ(kbhit(), 1);
  sleep(5);
  setcolor(15);
  circle(100, 100, 10);
  setcolor(0);
  // No wait is scripted, so a getch that waited would throw. After the quit it returns 27 (Escape)
  // each time, and neither the sleep nor the pose moves the clock.
  EXPECT_EQ(getch(), 27);
  EXPECT_EQ(getch(), 27);
  EXPECT_EQ(device_->now(), 0s);
}

// What a drawing call leaves on the screen, through the services.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_device(&device_);
    int driver = 0, mode = 0;
    initgraph(&driver, &mode, "");
  }
  void TearDown() override { install_device(nullptr); }
  // Counts the non-black pixels in column x from y0 to y1, both ends included; across a horizontal
  // line this is its thickness.
  static int column_count(int x, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += screen().at(x, y) != 0 ? 1 : 0;
    return n;
  }
  FakeDevice device_;
};

TEST_F(ScreenTest, SetUpGivesAClearScreenWhiteThinLines) {
  // Drawn without choosing a colour or line style, so it shows what initgraph itself sets.
  line(10, 100, 20, 100);
  EXPECT_EQ(screen().at(15, 100), white);
  EXPECT_EQ(column_count(15, 90, 110), 1);
  // Set-up again clears it.
  int driver = 0, mode = 0;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(column_count(15, 90, 110), 0);
  EXPECT_EQ(device_.opens, 2);
  EXPECT_EQ(device_.closes, 1);
}

TEST_F(ScreenTest, InvalidLineStylesAreRefusedAndTheCurrentOneKept) {
  struct Case {
    int style, thickness, width_after;
  };
  // The order matters, since a refused style shows only as the previous width. {5, 1} leaves the 3
  // set before it, {4, 1} is accepted and thins the line, and {0, 2} is accepted too but draws one
  // pixel wide.
  const Case cases[] = {{0, 3, 3}, {5, 1, 3}, {0, 4, 3},   {-1, 1, 3}, {0, -1, 3},
                        {4, 1, 1}, {0, 3, 3}, {99, 99, 3}, {0, 2, 1},  {0, 0, 1}};
  int x = 10;
  for (const Case& c : cases) {
    setlinestyle(c.style, 0, c.thickness);
    line(x, 200, x, 300);
    // Measured at its middle, x + 30, clear of the vertical line at x. Steps of 60 keep the ten
    // cases apart and the last one, ending at 590, on the screen.
    line(x + 20, 250, x + 40, 250);
    EXPECT_EQ(column_count(x + 30, 240, 260), c.width_after) << c.style << "," << c.thickness;
    x += 60;
  }
}

TEST_F(ScreenTest, ConsoleTextShowsOnScreenAndGoesToTheEchoAndTheRecorderPieceByPiece) {
  struct Lines final : CallRecorder {
    std::vector<std::string> lines;
    void record(std::string_view line) override { lines.emplace_back(line); }
  } recorder;
  std::vector<std::string> echoed;
  echo_console([&](std::string_view text) { echoed.emplace_back(text); });
  install_call_recorder(&recorder);
  std::cout << "(W) Walk"
            << "\t(N)";
  // Both hooks refer to locals of this test, so they are removed before those go; text printed
  // afterwards must reach neither list.
  install_call_recorder(nullptr);
  echo_console({});
  std::cout << "not echoed";
  const std::vector<std::string> pieces{"(W) Walk", "\t(N)"};
  EXPECT_EQ(echoed, pieces);
  EXPECT_EQ(recorder.lines,
            (std::vector<std::string>{R"x(cout("(W) Walk"))x", R"x(cout("\t(N)"))x"}));
  const std::uint8_t* paren = detail::glyph('(');
  ASSERT_NE(paren, nullptr);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Each glyph row is one byte with its leftmost pixel in the top bit: x = 0 tests 0x80 and x
      // = 7 tests 0x01.
      const int want = (paren[y] & (0x80 >> x)) != 0 ? lightgray : black;
      ASSERT_EQ(screen().at(x, y), want);
      ASSERT_EQ(screen().at(16 * 8 + x, y), want);  // from column 8 the tab goes to 16
    }
  }
}

TEST(Services, DetachingRestoresStdout) {
  std::streambuf* original = std::cout.rdbuf();
  FakeDevice a, b;
  install_device(&a);
  // Replacing one device by another must not lose the original buffer: the final detach has to
  // bring back that one, not the one in use while a was installed.
  install_device(&b);
  EXPECT_NE(std::cout.rdbuf(), original);
  install_device(nullptr);
  EXPECT_EQ(std::cout.rdbuf(), original);
}

// A graphics call outside graphics mode: the library's message on stdout, status 255.
class NotInitialised : public ::testing::Test {
 protected:
  static std::string stdout_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs in the child of a death test: stdout goes to a file, set-up fails (or is
  // undone by closegraph), and then `call` is made.
  static void run(const std::string& stdout_path, bool display, bool close_first,
                  const std::function<void()>& call) {
    // An abort does not count as exit status 255, so a failed redirection fails the death test.
    if (std::freopen(stdout_path.c_str(), "w", stdout) == nullptr) std::abort();
    FakeDevice device;
    device.open_ok = display;
    // The line break is deliberate: the expected stderr has it turned into a space.
    device.open_error = "no display here\nat all";
    install_device(&device);
    int driver = 0;
    int mode = 0;
    initgraph(&driver, &mode, "");
    if (close_first) closegraph();
    call();
  }
  // A fixed name, because parent and child each build their own fixture and must agree on the
  // file.
  const std::string path_ = ::testing::TempDir() + "stickwalk_not_initialised.txt";
  static constexpr const char* message =
      "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n";
};

TEST_F(NotInitialised, EveryGraphicsCallEndsTheProgramWithTheLibrarysMessage) {
  // In this style the child starts the test binary afresh rather than continuing from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::function<void()> calls[] = {
      [] { setlinestyle(0, 0, 3); }, [] { setfillstyle(0, 0); }, [] { setcolor(15); },
      [] { line(0, 0, 1, 1); },      [] { circle(1, 1, 1); },    [] { arc(1, 1, 0, 90, 5); },
      [] { closegraph(); },
  };
  for (const auto& call : calls) {
    // Output left by the previous call would otherwise satisfy the check when this one writes
    // nothing.
    std::remove(path_.c_str());
    // The display's reason is one line on stderr, named as every other line is.
    EXPECT_EXIT(run(path_, false, false, call), ::testing::ExitedWithCode(255),
                "^stickwalk: no display here at all\n$");
    EXPECT_EQ(stdout_of(path_), message);
  }
  std::remove(path_.c_str());
  // Here set-up succeeds and closegraph undoes it: the message and status are the same, but stderr
  // stays empty.
  EXPECT_EXIT(run(path_, true, true, [] { line(0, 0, 1, 1); }), ::testing::ExitedWithCode(255),
              "^$");
  EXPECT_EQ(stdout_of(path_), message);
}

}  // namespace
}  // namespace platform
