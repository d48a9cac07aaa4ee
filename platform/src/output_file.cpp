#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/printable.h"

namespace platform {
namespace {

// Longest part of the target's name kept in the temporary file's name, so that the
// dot, the random part and the suffix still fit in a name of 255 bytes.
constexpr std::size_t kept_name = 200;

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

// Creates a file of its own beside `path` (never an existing one); -1 with errno set.
int create_beside(const std::string& path, std::string& temp) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(dir.size()).substr(0, kept_name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = dir + "." + name + "." + std::to_string(::getpid()) + "-" + random_tag() + "-" +
           std::to_string(attempt) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) temp.clear();
      return fd;
    }
  }
  temp.clear();
  errno = EEXIST;
  return -1;
}

}  // namespace

OutputFile::~OutputFile() {
  abandon();
}

void OutputFile::fail(int err) {
  if (error_.empty()) error_ = printable(path_) + ": " + std::strerror(err);
}

bool OutputFile::open(const std::string& path, std::string& error) {
  abandon();
  path_ = path;
  error_.clear();
  replacing_ = false;
  struct stat st {};
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    fail(errno);
  } else if (exists && S_ISDIR(st.st_mode)) {
    fail(EISDIR);
  } else if (!exists || S_ISREG(st.st_mode)) {
    if (path.empty() || path.back() == '/') {
      fail(EISDIR);
    } else {
      fd_ = create_beside(path, temp_);
      if (fd_ < 0) {
        fail(errno);
      } else if (exists) {
        replacing_ = true;
        // The file that takes the old one's place keeps its permissions.
        if (::fchmod(fd_, st.st_mode & 07777) != 0) fail(errno);
      }
    }
  } else {
    // A device, a pipe or a link: written through. No O_TRUNC, which some devices
    // refuse; a regular file reached through a link is emptied by ftruncate instead.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    struct stat target {};
    if (fd_ < 0) {
      fail(errno);
    } else if (::fstat(fd_, &target) == 0 && S_ISREG(target.st_mode) && ::ftruncate(fd_, 0) != 0) {
      fail(errno);
    }
  }
  if (!error_.empty()) {
    error = error_;
    abandon();
    return false;
  }
  return true;
}

void OutputFile::write(const void* data, std::size_t size) {
  if (fd_ < 0 || !error_.empty()) return;
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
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
  if (fd_ >= 0 && error_.empty()) {
    struct stat st {};
    // Only files hold data to sync; a device or a pipe may refuse fsync.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd_) != 0) fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && error_.empty()) fail(errno);
    if (error_.empty() && !temp_.empty()) {
      if (!move_into_place()) {
        fail(errno);
      } else {
        temp_.clear();
      }
    }
  }
  if (!error_.empty()) {
    error = error_;
    abandon();
    return false;
  }
  return true;
}

// A path that was not there at open() is never replaced by what appeared there since.
bool OutputFile::move_into_place() {
  if (replacing_) return std::rename(temp_.c_str(), path_.c_str()) == 0;
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link is made only where nothing is.
  if (::link(temp_.c_str(), path_.c_str()) != 0) return false;
  ::unlink(temp_.c_str());
  return true;
}

bool OutputFile::removed() const {
  struct stat st {};
  return fd_ >= 0 && !temp_.empty() && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool write_output_file(const std::string& path, std::string_view bytes, std::string& error) {
  OutputFile file;
  if (!file.open(path, error)) return false;
  file.write(bytes);
  return file.commit(error);
}

}  // namespace platform
