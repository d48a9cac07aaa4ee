// Sessions saved as they run and played back, checked against the replay engine: the
// trace of a live run (every call, every kbhit and getch result) must be the replay's
// trace of the keys file it saved, and a played file must run as its replay does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/call_recorder.h"
#include "platform/device.h"
#include "replay.h"
#include "replay_harness.h"
#include "session/key_script.h"
#include "session/key_session.h"

namespace {

namespace fs = std::filesystem;
using platform::KeyBuffer;
using platform::Time;

// A person at a window: keys come at random calls of the device (during holds, at
// key waits, at kbhit calls, and in bursts larger than the buffer), and after a while a
// quit key, or the window closed. A key wait may also end with no key, as a real device
// does when another event ends it.
class Person final : public platform::Device {
 public:
  explicit Person(unsigned seed) : random_(seed) {}

  // Keys typed from now on ('\0' for none); when set, the person types nothing else.
  std::vector<std::string> typed_at_call;
  // The call at which the display goes away (0: never): it ends the run from inside the
  // call, as the window system's library ends the process.
  unsigned long cut_at = 0;
  struct Cut {};

  bool open(std::string&) override { return true; }
  void close() override {}
  void present(const platform::Framebuffer&, platform::Rect) override {}
  Time now() override { return clock_; }
  void wait_until(Time deadline, KeyBuffer& keys) override {
    maybe_type(keys, 5);
    if (!keys.quitting() && deadline > clock_) clock_ = deadline;
  }
  void poll(KeyBuffer& keys) override { maybe_type(keys, 12); }
  void wait_key(KeyBuffer& keys) override {
    if (++calls_ == cut_at) throw Cut{};
    if (chance(4)) return;  // woken by something that was no key
    type_some(keys);
    if (!keys.ready()) keys.push_char('w');  // the buffer is empty here: it fits
  }

  unsigned long calls() const { return calls_; }

 private:
  bool chance(unsigned one_in) { return random_() % one_in == 0; }

  void type_some(KeyBuffer& keys) {
    static constexpr char commands[] = "wtsjanwwwtsj";
    if (calls_ > 2500) {
      // Enough: a quit key, or the window closed.
      if (chance(2)) {
        keys.push_char('q');
      } else {
        keys.request_quit();
      }
      return;
    }
    const int count = chance(25) ? 20 : 1 + static_cast<int>(random_() % 2);
    for (int i = 0; i < count; ++i) {
      keys.push_char(static_cast<std::uint8_t>(commands[random_() % (sizeof commands - 1)]));
    }
  }

  void maybe_type(KeyBuffer& keys, unsigned one_in) {
    if (++calls_ == cut_at) throw Cut{};
    if (chance(one_in) || calls_ > 2500) type_some(keys);
  }

  std::mt19937 random_;
  unsigned long calls_ = 0;
  Time clock_{};
};

// Collects the trace of a run in memory.
class Lines final : public platform::CallRecorder {
 public:
  void record(std::string_view line) override {
    text.append(line);
    text += '\n';
  }
  std::string text;
};

// Runs the program over `device` with its trace recorded, to its end or to where the
// device cut it short.
std::string run_over(platform::Device& device) {
  Lines trace;
  platform::install_device(&device);
  platform::install_call_recorder(&trace);
  try {
    app::run();
  } catch (const Person::Cut&) {
  }
  platform::install_device(nullptr);
  return trace.text;
}

// Where two traces part: the first line that differs, with the lines before it.
std::string difference(const std::string& got, const std::string& want) {
  if (got == want) return {};
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t line = static_cast<std::size_t>(
      std::count(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  const auto around = [&](const std::string& text) {
    std::size_t from = at;
    for (int lines = 0; from > 0 && lines < 4; --from) lines += text[from - 1] == '\n';
    return text.substr(from, at - from + 60);
  };
  return "they part at line " + std::to_string(line + 1) + ":\n" + around(got) +
         "\n--- where the replay has ---\n" + around(want);
}

class KeyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("key-session-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // The replay engine's trace of a keys file. A replay that went astray may walk on
  // without end: it is stopped long before the engine's own bound.
  harness::Run replay_file(const std::string& text) {
    const std::string path = write("replayed.keys", text);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    harness::Run run;
    run.status = replay::run({"--keys", path}, out, err, 20000);
    run.out = read(out);
    run.err = read(err);
    return run;
  }
  static std::string read(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
  }

  fs::path dir_;
};

// Whatever the person typed and whenever, the saved file replays to the very trace of
// the session: the same drawing, the same kbhit answers, the same keys read (and the
// same keys lost to a full buffer).
TEST_F(KeyFiles, ASavedSessionReplaysToItsOwnTrace) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Person person(seed);
    platform::KeySaver saver(person);
    const std::string live = run_over(saver);
    const std::string text = saver.text();
    const harness::Run replayed = replay_file(text);
    ASSERT_EQ(replayed.status, 0) << replayed.err << text;
    ASSERT_EQ(difference(live, replayed.out), "") << text;
  }
}

// A session cut short at any call (its display gone) saves keys that end there: their
// replay ends, and runs as the session did up to the cut.
TEST_F(KeyFiles, ASessionCutShortEndsWhereItWasCut) {
  std::mt19937 random(7);
  for (unsigned seed = 1; seed <= 40; ++seed) {
    Person whole(seed);
    run_over(whole);
    Person person(seed);
    person.cut_at = 1 + random() % whole.calls();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cut at call " + std::to_string(person.cut_at));
    platform::KeySaver saver(person);
    const std::string live = run_over(saver);
    std::string text;
    ASSERT_TRUE(saver.text(text, true, std::chrono::steady_clock::now()));
    EXPECT_NE(text.find("#quit"), std::string::npos) << text;
    const harness::Run replayed = replay_file(text);
    ASSERT_EQ(replayed.status, 0) << replayed.err << text;
    EXPECT_EQ(difference(replayed.out.substr(0, live.size()), live), "") << text;
  }
}

// A played file runs as its replay does, and what is saved while playing is the file's
// keys; a key typed meanwhile ends the playback there and is saved with the moment it
// came, so that the saved file replays to the session as it ran.
TEST_F(KeyFiles, PlayingRunsAsTheReplayAndATypedKeyTakesOver) {
  std::string played = "# stickwalk keys 1\nw t@4 j@8\na@10+1 s@14 n j@14+3 t\nw";
  for (int i = 0; i < 20; ++i) played += " n";  // more than the buffer holds
  played += "\ns@30+2 #quit@31\n";
  const harness::Run want = replay_file(played);
  ASSERT_EQ(want.status, 0) << want.err;

  // Nobody types: the file's own run, and the same keys saved.
  class Nobody final : public platform::Device {
   public:
    bool open(std::string&) override { return true; }
    void close() override {}
    void present(const platform::Framebuffer&, platform::Rect) override {}
    Time now() override { return clock; }
    void wait_until(Time deadline, KeyBuffer& keys) override {
      if (++calls == type_at) keys.push_char(typed);
      if (deadline > clock) clock = deadline;
    }
    void poll(KeyBuffer& keys) override {
      if (++calls == type_at) keys.push_char(typed);
    }
    void wait_key(KeyBuffer& keys) override {
      ++key_waits;
      keys.push_char('q');  // only once the file is used up, or after the person's key
    }
    Time clock{};
    unsigned long calls = 0;
    int key_waits = 0;
    unsigned long type_at = 0;  // the call at which the person types (0: never)
    std::uint8_t typed = 'q';
  };
  std::vector<platform::ScriptKey> keys;
  std::string problem;
  ASSERT_TRUE(platform::parse_keys_file(played, keys, problem)) << problem;
  unsigned long calls = 0;
  {
    Nobody nobody;
    platform::KeyPlayer player(nobody, keys);
    platform::KeySaver saver(player);
    EXPECT_EQ(difference(run_over(saver), want.out), "");
    EXPECT_EQ(nobody.key_waits, 0) << "the file was played to its end, without waiting";
    const harness::Run again = replay_file(saver.text());
    EXPECT_EQ(difference(again.out, want.out), "") << saver.text();
    calls = nobody.calls;
  }
  // The person's key at each call of the device: the session, whatever it is, is what
  // the saved file replays to, and no key of the file after the typed one is played.
  ASSERT_GT(calls, 30u);
  for (unsigned long at = 1; at <= calls; ++at) {
    SCOPED_TRACE("typed at call " + std::to_string(at));
    Nobody nobody;
    nobody.type_at = at;
    nobody.typed = 's';
    platform::KeyPlayer player(nobody, keys);
    platform::KeySaver saver(player);
    const std::string live = run_over(saver);
    EXPECT_FALSE(player.playing());
    EXPECT_NE(live, want.out);
    const harness::Run again = replay_file(saver.text());
    ASSERT_EQ(again.status, 0) << again.err << saver.text();
    EXPECT_EQ(difference(live, again.out), "") << saver.text();
    EXPECT_EQ(saver.text().find("#quit"), std::string::npos) << saver.text();
  }
}

// A file without a quit leaves the program at its end waiting for the person, whose
// keys go on from where the file stopped.
TEST_F(KeyFiles, AFileWithoutAQuitWaitsForThePerson) {
  std::vector<platform::ScriptKey> keys;
  std::string problem;
  ASSERT_TRUE(platform::parse_keys_file("# stickwalk keys 1\nw s@3 j\n", keys, problem));
  class Waiting final : public platform::Device {
   public:
    bool open(std::string&) override { return true; }
    void close() override {}
    void present(const platform::Framebuffer&, platform::Rect) override {}
    Time now() override { return {}; }
    void wait_until(Time, KeyBuffer&) override {}
    // The first wait of the device's own is the end of the file: the person walks on,
    // and quits before the second step.
    void poll(KeyBuffer& keys) override {
      if (waits == 1 && ++polls_after == 2) keys.push_char('q');
    }
    void wait_key(KeyBuffer& keys) override { keys.push_char(waits++ == 0 ? 'w' : 'q'); }
    int waits = 0;
    int polls_after = 0;
  } waiting;
  platform::KeyPlayer player(waiting, keys);
  platform::KeySaver saver(player);
  const std::string live = run_over(saver);
  EXPECT_EQ(waiting.waits, 1) << "the person typed w at the end of the file, and q during the walk";
  // The walk from the file's kbhit 4 on is the person's: its first step is the 5th.
  const harness::Run want = harness::replay({"w", "s@3", "j", "w", "q@6"});
  EXPECT_EQ(difference(live, want.out), "");
  // The person's w came at the 7th wait after the 4th kbhit call (the jump's poses, the
  // figure shown again, and the getch that found no key).
  EXPECT_EQ(saver.text(), "# stickwalk keys 1\nw s@3 j w@4+7 q@6\n");
  EXPECT_EQ(difference(replay_file(saver.text()).out, want.out), "") << saver.text();
}

}  // namespace
