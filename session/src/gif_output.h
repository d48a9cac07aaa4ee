// Where a recording's bytes go: a file (gif_file.cpp, with the program's safe output
// files), or memory, in a program that has no files (the page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class OutputFile;

class GifOutput {
 public:
  virtual ~GifOutput() = default;
  // Appends bytes; the first failure is kept for error().
  virtual void write(const std::uint8_t* data, std::size_t size) = 0;
  // The first failure since the start, as one line naming the output; empty if none.
  virtual const std::string& error() const = 0;
  // True when the output can no longer reach its name (its folder removed meanwhile).
  virtual bool removed() const = 0;
  // Puts the output in place once complete. False with a one-line error.
  virtual bool commit(std::string& error) = 0;
  // Leaves nothing of the output; nothing once committed.
  virtual void abandon() = 0;
  // Where commit() put it.
  virtual const std::string& saved_as() const = 0;
  // True when the GIF's header goes out at start, so that an output that takes no bytes
  // is known before the program goes on; false to hold it back to the first frame.
  virtual bool header_at_once() const { return true; }
  // The file written, when it is one.
  virtual const OutputFile* output_file() const { return nullptr; }
};

}  // namespace platform
