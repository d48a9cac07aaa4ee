// The program on a terminal that stops reading what it is sent (a stalled SSH link, a
// paused terminal): drawing waits for it with a deadline, so a quit signal still ends
// the program through its own path.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "xsession/process.h"

namespace {

using namespace std::chrono_literals;

TEST(StuckTerminal, AQuitSignalEndsTheProgramWhileItsOutputIsBlocked) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  winsize size{30, 100, 0, 0};
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  xsession::SpawnOptions options;
  options.argv = {STICKWALK_BIN, "--terminal"};
  options.env = {"PATH=/usr/bin:/bin", "TERM=xterm-256color"};
  options.stdin_fd = slave;
  options.stdout_fd = slave;
  xsession::Child child(options);
  close(slave);

  // Reads what the program sends until `done` holds.
  std::string seen;
  auto read_until = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 1000) == 1) {
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
      }
    }
    return done();
  };
  // The menu: the program has the terminal. Then a walk, whose frames follow.
  ASSERT_TRUE(read_until([&] { return seen.find("(W) Walk") != std::string::npos; }));
  ASSERT_EQ(write(master, "w", 1), 1);
  const std::size_t standing = seen.size();
  ASSERT_TRUE(read_until([&] { return seen.size() > standing + 1000; }));

  // From now on nothing is read, and the terminal's buffer is filled to the brim, so
  // the program's writes cannot go through.
  const int filler = open(slave_name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::string block(512, ' ');
  for (;;) {
    const ssize_t n = write(filler, block.data(), block.size());
    if (n < 0) {
      ASSERT_TRUE(errno == EAGAIN) << std::strerror(errno);
      break;
    }
  }

  child.signal(SIGTERM);
  const auto exit = child.wait(15000ms);
  ASSERT_TRUE(exit.has_value()) << "the program hung on a terminal that does not read";
  // Its ordinary ending done, by the signal itself.
  EXPECT_TRUE(exit->signalled() && exit->signal() == SIGTERM) << exit->describe();
  // Its settings given back, though the last of the output never reached the terminal.
  termios after{};
  ASSERT_EQ(tcgetattr(filler, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  close(filler);
  close(master);
}

}  // namespace
