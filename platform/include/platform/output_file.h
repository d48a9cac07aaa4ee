// Writing a file the programs produce (an image, a recording) without ever removing or
// replacing a path they did not create.
//
// - A path that does not exist, or is a regular file: the bytes go to a temporary file
//   beside it (same folder, a name of its own, created exclusively), which is renamed
//   into place only once everything was written and synced. On any failure only that
//   temporary file is removed; what was at the path is left as it was.
// - A path that exists and is not a regular file (a device, a pipe, a symbolic link):
//   the bytes are written through it, in place, as a shell redirection would. It is
//   never unlinked or renamed over. A link to a regular file makes that file hold
//   exactly the new bytes.
//
// Every failure (including a short write and an error from fsync or close) comes back
// as one line, "PATH: reason".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Abandons an output that was not committed: removes the temporary file, if any.
  ~OutputFile();

  // Starts writing `path`. False, with `error` set, when it cannot be opened.
  bool open(const std::string& path, std::string& error);
  // Appends bytes. The first failure is kept and reported by commit(); later writes
  // are then ignored, so a streaming writer need check only at the end.
  void write(const void* data, std::size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  // Finishes: syncs and closes, and renames a temporary file into place. False, with
  // `error` set, when anything failed since open(); the temporary file is gone then.
  bool commit(std::string& error);
  // Gives up without touching the path (removes the temporary file, if any).
  void abandon();

  bool is_open() const { return fd_ >= 0; }
  // The first failure since open(), as commit() would report it; empty if none yet.
  const std::string& error() const { return error_; }
  // True when the temporary file was removed since open() (by itself, or with its
  // folder): whatever is written can no longer reach the path.
  bool removed() const;

 private:
  void fail(int err);
  bool move_into_place();

  std::string path_;
  std::string temp_;  // empty when writing through the path in place
  int fd_ = -1;
  bool replacing_ = false;  // the temporary file takes the place of an existing file
  std::string error_;
};

// Writes the whole of `bytes` to `path` as described above.
bool write_output_file(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace platform
