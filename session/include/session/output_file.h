// Writing a file the programs produce (an image, a recording, a key script) without
// ever removing, replacing or half-writing a path they did not create.
//
// - A path that does not exist, or is a regular file, or a symbolic link whose final
//   target is a regular file: the bytes go to a file of their own in the folder of
//   that file, which takes the name only once everything was written and synced. On
//   Linux that file has no name at all until then (O_TMPFILE, given its name with
//   linkat), so a process killed on the way leaves the folder as it was; where the
//   file system refuses unnamed files, a hidden temporary name beside it is used
//   instead. A regular file replaced keeps its permissions; a link stays a link, and
//   only the file it leads to is replaced.
// - A path whose final target cannot be renamed over (a character device, a pipe, a
//   socket): the bytes are written through it, in place, as a shell redirection
//   would. It is never unlinked or renamed over. Opening never blocks: a pipe with no
//   reader is refused at once.
// - A file the user may not write (mode 444), a folder, a block device and a link that
//   leads nowhere are refused at open().
// - An open descriptor (standard output, for a path given as "-"), or a path that names
//   one of this process's descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
//   /proc/self/fd/N, or a link that leads to one of them): the bytes go where it leads,
//   in place, as they would from any program whose output the shell redirected. A file
//   the shell opened for appending (`>>`) is appended to, a pipe is written into; the
//   file behind the descriptor is never replaced. A terminal is refused: what the
//   programs write is binary.
//
// Every failure (including a short write and an error from fsync or close) comes back
// as one line, "PATH: reason".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class OutputFile {
 public:
  // What becomes of a finished output whose name, free when it was opened, has been
  // taken since (another program saved there meanwhile).
  enum class Taken {
    fail,       // nothing is saved; commit() fails with "File exists"
    next_free,  // saved under the first free NAME-2.EXT, NAME-3.EXT, ...; see saved_as()
  };

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Abandons an output that was not committed.
  ~OutputFile();

  // Starts writing `path`. False, with `error` set, when it cannot be opened.
  bool open(const std::string& path, std::string& error, Taken taken = Taken::fail);
  // Starts writing through the open descriptor `fd`, which `name` ("standard output")
  // stands for in errors. A copy of it is written and closed, so `fd` itself stays as it
  // is. False, with `error` set, when `fd` is a terminal or not open for writing.
  bool open_through(int fd, const std::string& name, std::string& error);
  // Appends bytes. The first failure is kept and reported by commit(); later writes
  // are then ignored, so a streaming writer need check only at the end.
  void write(const void* data, std::size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  // Finishes: syncs and closes, and gives the file its name. False, with `error` set,
  // when anything failed since open(); nothing of the output is left then.
  bool commit(std::string& error);
  // Gives up without touching the path.
  void abandon();

  bool is_open() const { return fd_ >= 0; }
  // True when the output is written in place (a descriptor, a device, a pipe), not given
  // a name of its own when it is complete.
  bool in_place() const { return fd_ >= 0 && dir_fd_ < 0; }
  // True when it is written through a descriptor this process was given (open_through(),
  // or a path that names one), where nothing should go before the session has begun:
  // what the program says there when it cannot begin is then all that is there.
  bool through_descriptor() const { return fd_ >= 0 && descriptor_; }
  // True when this output and `other`, both open, would end up in one place: one name in
  // one folder, one file (by any of its names or links), one pipe. Character devices
  // keep nothing of what is written to them and do not count.
  bool same_destination(const OutputFile& other) const;
  // True when the open output goes where the descriptor `fd` leads.
  bool writes_to(int fd) const;
  // The first failure since open(), as commit() would report it; empty if none yet.
  const std::string& error() const { return error_; }
  // True when the output can no longer reach its name: its folder (or its temporary
  // name) was removed since open().
  bool removed() const;
  // Where the last output committed went: the path opened, or the free name it took
  // instead (Taken::next_free).
  const std::string& saved_as() const { return saved_as_; }

 private:
  void fail(int err);
  void fail(const std::string& reason);
  void open_descriptor(int fd, const std::string& name);
  void open_target(const std::string& target, unsigned mode, unsigned uid, unsigned gid);
  void open_replacing(const std::string& target, unsigned mode, unsigned uid, unsigned gid);
  void open_in_place(const std::string& target, unsigned mode);
  void create_in(const std::string& folder, const std::string& name);
  bool make_temp_name(const std::function<bool(const std::string&)>& create);
  bool link_unnamed();
  bool name_temp();
  bool take_new_name(const std::function<bool(const std::string&)>& place);
  bool replaced_since() const;

  struct FileId {
    unsigned long long dev = 0, ino = 0;
    bool operator==(const FileId&) const = default;
  };
  // What the output ends up as: the file written in place or replaced (`name` empty), or
  // the folder a new file is named in and that name.
  struct Destination {
    FileId file;
    std::string name;
    bool device = false;
    bool operator==(const Destination&) const = default;
  };
  Destination destination() const;

  std::string path_;
  Taken taken_ = Taken::fail;
  int fd_ = -1;
  int dir_fd_ = -1;          // the folder the file is named in; -1 when written in place
  std::string name_;         // the file's name in that folder
  std::string shown_dir_;    // that folder as the user wrote it, for saved_as()
  std::string temp_;         // a temporary name in that folder; empty while unnamed
  std::string linked_;       // the new name an unnamed file was given, before it closed
  bool unnamed_ = false;     // created with O_TMPFILE
  bool replacing_ = false;   // takes the place of an existing file
  bool descriptor_ = false;  // written through a descriptor given to the process
  FileId replaced_;          // the file it replaces, as it was at open()
  std::string error_;
  std::string saved_as_;
};

// The descriptor of this process that `path` names, as described above (whether it is
// open or not), or -1 when it names none.
int descriptor_named(const std::string& path);

// The line's reason for a folder that is not there ("the folder 'F' does not exist"),
// `folder` as the user wrote it, with or without its final '/'.
std::string missing_folder(const std::string& folder);

// Writes the whole of `bytes` to `path` as described above.
bool write_output_file(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace platform
