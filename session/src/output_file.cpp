#include "session/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/printable.h"

namespace platform {
namespace {

// Longest part of the target's name kept in the temporary file's name, so that the
// dot, the random part and the suffix still fit in a name of 255 bytes.
constexpr std::size_t kept_name = 200;

// How many numbered names are tried for an output whose own name was taken.
constexpr int numbered_names = 1000;

std::string random_tag() {
  unsigned char bytes[6] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the pid and the retry count below still make names differ
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string tag;
  for (const unsigned char b : bytes) {
    tag += hex[b >> 4];
    tag += hex[b & 15];
  }
  return tag;
}

// The folder part of a path, with its slash ("" for a bare name).
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// NAME-N.EXT for NAME.EXT (NAME-N for a name without an extension), as screenshots
// are numbered.
std::string numbered(const std::string& name, int n) {
  const std::size_t dot = name.rfind('.');
  const std::size_t cut = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, cut) + "-" + std::to_string(n) + name.substr(cut);
}

// The name /proc gives an open descriptor, through which linkat names an unnamed file.
std::string proc_name(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

bool writes_in_place(unsigned mode) {
  return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

// Why a path that ends in '/' names no file to write, as the user can act on it: what
// stands there, or what is missing on the way there.
std::string ends_in_slash(std::string path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return std::strerror(EISDIR);
  if (errno != ENOENT) return std::strerror(errno);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string folder = folder_of(path);
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) {
    return errno == ENOENT ? missing_folder(folder) : std::strerror(errno);
  }
  return "it ends in '/', so it names a folder, not a file";
}

// What a message calls a descriptor: the standard streams by their names.
std::string descriptor_called(int fd) {
  switch (fd) {
    case STDIN_FILENO:
      return "standard input";
    case STDOUT_FILENO:
      return "standard output";
    case STDERR_FILENO:
      return "standard error";
    default:
      return "descriptor " + std::to_string(fd);
  }
}

// The path of a folder with every link in it followed ("" when it is not there).
std::string real_folder(const std::string& folder) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                         &std::free);
  return real == nullptr ? std::string() : std::string(real.get());
}

// True for the folder that lists this process's descriptors (/proc/PID/fd), or one of
// its threads' (/proc/PID/task/TID/fd): /proc/self and /dev/fd lead there.
bool own_descriptors(const std::string& folder) {
  const std::string own = "/proc/" + std::to_string(::getpid());
  if (folder == own + "/fd") return true;
  const std::string task = own + "/task/";
  if (!folder.starts_with(task) || !folder.ends_with("/fd")) return false;
  const std::string tid = folder.substr(task.size(), folder.size() - task.size() - 3);
  return !tid.empty() && tid.find_first_not_of("0123456789") == std::string::npos;
}

// Why a link is not followed: "No such file" would say the link itself is missing.
std::string leads_nowhere(const std::string& link) {
  char to[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), to, sizeof to);
  if (n <= 0) return std::strerror(ENOENT);
  return "a symbolic link to '" + printable_path({to, static_cast<std::size_t>(n)}) +
         "', which is not there";
}

// Why no file could be made in a folder that is there. A file system that takes no new
// files (/proc, /sys) says ENOENT, which would read as if the folder were missing.
std::string cannot_create(int err, bool replacing) {
  const std::string why = err == ENOENT ? "its folder takes no new files" : std::strerror(err);
  if (!replacing) return why;
  // The file itself may be writable: it is the new one beside it that cannot be made.
  if (err == ENOENT) return "cannot be replaced: " + why;
  return "cannot be replaced: no new file can be made in its folder (" + why + ")";
}

}  // namespace

OutputFile::~OutputFile() {
  abandon();
}

void OutputFile::fail(int err) {
  fail(std::strerror(err));
}

void OutputFile::fail(const std::string& reason) {
  if (error_.empty()) error_ = printable_path(path_) + ": " + reason;
}

bool OutputFile::open(const std::string& path, std::string& error, Taken taken) {
  abandon();
  path_ = path;
  taken_ = taken;
  error_.clear();
  saved_as_.clear();
  struct stat st {};
  if (path.empty()) {
    fail(ENOENT);
  } else if (path.back() == '/') {
    fail(ends_in_slash(path));
  } else if (const int fd = descriptor_named(path); fd >= 0) {
    // Followed to the file behind it, a descriptor's link would replace that file, when
    // the shell had it appended to, or name a pipe that is not there to open.
    open_descriptor(fd, descriptor_called(fd));
  } else if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      create_in(folder_of(path), path.substr(folder_of(path).size()));
    } else {
      fail(errno);
    }
  } else if (S_ISLNK(st.st_mode)) {
    // Followed to the end: what the link leads to is the file written, and the link
    // itself is left alone. One that leads nowhere is refused, as cp does.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (real == nullptr || ::stat(real.get(), &st) != 0) {
      fail(errno == ENOENT ? leads_nowhere(path) : std::strerror(errno));
    } else {
      open_target(real.get(), st.st_mode, st.st_uid, st.st_gid);
    }
  } else {
    open_target(path, st.st_mode, st.st_uid, st.st_gid);
  }
  if (!error_.empty()) {
    error = error_;
    abandon();
    return false;
  }
  return true;
}

bool OutputFile::open_through(int fd, const std::string& name, std::string& error) {
  abandon();
  path_ = name;
  taken_ = Taken::fail;
  error_.clear();
  saved_as_.clear();
  open_descriptor(fd, name);
  if (!error_.empty()) {
    error = error_;
    abandon();
    return false;
  }
  return true;
}

// Writes through a copy of `fd`, which messages call `name`; they name the path given
// too, when that was not `name` itself.
void OutputFile::open_descriptor(int fd, const std::string& name) {
  const auto refuse = [&](const std::string& reason) {
    error_ = (path_ == name ? "" : printable_path(path_) + ": ") + reason;
  };
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    // A closed standard stream is held by /dev/null opened read only.
    refuse(name + " is not open for writing");
  } else if (::isatty(fd) != 0) {
    refuse(name + " is a terminal; redirect it to a file or a pipe");
  } else if (fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3); fd_ < 0) {
    fail(errno);
  } else {
    descriptor_ = true;
  }
}

void OutputFile::open_target(const std::string& target, unsigned mode, unsigned uid, unsigned gid) {
  if (S_ISDIR(mode)) {
    fail(EISDIR);
  } else if (S_ISREG(mode)) {
    open_replacing(target, mode, uid, gid);
  } else if (writes_in_place(mode)) {
    open_in_place(target, mode);
  } else {
    fail("a block device is not written to");
  }
}

void OutputFile::open_replacing(const std::string& target, unsigned mode, unsigned uid,
                                unsigned gid) {
  // A file the user may not write is refused, as the shell's `>` refuses it, although
  // its folder would let it be replaced.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    fail(errno);
    return;
  }
  replacing_ = true;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) replaced_ = {st.st_dev, st.st_ino};
  create_in(folder_of(target), target.substr(folder_of(target).size()));
  if (fd_ < 0) return;
  // The file that takes the old one's place keeps its owner (where this may set it)
  // and its permissions.
  if (::geteuid() == 0 && ::fchown(fd_, uid, gid) != 0) {
    // Not a failure: the bytes are the user's still, under the user who wrote them.
  }
  if (::fchmod(fd_, mode & 07777) != 0) fail(errno);
}

void OutputFile::open_in_place(const std::string& target, unsigned mode) {
  if (S_ISSOCK(mode)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (target.size() >= sizeof address.sun_path) {
      fail(ENAMETOOLONG);
      return;
    }
    std::memcpy(address.sun_path, target.data(), target.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ >= 0 &&
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      fail(errno);
      return;
    }
  } else {
    // Without O_NONBLOCK a pipe with no reader would hold the program here, before
    // anything is on the screen, for as long as nobody reads. No O_TRUNC: some devices
    // refuse it.
    fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0 && errno == ENXIO && S_ISFIFO(mode)) {
      fail("no program is reading from this pipe");
      return;
    }
  }
  if (fd_ < 0) {
    fail(errno);
    return;
  }
  // What was opened must still be of a kind written in place (not a file put there
  // since), and writes from now on wait for the reader as usual.
  struct stat st {};
  const int flags = ::fcntl(fd_, F_GETFL);
  if (::fstat(fd_, &st) != 0 || flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    fail(errno);
  } else if (!writes_in_place(st.st_mode)) {
    fail("it was replaced while it was being opened");
  }
}

void OutputFile::create_in(const std::string& folder, const std::string& name) {
  name_ = name;
  shown_dir_ = folder;
  dir_fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) {
    if (errno == ENOENT) {
      fail(missing_folder(folder));
    } else {
      fail(errno);
    }
    return;
  }
  fd_ = ::openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    // It can be named only through /proc; without /proc the file takes a name now.
    struct stat st {};
    if (::stat(proc_name(fd_).c_str(), &st) == 0) {
      unnamed_ = true;
      return;
    }
    ::close(fd_);
    fd_ = -1;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) {
    fail(cannot_create(errno, replacing_));
    return;
  }
  // A file system without unnamed files: a hidden name of its own beside the target.
  if (!make_temp_name([&](const std::string& temp) {
        fd_ = ::openat(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                       0666);
        return fd_ >= 0;
      })) {
    fail(cannot_create(errno, replacing_));
  }
}

// Sets temp_ to a fresh name that `create` makes; false (errno set) when it cannot.
bool OutputFile::make_temp_name(const std::function<bool(const std::string&)>& create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Appended piece by piece: GCC 12 at -O2 takes "." + a temporary string for an
    // overlapping copy (-Wrestrict).
    std::string temp = ".";
    temp.append(name_, 0, kept_name).append(".").append(std::to_string(::getpid()));
    temp.append("-").append(random_tag()).append("-").append(std::to_string(attempt));
    temp.append(".tmp");
    if (create(temp)) {
      temp_ = temp;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

void OutputFile::write(const void* data, std::size_t size) {
  if (fd_ < 0 || !error_.empty()) return;
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor inherited without blocking (its flags are shared with whoever
      // else holds it, so they are left as they are): wait until it takes more.
      pollfd ready{fd_, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
        fail(errno);
        return;
      }
      continue;
    }
    if (n <= 0) {
      fail(n < 0 ? errno : ENOSPC);
      return;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

bool OutputFile::commit(std::string& error) {
  if (fd_ < 0 && error_.empty()) fail(EBADF);
  if (error_.empty()) {
    struct stat st {};
    // Only files hold data to sync; a device or a pipe may refuse fsync.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd_) != 0) fail(errno);
  }
  // An unnamed file is named while it is still open: /proc names it by its descriptor.
  if (error_.empty() && unnamed_ && !link_unnamed()) fail(errno);
  if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
  }
  if (error_.empty() && !temp_.empty() && !name_temp()) fail(errno);
  if (!error_.empty()) {
    // A new name already given to an output that then failed is taken back: the file
    // under it is this program's own.
    if (!linked_.empty()) ::unlinkat(dir_fd_, linked_.c_str(), 0);
    error = error_;
    abandon();
    return false;
  }
  if (saved_as_.empty()) saved_as_ = path_;
  linked_.clear();
  abandon();
  return true;
}

// A file that replaces another takes a temporary name, for rename() to put it over the
// old one; a new one takes its own name (or a free one) at once.
bool OutputFile::link_unnamed() {
  const std::string from = proc_name(fd_);
  const auto link_as = [&](const std::string& name) {
    return ::linkat(AT_FDCWD, from.c_str(), dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  if (replacing_) return make_temp_name(link_as);
  return take_new_name([&](const std::string& name) {
    if (!link_as(name)) return false;
    linked_ = name;
    return true;
  });
}

// Moves the file under its temporary name to its own. A name that was free at open()
// is never taken from what appeared there since.
bool OutputFile::name_temp() {
  bool ok = false;
  if (replacing_ && !replaced_since()) {
    ok = ::renameat(dir_fd_, temp_.c_str(), dir_fd_, name_.c_str()) == 0;
  } else {
    ok = take_new_name([&](const std::string& name) {
      if (::renameat2(dir_fd_, temp_.c_str(), dir_fd_, name.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
      }
      if (errno != EINVAL && errno != ENOSYS) return false;
      // A file system without the flag: a hard link is made only where nothing is.
      if (::linkat(dir_fd_, temp_.c_str(), dir_fd_, name.c_str(), 0) != 0) return false;
      ::unlinkat(dir_fd_, temp_.c_str(), 0);
      return true;
    });
  }
  if (!ok) return false;
  temp_.clear();
  return true;
}

// Gives the file its own name through `place`, or when that is taken and the output
// asked for it, the first free numbered one; saved_as() then says which.
bool OutputFile::take_new_name(const std::function<bool(const std::string&)>& place) {
  const int last = taken_ == Taken::next_free ? numbered_names : 1;
  for (int n = 1; n <= last; ++n) {
    const std::string name = n == 1 ? name_ : numbered(name_, n);
    if (place(name)) {
      saved_as_ = shown_dir_ + name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// True when the file this output replaces has itself been replaced since open() (by
// another program saving there meanwhile), and the output asked not to drop it then.
bool OutputFile::replaced_since() const {
  if (taken_ != Taken::next_free) return false;
  struct stat st {};
  if (::fstatat(dir_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return FileId{st.st_dev, st.st_ino} != replaced_;
}

OutputFile::Destination OutputFile::destination() const {
  struct stat st {};
  if (dir_fd_ >= 0 && replacing_) return {replaced_, "", false};
  if (dir_fd_ >= 0) {
    if (::fstat(dir_fd_, &st) != 0) return {};
    return {{st.st_dev, st.st_ino}, name_, false};
  }
  if (::fstat(fd_, &st) != 0) return {};
  return {{st.st_dev, st.st_ino}, "", S_ISCHR(st.st_mode)};
}

bool OutputFile::same_destination(const OutputFile& other) const {
  if (!is_open() || !other.is_open()) return false;
  const Destination here = destination();
  return here == other.destination() && !here.device;
}

bool OutputFile::writes_to(int fd) const {
  struct stat st {};
  if (!is_open() || ::fstat(fd, &st) != 0) return false;
  return destination() == Destination{{st.st_dev, st.st_ino}, "", S_ISCHR(st.st_mode)};
}

bool OutputFile::removed() const {
  if (fd_ < 0 || dir_fd_ < 0) return false;
  struct stat st {};
  // A folder that was removed has no links left, and neither has a temporary name
  // that was removed.
  if (::fstat(dir_fd_, &st) == 0 && st.st_nlink == 0) return true;
  return !temp_.empty() && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty() && dir_fd_ >= 0) ::unlinkat(dir_fd_, temp_.c_str(), 0);
  temp_.clear();
  linked_.clear();
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
  unnamed_ = false;
  replacing_ = false;
  descriptor_ = false;
  replaced_ = {};
}

int descriptor_named(const std::string& path) {
  // Each link on the way is followed by hand, up to the folder it is in: the last link,
  // the descriptor's own in /proc, leads to the file or pipe behind it, and must not be
  // taken for that.
  std::string at = path;
  for (int links = 0; links < 40; ++links) {
    const std::string folder = folder_of(at);
    const std::string name = at.substr(folder.size());
    const std::string real = real_folder(folder.empty() ? "." : folder);
    if (real.empty() || name.empty() || name == "." || name == "..") return -1;
    if (own_descriptors(real) && name.size() <= 9 &&
        name.find_first_not_of("0123456789") == std::string::npos) {
      return std::stoi(name);
    }
    const std::string whole = (real == "/" ? "" : real) + "/" + name;
    char to[PATH_MAX];
    const ssize_t n = ::readlink(whole.c_str(), to, sizeof to);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof to) return -1;  // not a link
    const std::string target(to, static_cast<std::size_t>(n));
    at = target.front() == '/' ? target : (real == "/" ? "" : real) + "/" + target;
  }
  return -1;
}

std::string missing_folder(const std::string& folder) {
  std::string shown = folder.empty() ? "." : folder;
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  return "the folder '" + printable_path(shown) + "' does not exist";
}

bool write_output_file(const std::string& path, std::string_view bytes, std::string& error) {
  OutputFile file;
  if (!file.open(path, error)) return false;
  file.write(bytes);
  return file.commit(error);
}

}  // namespace platform
