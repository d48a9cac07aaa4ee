// The screen written as a PNG image: a screenshot, a replay's --png and --frames.
#pragma once

#include <string>

#include "platform/framebuffer.h"

namespace platform {

class OutputFile;

// Writes the frame as a PNG image (palette colours). Returns false and sets `error`
// when the file cannot be written.
bool write_png(const Framebuffer& frame, const std::string& path, std::string& error);
// The same into `file`, opened for `path` before (so that a path that cannot be written
// is known at once), which it commits.
bool write_png(const Framebuffer& frame, const std::string& path, OutputFile& file,
               std::string& error);

}  // namespace platform
