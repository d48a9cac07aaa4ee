#include "image_codes.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/base64.h"
#include "platform/framebuffer.h"

namespace platform::term {

namespace {

void append_number(unsigned n, std::string& out) {
  char buf[12];
  const int len = std::snprintf(buf, sizeof buf, "%u", n);
  out.append(buf, static_cast<std::size_t>(len));
}

// A run of one sixel character: repeated when short, "!n" when that is shorter.
void append_run(char c, unsigned n, std::string& out) {
  if (n >= 4) {
    out += '!';
    append_number(n, out);
    out += c;
  } else {
    out.append(n, c);
  }
}

// Sixel colour levels are percentages.
unsigned percent(std::uint8_t level) {
  return (static_cast<unsigned>(level) * 100 + 127) / 255;
}

// Base64 payload bytes a kitty command may carry (a multiple of 4).
constexpr std::size_t kitty_chunk = 4096;

}  // namespace

void SixelEncoder::append(const Indexed& p, std::string& out) {
  const auto w = static_cast<std::size_t>(p.w);
  masks_.resize(16 * w);
  // P2 = 1: pixels left unpainted keep what the terminal showed there; every pixel of
  // the picture is painted, so none is left to the terminal's own background colour.
  out += "\x1bP0;1;0q\"1;1;";
  append_number(static_cast<unsigned>(p.w), out);
  out += ';';
  append_number(static_cast<unsigned>(p.h), out);
  // Each palette colour is its own register, defined as it is first needed.
  unsigned defined = 0;
  for (int band = 0; band < p.h; band += 6) {
    std::fill(masks_.begin(), masks_.end(), 0);
    unsigned present = 0;
    const int rows = std::min(6, p.h - band);
    for (int r = 0; r < rows; ++r) {
      const auto bit = static_cast<std::uint8_t>(1u << r);
      for (int x = 0; x < p.w; ++x) {
        const unsigned c = p.at(x, band + r) & 0x0Fu;
        masks_[c * w + static_cast<std::size_t>(x)] |= bit;
        present |= 1u << c;
      }
    }
    if (band > 0) out += '-';
    // Black, the most of any picture, goes first as one run over the band's full
    // height; the other colours are painted over it.
    const auto full = static_cast<std::uint8_t>((1u << rows) - 1);
    bool first = true;
    for (unsigned c = 0; c < 16; ++c) {
      if ((present & (1u << c)) == 0) continue;
      if ((defined & (1u << c)) == 0) {
        const Rgb rgb = palette[c];
        out += '#';
        append_number(c, out);
        out += ";2;";
        append_number(percent(rgb.r), out);
        out += ';';
        append_number(percent(rgb.g), out);
        out += ';';
        append_number(percent(rgb.b), out);
        defined |= 1u << c;
      }
      if (!first) out += '$';
      first = false;
      out += '#';
      append_number(c, out);
      if (c == 0) {
        append_run(static_cast<char>('?' + full), static_cast<unsigned>(p.w), out);
        continue;
      }
      const std::uint8_t* m = &masks_[c * w];
      // Trailing empty sixels are left out: they would paint nothing.
      std::size_t end = w;
      while (end > 0 && m[end - 1] == 0) --end;
      std::size_t x = 0;
      while (x < end) {
        std::size_t run = 1;
        while (x + run < end && m[x + run] == m[x]) ++run;
        append_run(static_cast<char>('?' + m[x]), static_cast<unsigned>(run), out);
        x += run;
      }
    }
  }
  out += "\x1b\\";
}

struct KittyEncoder::Zlib {
  z_stream stream{};
  bool ready = false;
  Zlib() { ready = deflateInit(&stream, Z_BEST_SPEED) == Z_OK; }
  ~Zlib() {
    if (ready) deflateEnd(&stream);
  }
};

KittyEncoder::KittyEncoder() : zlib_(std::make_unique<Zlib>()) {}
KittyEncoder::~KittyEncoder() = default;

void KittyEncoder::append(const Indexed& p, unsigned id, int cols, int rows, std::string& out) {
  const auto w = static_cast<std::size_t>(p.w), h = static_cast<std::size_t>(p.h);
  rgb_.resize(w * h * 3);
  std::uint8_t* dst = rgb_.data();
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x, dst += 3) {
      const Rgb c = palette[p.at(x, y) & 0x0F];
      dst[0] = c.r;
      dst[1] = c.g;
      dst[2] = c.b;
    }
  }
  // Compressed when zlib works; sent as it is otherwise.
  const std::uint8_t* data = rgb_.data();
  std::size_t size = rgb_.size();
  bool compressed = false;
  if (zlib_->ready && deflateReset(&zlib_->stream) == Z_OK) {
    packed_.resize(deflateBound(&zlib_->stream, static_cast<uLong>(rgb_.size())));
    z_stream& z = zlib_->stream;
    z.next_in = rgb_.data();
    z.avail_in = static_cast<uInt>(rgb_.size());
    z.next_out = packed_.data();
    z.avail_out = static_cast<uInt>(packed_.size());
    if (deflate(&z, Z_FINISH) == Z_STREAM_END) {
      data = packed_.data();
      size = packed_.size() - z.avail_out;
      compressed = true;
    }
  }
  out += "\x1b_Ga=T,q=2,C=1,f=24,";
  if (compressed) out += "o=z,";
  out += "i=";
  append_number(id, out);
  out += ",s=";
  append_number(static_cast<unsigned>(p.w), out);
  out += ",v=";
  append_number(static_cast<unsigned>(p.h), out);
  out += ",c=";
  append_number(static_cast<unsigned>(cols), out);
  out += ",r=";
  append_number(static_cast<unsigned>(rows), out);
  // The payload in chunks: the first with the keys above, the rest with m alone.
  constexpr std::size_t raw_chunk = kitty_chunk / 4 * 3;
  std::size_t done = 0;
  do {
    const std::size_t n = std::min(raw_chunk, size - done);
    if (done > 0) out += "\x1b_Gq=2";
    out += done + n < size ? ",m=1;" : ",m=0;";
    append_base64(data + done, n, out);
    out += "\x1b\\";
    done += n;
  } while (done < size);
}

}  // namespace platform::term
