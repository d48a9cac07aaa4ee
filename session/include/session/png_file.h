// Encoding a PNG with libpng's simplified writer and writing it as an output file.
#pragma once

#include <png.h>

#include <string>

#include "session/output_file.h"

namespace platform::detail {

// Encodes `pixels` as `image` describes them (rows `stride` components apart, colours
// from `colormap` for an indexed format) and writes the file through OutputFile.
// libpng's own file writer is not used: it removes its target when a write fails,
// whatever that target was. False, with `error` set, on any failure.
bool write_png_file(png_image& image, const void* pixels, png_int_32 stride, const void* colormap,
                    const std::string& path, std::string& error);

// The same into `file`, opened for `path` already, which it commits.
bool write_png_file(png_image& image, const void* pixels, png_int_32 stride, const void* colormap,
                    const std::string& path, OutputFile& file, std::string& error);

}  // namespace platform::detail
