#include "session/keys_file.h"

#include "platform/printable.h"
#include "session/key_script.h"
#include "session/key_session.h"

namespace platform {

bool KeysFile::open_file(const std::string& path, std::string& error) {
  path_ = path == "-" ? "standard output" : path;
  header_written_ = false;
  return open_session_file(file_, path, error);
}

bool KeysFile::begin(std::string& error) {
  if (file_.through_descriptor()) return true;
  file_.write(std::string(keys_header) + "\n");
  header_written_ = true;
  if (file_.error().empty()) return true;
  error = file_.error();
  file_.abandon();
  return false;
}

bool KeysFile::complete(bool cut_short, Deadline deadline, std::string& error) {
  std::string text;
  if (!saver_.text(text, cut_short, deadline)) {
    error = printable_path(path_) + ": the keys were being kept, and the file was not completed";
    file_.abandon();
    return false;
  }
  if (header_written_) text.erase(0, keys_header.size() + 1);
  file_.write(text);
  return file_.commit(error);
}

}  // namespace platform
