// The keys file of a session: the keys a KeySaver keeps, written as one of the
// session's outputs, the way a recording is written (see output_file.h).
#pragma once

#include <string>

#include "session/output_file.h"
#include "session/session_outputs.h"

namespace platform {

class KeySaver;

class KeysFile final : public SessionOutput {
 public:
  explicit KeysFile(const KeySaver& saver) : saver_(saver) {}

  bool open_file(const std::string& path, std::string& error) override;
  // The header goes out at once, as a recording's does; through a descriptor, with the
  // rest at the end.
  bool begin(std::string& error) override;
  bool complete(bool cut_short, Deadline deadline, std::string& error) override;
  // A keys file is written at the end, and fails only then.
  void on_failure(std::function<void(const std::string&)>) override {}
  const OutputFile& file() const override { return file_; }
  const std::string& saved_as() const override { return file_.saved_as(); }

 private:
  const KeySaver& saver_;
  OutputFile file_;
  std::string path_;
  bool header_written_ = false;
};

}  // namespace platform
