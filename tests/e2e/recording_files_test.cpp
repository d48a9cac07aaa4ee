// What a recording does to the folder it is saved in, whatever is at its name and
// however the session ends: the file appears whole or not at all, and what was there
// before is never lost or half-written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gif_frames.h"
#include "harness.h"

namespace e2e {
namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The kind and contents of everything in a folder, links as where they lead.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> kinds;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto st = fs::symlink_status(e.path());
    kinds[e.path().filename()] =
        fs::is_symlink(st)        ? "link to " + fs::read_symlink(e.path()).string()
        : fs::is_regular_file(st) ? "file: " + read_all(e.path())
        : fs::is_fifo(st)         ? "pipe"
                                  : "kind " + std::to_string(static_cast<int>(st.type()));
  }
  return kinds;
}

// A whole recording: giflib reads it to its end, and it shows at least the black screen
// and the standing figure.
testing::AssertionResult whole_recording(const fs::path& path) {
  try {
    const gif_frames::Animation gif = gif_frames::read(path);
    if (gif_frames::distinct(gif.frames).size() < 2) {
      return testing::AssertionFailure() << path << " holds fewer than two screens";
    }
    return testing::AssertionSuccess();
  } catch (const std::exception& e) {
    return testing::AssertionFailure() << e.what();
  }
}

// The read end of a pipe, opened before the program opens the other end, and read until
// the program closes it.
class PipeReader {
 public:
  explicit PipeReader(const fs::path& fifo)
      : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (!fd_) throw std::runtime_error("cannot open " + fifo.string() + " to read");
    bytes_ = std::async(std::launch::async, [this] { return drain(); });
  }
  // Everything the writer sent, once it closed its end (empty after a time-out).
  std::string bytes() { return bytes_.get(); }

 private:
  // Nothing is readable before a writer comes; the end of the stream is a read of 0
  // once one has come and gone.
  std::string drain() {
    std::string got;
    const auto deadline = Clock::now() + window_timeout + exit_timeout;
    while (Clock::now() < deadline) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[1 << 14];
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      if (n == 0) return got;
      if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    return {};
  }

  Fd fd_;
  std::future<std::string> bytes_;
};

class RecordingFiles : public ProgramTest {
 protected:
  // Has the figure of the session started walk: once the screen is no longer the
  // standing figure, a recording holds the black screen, the standing figure and the
  // walk that has begun.
  void walk() {
    const Image& standing = this->standing();
    session_->window();
    ASSERT_TRUE(session_->wait_for(standing, startup_timeout))
        << session_->save_failure("startup", &standing) << "\n"
        << session_->diagnostics();
    session_->type({"w"});
    ASSERT_TRUE(session_->wait_for_change(standing, frame_timeout));
  }
};

// The recording of a session that walk() was called in.
testing::AssertionResult holds_a_walk(const fs::path& gif) {
  const std::size_t screens = gif_frames::distinct(gif_frames::read(gif).frames).size();
  if (screens >= 3) return testing::AssertionSuccess();
  return testing::AssertionFailure() << gif << " holds " << screens << " screens, not 3 or more";
}

TEST_F(RecordingFiles, TheFolderHoldsWhatItHeldOrTheWholeRecording) {
  // How the sessions end: a quit key, SIGKILL while recording, or refused at the start
  // (status 2, one line, before anything opens).
  enum class End { quit, killed, refused };
  struct Row {
    const char* what;
    // Prepares the folder; returns the name given to --record.
    std::function<fs::path(const fs::path&)> prepare;
    End end;
    // Checks the folder afterwards, given what it held before and each session's
    // standard error.
    std::function<void(const fs::path&, const std::map<std::string, std::string>&,
                       const std::vector<std::string>&)>
        check;
    int sessions = 1;
    bool unprivileged = false;  // run as a user other than root, who may write anything
    const char* refusal = "";   // the reason a refusal gives
  };
  const auto unchanged =
      [](const fs::path& folder, const std::map<std::string, std::string>& before,
         const std::vector<std::string>&) { EXPECT_EQ(snapshot(folder), before); };
  const auto old_file = [](const fs::path& d) {
    std::ofstream(d / "walk.gif") << "an earlier recording";
    return d / "walk.gif";
  };
  const auto link_to_old_file = [](const fs::path& d) {
    std::ofstream(d / "kept.gif") << "an earlier recording";
    fs::create_symlink("kept.gif", d / "walk.gif");
    return d / "walk.gif";
  };
  std::unique_ptr<PipeReader> reader;
  const std::vector<Row> rows{
      {"a new name, killed", [](const fs::path& d) { return d / "walk.gif"; }, End::killed,
       unchanged},
      {"a file, killed", old_file, End::killed, unchanged},
      {"a link to a file, killed", link_to_old_file, End::killed, unchanged},
      {"a link to a file: the file it leads to is replaced, the link stays", link_to_old_file,
       End::quit,
       [](const fs::path& folder, const std::map<std::string, std::string>&,
          const std::vector<std::string>&) {
         EXPECT_EQ(fs::read_symlink(folder / "walk.gif"), "kept.gif");
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "kept.gif")));
         EXPECT_TRUE(whole_recording(folder / "kept.gif"));
         EXPECT_EQ(snapshot(folder).size(), 2u);
       }},
      {"two sessions to one new name: the second saves beside it and says where",
       [](const fs::path& d) { return d / "walk.gif"; }, End::quit,
       [](const fs::path& folder, const std::map<std::string, std::string>&,
          const std::vector<std::string>& errors) {
         EXPECT_TRUE(whole_recording(folder / "walk.gif"));
         EXPECT_TRUE(whole_recording(folder / "walk-2.gif"));
         EXPECT_EQ(snapshot(folder).size(), 2u);
         EXPECT_EQ(errors[0], "");
         EXPECT_EQ(errors[1], "stickwalk: --record " + (folder / "walk.gif").string() +
                                  " was taken meanwhile; recording saved as " +
                                  (folder / "walk-2.gif").string() + "\n");
       },
       2},
      {"a write-protected file",
       [](const fs::path& d) {
         std::ofstream(d / "walk.gif") << "an earlier recording";
         fs::permissions(d / "walk.gif",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return d / "walk.gif";
       },
       End::refused, unchanged, 1, true, "Permission denied"},
      {"a pipe nobody reads",
       [](const fs::path& d) {
         EXPECT_EQ(::mkfifo((d / "walk.gif").c_str(), 0600), 0);
         return d / "walk.gif";
       },
       End::refused, unchanged, 1, false, "no program is reading from this pipe"},
      {"a pipe that is read: the recording goes through it",
       [&reader](const fs::path& d) {
         EXPECT_EQ(::mkfifo((d / "walk.gif").c_str(), 0600), 0);
         reader = std::make_unique<PipeReader>(d / "walk.gif");
         return d / "walk.gif";
       },
       End::quit,
       [&reader](const fs::path& folder, const std::map<std::string, std::string>& before,
                 const std::vector<std::string>&) {
         EXPECT_EQ(reader->bytes().substr(0, 6), "GIF89a");
         EXPECT_EQ(snapshot(folder), before);
       }},
  };
  const Image& standing = this->standing();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.what);
    const fs::path run = dir_ / ("row-" + std::to_string(i));
    const fs::path folder = run / "folder";
    fs::create_directories(folder);
    std::vector<std::string> command{STICKWALK_BIN};
    if (row.unprivileged) {
      if (::geteuid() == 0) {
        // Root may write any file: the program runs as nobody, in a folder of nobody's.
        command.insert(command.begin(),
                       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
      }
    }
    const fs::path path = row.prepare(folder);
    if (row.unprivileged && ::geteuid() == 0) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    }
    const auto before = snapshot(folder);

    std::vector<std::unique_ptr<Session>> sessions;
    for (int s = 0; s < row.sessions; ++s) {
      const fs::path work = run / ("session-" + std::to_string(s));
      fs::create_directories(work);
      std::vector<std::string> args(command.begin() + 1, command.end());
      args.insert(args.end(), {"--record", path.string()});
      sessions.push_back(std::make_unique<Session>(work, command.front(), args));
    }
    if (row.end == End::refused) {
      const auto exit = sessions[0]->wait_exit(exit_timeout);
      ASSERT_TRUE(exit) << "the program did not end by itself";
      EXPECT_TRUE(exit->exited() && exit->code() == 2) << exit->describe();
      const std::string err = sessions[0]->stderr_text();
      EXPECT_EQ(err.find("stickwalk: "), 0u) << err;
      EXPECT_NE(err.find(row.refusal), std::string::npos) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
      // Every session is recording once its window shows the standing figure.
      for (auto& session : sessions) {
        session->window();
        ASSERT_TRUE(session->wait_for(standing, startup_timeout))
            << session->save_failure("startup", &standing) << "\n"
            << session->diagnostics();
      }
      for (auto& session : sessions) {
        if (row.end == End::killed) {
          session->program().signal(SIGKILL);
        } else {
          session->type({"q"});
        }
        const auto exit = session->wait_exit(exit_timeout);
        ASSERT_TRUE(exit) << "the program did not end";
        if (row.end == End::quit) {
          EXPECT_TRUE(exit->exited() && exit->code() == 0)
              << exit->describe() << " " << session->stderr_text();
        }
      }
    }
    std::vector<std::string> errors;
    for (auto& session : sessions) errors.push_back(session->stderr_text());
    sessions.clear();
    row.check(folder, before, errors);
  }
}

// The X server going away mid-recording (a logout, the server killed): the recording so
// far is completed and kept under its name, one line says why the program ended, and the
// status is 1.
TEST_F(RecordingFiles, TheRecordingIsKeptWhenTheDisplayGoesAway) {
  const fs::path folder = dir_ / "folder";
  fs::create_directories(folder);
  const fs::path gif = folder / "walk.gif";
  session_ = std::make_unique<Session>(dir_, STICKWALK_BIN,
                                       std::vector<std::string>{"--record", gif.string()});
  ASSERT_NO_FATAL_FAILURE(walk());
  const std::string display = session_->x().display();
  session_->kill_server();

  const auto exit = session_->wait_exit(exit_timeout);
  ASSERT_TRUE(exit) << "the program did not end";
  EXPECT_TRUE(exit->exited() && exit->code() == 1) << exit->describe();
  const std::string err = session_->stderr_text();
  EXPECT_EQ(err, "stickwalk: lost the connection to the display '" + display +
                     "'; the recording so far is saved as " + gif.string() + "\n");
  EXPECT_EQ(snapshot(folder).size(), 1u);
  EXPECT_TRUE(holds_a_walk(gif));
}

// Standard output by any name: `-`, or a path that names the descriptor (/dev/stdout,
// /proc/self/fd/1). The output goes through it, with nothing else in it (the menu the
// window program writes there otherwise): down a pipe, or appended to the file the shell
// opened with `>>`, whose earlier lines stay. No file named "-" is made.
TEST_F(RecordingFiles, StandardOutputByAnyNameIsWrittenThrough) {
  struct Row {
    const char* option;
    const char* path;
    bool appended;  // through `sh -c '... >> log'`; else a pipe read here
  };
  const std::vector<Row> rows{
      {"--record", "-", false},
      {"--record", "/dev/stdout", false},
      {"--record", "/proc/self/fd/1", true},
      {"--save-keys", "/dev/stdout", true},
      {"--save-keys", "/dev/fd/1", false},
  };
  const std::string earlier = "an earlier line of the log\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(std::string(row.option) + " " + row.path + (row.appended ? " >> log" : " | "));
    const fs::path work = dir_ / ("row-" + std::to_string(i));
    fs::create_directories(work);
    const fs::path log = work / "log";
    std::ofstream(log) << earlier;
    std::vector<std::string> args{row.option, row.path};
    std::string program = STICKWALK_BIN;
    if (row.appended) {
      args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" >> '" + log.string() + "'", program});
      program = "/bin/sh";
    }
    session_ = std::make_unique<Session>(work, program, args);
    // Read while the program runs: a pipe nobody empties would hold it up.
    auto piped = std::async(std::launch::async, [this] {
      return session_->read_stdout(window_timeout + startup_timeout + exit_timeout);
    });
    ASSERT_NO_FATAL_FAILURE(walk());
    session_->type({"q"});
    const auto exit = session_->wait_exit(exit_timeout);
    ASSERT_TRUE(exit) << "the program did not end";
    EXPECT_TRUE(exit->exited() && exit->code() == 0) << exit->describe();
    EXPECT_EQ(session_->stderr_text(), "");
    std::string bytes = piped.get();
    if (row.appended) {
      EXPECT_EQ(bytes, "");
      bytes = read_all(log);
      ASSERT_EQ(bytes.substr(0, earlier.size()), earlier);
      bytes.erase(0, earlier.size());
    } else {
      EXPECT_EQ(read_all(log), earlier);
    }
    if (std::string_view(row.option) == "--record") {
      // The GIF's trailer is the last byte: no text follows it.
      ASSERT_FALSE(bytes.empty());
      EXPECT_EQ(bytes.back(), ';');
      const fs::path gif = work / "standard-output.gif";
      std::ofstream(gif, std::ios::binary) << bytes;
      EXPECT_TRUE(holds_a_walk(gif));
    } else {
      EXPECT_EQ(bytes.substr(0, bytes.find('\n')), "# stickwalk keys 1") << bytes;
      EXPECT_NE(bytes.find("w"), std::string::npos) << bytes;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(work / "-")));
    session_.reset();
  }
}

}  // namespace
}  // namespace e2e
