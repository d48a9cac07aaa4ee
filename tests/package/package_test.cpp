// The Debian package as a person meets it: made by cpack, installed with apt, the
// installed program started in an X server of its own and quit with a key, and purged,
// leaving nothing of it behind.
//
// The test changes the machine, so it runs only as root or with passwordless sudo, one
// at a time on the machine (a lock file), and never over a stickwalk that is already
// there: an installed package, or any file the package would put in place, is left
// alone and the test is skipped.
#include <fcntl.h>
#include <png.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

// After everything else: Xlib's macros would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

const std::vector<std::string> tool_env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"};
constexpr milliseconds tool_timeout{600000};

Output tool(const std::vector<std::string>& argv) {
  return run(argv, tool_env, tool_timeout);
}

bool succeeded(const Output& out) {
  return out.exit.exited() && out.exit.code() == 0;
}

// The prefix that runs a command as root: nothing for root, sudo when it asks for no
// password; none at all otherwise.
std::optional<std::vector<std::string>> as_root() {
  if (geteuid() == 0) return std::vector<std::string>{};
  try {
    if (succeeded(tool({"sudo", "-n", "true"}))) return std::vector<std::string>{"sudo", "-n"};
  } catch (const std::exception&) {
    // No sudo here.
  }
  return std::nullopt;
}

// Holds the machine-wide lock of this test until it goes out of scope. The lock file is in
// a folder anyone may write to, so a link planted there is not followed.
class MachineLock {
 public:
  MachineLock()
      : fd_(::open("/tmp/stickwalk-package-test.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                   0666)) {
    if (!fd_ || ::flock(fd_.get(), LOCK_EX) != 0)
      throw std::runtime_error("cannot take the lock /tmp/stickwalk-package-test.lock");
  }

 private:
  Fd fd_;
};

// True when dpkg knows a stickwalk package in any state but "not installed".
bool package_present() {
  const Output out = tool({"dpkg-query", "-W", "-f=${db:Status-Abbrev}", "stickwalk"});
  return succeeded(out) && out.out.size() >= 2 && out.out[1] != 'n';
}

// The paths in the package, from its own listing ("./usr/games/stickwalk" and so on);
// folders end with '/'.
std::vector<std::string> package_paths(const fs::path& deb) {
  const Output out = tool({"dpkg-deb", "-c", deb.string()});
  if (!succeeded(out)) throw std::runtime_error("dpkg-deb -c: " + out.err);
  std::vector<std::string> paths;
  std::istringstream lines(out.out);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(" ./");
    if (at == std::string::npos) continue;
    const std::string path = line.substr(at + 2);
    if (path != "/") paths.push_back(path);
  }
  return paths;
}

bool is_folder(const std::string& path) {
  return path.back() == '/';
}

bool present(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// An icon as 0xAARRGGBB values, rows top down.
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
  bool operator==(const Icon&) const = default;
};

Icon read_icon_png(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    throw std::runtime_error(path + ": " + png.message);
  }
  png.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB in memory on a little-endian machine
  Icon icon{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  icon.argb.resize(static_cast<std::size_t>(icon.width) * icon.height);
  if (png_image_finish_read(&png, nullptr, icon.argb.data(), 0, nullptr) == 0) {
    const std::string message = png.message;
    png_image_free(&png);
    throw std::runtime_error(path + ": " + message);
  }
  return icon;
}

// The first icon in the window's _NET_WM_ICON property (width, height, then the pixels).
Icon window_icon(const XServer& x, Window window) {
  Display* d = XOpenDisplay(x.display().c_str());
  if (d == nullptr) throw std::runtime_error("cannot connect to X display " + x.display());
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_ICON", 0), 0, 1 << 20, 0,
                                        XA_CARDINAL, &type, &format, &count, &after, &data);
  Icon icon;
  if (status == Success && data != nullptr && format == 32 && count >= 2) {
    // Format 32 comes as longs, whatever their width.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    icon.width = static_cast<int>(values[0]);
    icon.height = static_cast<int>(values[1]);
    const auto pixels = static_cast<unsigned long>(icon.width) * icon.height;
    for (unsigned long i = 0; i < pixels && i + 2 < count; ++i) {
      icon.argb.push_back(static_cast<std::uint32_t>(values[i + 2]));
    }
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(d);
  return icon;
}

class Package : public ProgramTest {
 protected:
  void TearDown() override {
    session_.reset();
    // Whatever failed, the machine gets its state back.
    if (installed_) purge();
    ProgramTest::TearDown();
  }

  Output purge() {
    installed_ = false;
    return tool(
        root_command({"apt-get", "purge", "-y", "-o", "DPkg::Lock::Timeout=300", "stickwalk"}));
  }

  std::vector<std::string> root_command(const std::vector<std::string>& argv) const {
    std::vector<std::string> full = root_;
    full.insert(full.end(), {"env", "DEBIAN_FRONTEND=noninteractive"});
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  }

  std::vector<std::string> root_;
  bool installed_ = false;
};

TEST_F(Package, InstallsRunsAndPurgesLeavingNothingBehind) {
  const auto root = as_root();
  if (!root) GTEST_SKIP() << "installing the package needs root or passwordless sudo";
  root_ = *root;
  const MachineLock lock;
  if (package_present()) {
    GTEST_SKIP() << "a stickwalk package is already on this machine; the test leaves it alone "
                    "(apt-get purge stickwalk to let it run)";
  }

  // Made by cpack, named by version and architecture, its dependencies found.
  const Output made = tool({CPACK_BIN, "--config", CPACK_CONFIG, "-G", "DEB", "-B", dir_.string()});
  ASSERT_TRUE(succeeded(made)) << made.exit.describe() << "\n" << made.out << made.err;
  const Output arch = tool({"dpkg", "--print-architecture"});
  ASSERT_TRUE(succeeded(arch));
  const fs::path deb =
      dir_ / ("stickwalk_" PACKAGE_VERSION "_" + arch.out.substr(0, arch.out.find('\n')) + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << deb << " was not made; cpack said:\n" << made.out;
  const Output depends = tool({"dpkg-deb", "-f", deb.string(), "Depends"});
  EXPECT_NE(depends.out.find("libsdl2-2.0-0"), std::string::npos) << depends.out;
  EXPECT_NE(depends.out.find("libpng16-16"), std::string::npos) << depends.out;

  // Nothing the package would put in place may be there already: it would be lost at the
  // purge. Folders that are not there yet must go again at the purge.
  const std::vector<std::string> paths = package_paths(deb);
  ASSERT_FALSE(paths.empty());
  std::vector<std::string> new_folders;
  for (const std::string& path : paths) {
    if (!is_folder(path) && present(path)) {
      GTEST_SKIP() << path << " is already on this machine; the test leaves it alone";
    }
    if (is_folder(path) && !present(path)) new_folders.push_back(path);
  }

  installed_ = true;
  const Output install = tool(root_command({"apt-get", "install", "-y", "--no-install-recommends",
                                            "-o", "DPkg::Lock::Timeout=300", deb.string()}));
  ASSERT_TRUE(succeeded(install)) << install.exit.describe() << "\n" << install.out << install.err;
  for (const std::string& path : paths) EXPECT_TRUE(present(path)) << path << " not installed";

  const Output version = tool({"/usr/games/stickwalk", "--version"});
  EXPECT_TRUE(succeeded(version)) << version.exit.describe() << "\n" << version.err;
  EXPECT_EQ(version.out, "stickwalk " PACKAGE_VERSION "\n");
  const Output replay_version = tool({"/usr/bin/stickwalk-replay", "--version"});
  EXPECT_TRUE(succeeded(replay_version)) << replay_version.exit.describe();
  EXPECT_EQ(replay_version.out, "stickwalk-replay " PACKAGE_VERSION "\n");

  // A short session of the installed program, judged against the installed replay tool.
  const Output replayed =
      tool({"/usr/bin/stickwalk-replay", "--png", (dir_ / "standing.png").string(), "q@1"});
  ASSERT_TRUE(succeeded(replayed)) << replayed.err;
  const Image standing = read_png((dir_ / "standing.png").string());
  session_ = std::make_unique<Session>(dir_, "/usr/games/stickwalk");
  ASSERT_TRUE(session_->wait_for(standing, startup_timeout))
      << "the installed program never showed the standing figure; "
      << session_->save_failure("startup", &standing) << "\n"
      << session_->diagnostics();
  // The window shows the installed 64-pixel icon, pixel for pixel.
  const Icon shown = window_icon(session_->x(), session_->window());
  EXPECT_EQ(shown.width, 64);
  EXPECT_TRUE(shown == read_icon_png("/usr/share/icons/hicolor/64x64/apps/stickwalk.png"))
      << "the window's icon (" << shown.width << "x" << shown.height
      << ") is not the installed 64x64 icon";
  session_->type({"q"});
  const auto ended = session_->wait_exit(exit_timeout);
  ASSERT_TRUE(ended) << "the installed program did not quit on a key";
  EXPECT_TRUE(ended->exited() && ended->code() == 0) << ended->describe();
  EXPECT_FALSE(session_->window_shown()) << "the window is still there";
  session_.reset();

  const Output purged = purge();
  ASSERT_TRUE(succeeded(purged)) << purged.exit.describe() << "\n" << purged.out << purged.err;
  EXPECT_FALSE(package_present()) << "dpkg still knows the package after the purge";
  for (const std::string& path : paths) {
    if (!is_folder(path)) {
      EXPECT_FALSE(present(path)) << path << " is left after the purge";
    }
  }
  for (const std::string& folder : new_folders) {
    EXPECT_FALSE(present(folder)) << folder << " is left after the purge";
  }
}

}  // namespace
}  // namespace e2e
