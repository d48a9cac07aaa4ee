/*
 * Decodes a GIF with giflib and paints its images one after another onto a single canvas, storing
 * a copy of the whole canvas after each. The canvas carries over between images, so they must be
 * taken in file order. The second function takes such a list and merges neighbours whose pixels
 * are equal.
 */
#include "gif_frames.h"

#include <gif_lib.h>

#include <stdexcept>

namespace gif_frames {

Animation read(const std::string& path) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (gif == nullptr) throw std::runtime_error(path + ": " + GifErrorString(err));
  if (DGifSlurp(gif) != GIF_OK) {
    // Copied out before the close, which frees gif and its Error field with it.
    const std::string why = GifErrorString(gif->Error);
    DGifCloseFile(gif, &err);
    throw std::runtime_error(path + ": " + why);
  }
  Animation a;
  if (gif->SColorMap != nullptr) {
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType c = gif->SColorMap->Colors[i];
      a.palette.insert(a.palette.end(), {c.Red, c.Green, c.Blue});
    }
  }
  Frame canvas;
  canvas.width = gif->SWidth;
  canvas.height = gif->SHeight;
  canvas.indices.assign(static_cast<std::size_t>(canvas.width * canvas.height),
                        static_cast<std::uint8_t>(gif->SBackGroundColor));
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control{};
    // An image without a graphics control block leaves control as set here: delay 0, no disposal,
    // and a transparent index of -1, which no 8-bit pixel equals.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &control);
    for (int b = 0; b < image.ExtensionBlockCount; ++b) {
      const ExtensionBlock& e = image.ExtensionBlocks[b];
      if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11) a.loops = true;
    }
    const GifImageDesc& d = image.ImageDesc;
    // "Restore to previous": after its time the frame is taken away again.
    const std::vector<std::uint8_t> before =
        control.DisposalMode == DISPOSE_PREVIOUS ? canvas.indices : std::vector<std::uint8_t>{};
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const std::uint8_t v = image.RasterBits[y * d.Width + x];
        const int cx = d.Left + x, cy = d.Top + y;
        // A transparent pixel keeps what earlier images left there. With Left 2, Top 1 and a
        // canvas 10 wide, pixel (3, 0) lands at index 1 * 10 + 5 = 15.
        if (v == control.TransparentColor || cx >= canvas.width || cy >= canvas.height) continue;
        canvas.indices[static_cast<std::size_t>(cy * canvas.width + cx)] = v;
      }
    }
    canvas.delay_cs = control.DelayTime;
    a.frames.push_back(canvas);
    if (control.DisposalMode == DISPOSE_PREVIOUS) canvas.indices = before;
    if (control.DisposalMode == DISPOSE_BACKGROUND) {
      throw std::runtime_error(path + ": a frame is restored to the background");
    }
  }
  DGifCloseFile(gif, &err);
  return a;
}

std::vector<Frame> distinct(const std::vector<Frame>& frames) {
  std::vector<Frame> out;
  for (const Frame& f : frames) {
    // Compared with the last kept frame only: A 5, A 5, B 3, A 2 gives A 10, B 3, A 2.
    if (!out.empty() && out.back().indices == f.indices) {
      out.back().delay_cs += f.delay_cs;
    } else {
      out.push_back(f);
    }
  }
  return out;
}

}  // namespace gif_frames
