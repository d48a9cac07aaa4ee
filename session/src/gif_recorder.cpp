#include "session/gif_recorder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gif_output.h"
#include "platform/blit.h"

namespace platform {

namespace {

using Centiseconds = std::chrono::duration<long long, std::centi>;

// The longest delay one GIF frame can carry.
constexpr long long longest_delay = 65535;
// The shortest delay a frame is given: browsers show a frame of 0 or 1 cs for 10 cs,
// which would slow a walk's step fivefold. A frame made longer takes its time from the
// next, as rounding does, so the file keeps to the real clock.
constexpr long long shortest_delay = 2;

// The part of `delay` that the next frame carries: as much as one frame can, leaving no
// remainder shorter than the shortest delay.
long long next_piece(long long delay) {
  if (delay <= longest_delay) return delay;
  return delay - longest_delay < shortest_delay ? delay - shortest_delay : longest_delay;
}

// The time since the start in whole centiseconds, to the nearest.
long long centiseconds(Time since_start) {
  return std::chrono::round<Centiseconds>(since_start).count();
}

}  // namespace

// Frames are written one behind: a frame's delay is known only once the next one
// replaces it. Each is written as the rectangle in which it differs from the picture a
// player holds before it (the first is the whole screen). While walking, every frame
// differs from the one before by two poses (one erased, one drawn) but from the empty
// screen by one; so a frame that the next one is nearer the picture before it than to
// itself is marked to be taken away again after its time ("restore to previous"), and
// the next frame draws only its own pose.
struct GifRecorder::Encoder {
  std::unique_ptr<GifOutput> file;
  GifFileType* gif = nullptr;
  std::function<void(const std::string&)> report;
  std::string path;  // as messages name it
  bool active = false;

  // What is on view, and since when; whether it is the first frame since the display
  // opened.
  Framebuffer current{};
  // Where frames presented since `current` was taken may differ from it: a device is
  // told what changed at each present, so nothing outside this can have.
  Rect pending{};
  bool first = true;
  bool showing = false;
  // The picture a player holds once the last frame written has been taken away or left.
  Framebuffer base{};
  Duration last_extra{};
  Time start{};
  Time since{};
  // The delays written so far, in all: each delay is taken from the total time so
  // that rounding never drifts.
  long long written_cs = 0;

  // giflib's output, gathered into writes of a useful size.
  std::array<std::uint8_t, 1 << 16> buffer{};
  std::size_t used = 0;

  ~Encoder() { drop(); }

  static int write_fn(GifFileType* gif, const GifByteType* data, int size) {
    auto* self = static_cast<Encoder*>(gif->UserData);
    std::size_t n = static_cast<std::size_t>(std::max(size, 0));
    while (n > 0) {
      if (self->used == self->buffer.size()) self->flush();
      const std::size_t take = std::min(n, self->buffer.size() - self->used);
      std::copy(data, data + take, self->buffer.data() + self->used);
      self->used += take;
      data += take;
      n -= take;
    }
    return size;
  }

  void flush() {
    file->write(buffer.data(), used);
    used = 0;
  }

  // Starts the GIF in `output`, which messages call `name`; `now` writes it at once, so
  // that a file that takes no bytes is known before the program goes on.
  bool begin(std::unique_ptr<GifOutput> output, const std::string& name, bool now,
             std::string& error) {
    file = std::move(output);
    path = name;
    int err = 0;
    gif = EGifOpen(this, &write_fn, &err);
    if (gif == nullptr) {
      error = path + ": " + GifErrorString(err);
      drop();
      return false;
    }
    EGifSetGifVersion(gif, true);
    GifColorType colours[palette.size()];
    for (std::size_t i = 0; i < palette.size(); ++i) {
      colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    }
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(palette.size()), colours);
    const bool ok =
        map != nullptr &&
        EGifPutScreenDesc(gif, Framebuffer::width, Framebuffer::height, 8, 0, map) == GIF_OK &&
        put_loop();
    GifFreeMapObject(map);
    if (ok && now) flush();
    if (!ok || !file->error().empty()) {
      error = file->error().empty() ? path + ": " + GifErrorString(gif->Error) : file->error();
      drop();
      return false;
    }
    active = true;
    return true;
  }

  // Players repeat the animation without end, as a screen that is watched would.
  bool put_loop() {
    static const GifByteType name[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType repeat[] = {1, 0, 0};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof name, name) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof repeat, repeat) == GIF_OK &&
           EGifPutExtensionTrailer(gif) == GIF_OK;
  }

  // The screen is black from the moment the display opens.
  void opened(Time now) {
    if (!active) return;
    current.clear();
    pending = {0, 0, Framebuffer::width, Framebuffer::height};
    first = true;
    if (!showing && written_cs == 0) start = now;
    since = now;
    showing = true;
  }

  void shown(const Framebuffer& frame, Rect changed, Time now) {
    if (!active || !showing) return;
    pending = united(pending, changed);
    if (same_within(current, frame, pending)) {
      pending = {};  // the same picture again: nothing new is on view
      return;
    }
    emit(now, &frame);
    blit::copy(frame, pending, current);
    pending = {};
    since = now;
  }

  static bool same_within(const Framebuffer& a, const Framebuffer& b, Rect area) {
    area = intersected(area, {0, 0, Framebuffer::width, Framebuffer::height});
    for (int y = area.y; y < area.y + area.h; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * Framebuffer::width + area.x;
      if (std::memcmp(a.pixels.data() + at, b.pixels.data() + at,
                      static_cast<std::size_t>(area.w)) != 0) {
        return false;
      }
    }
    return true;
  }

  void closed(Time now) {
    if (!active || !showing) return;
    emit(now + last_extra, nullptr);
    showing = false;
  }

  static long long area(const blit::Rect& r) { return static_cast<long long>(r.w) * r.h; }

  // Writes the frame on view, with its time until `until`; `next` is the frame that
  // replaces it (nullptr: none).
  void emit(Time until, const Framebuffer* next) {
    blit::Rect r = first ? blit::Rect{0, 0, Framebuffer::width, Framebuffer::height}
                         : blit::changed(base, current);
    first = false;
    if (blit::empty(r)) r = {0, 0, 1, 1};  // back to the picture held: one pixel, as it is
    const long long end_cs = std::max(centiseconds(until - start), written_cs + shortest_delay);
    long long delay = end_cs - written_cs;
    written_cs = end_cs;
    const bool take_away = next != nullptr && delay <= longest_delay &&
                           area(blit::changed(base, *next)) < area(blit::changed(current, *next));
    long long piece = next_piece(delay);
    bool ok = put_image(r, piece, take_away);
    // A frame on view longer than one delay can hold goes on as one unchanged pixel.
    for (delay -= piece; ok && delay > 0; delay -= piece) {
      piece = next_piece(delay);
      ok = put_image({r.x, r.y, 1, 1}, piece, false);
    }
    if (!take_away) blit::copy(current, r, base);
    if (ok) flush();
    check(ok);
  }

  bool put_image(const blit::Rect& r, long long delay, bool take_away) {
    GraphicsControlBlock control{};
    control.DisposalMode = take_away ? DISPOSE_PREVIOUS : DISPOSE_DO_NOT;
    control.DelayTime = static_cast<int>(delay);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t size = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), extension) !=
            GIF_OK ||
        EGifPutImageDesc(gif, r.x, r.y, r.w, r.h, false, nullptr) != GIF_OK) {
      return false;
    }
    for (int y = r.y; y < r.y + r.h; ++y) {
      GifPixelType* row = &current.at(r.x, y);
      if (EGifPutLine(gif, row, r.w) != GIF_OK) return false;
    }
    return true;
  }

  // Stops recording, with one line, when anything failed or the file was removed.
  void check(bool encoded) {
    if (!active) return;
    std::string line;
    if (!file->error().empty()) {
      line = file->error();
    } else if (file->removed()) {
      line = path + ": the file being written (or its folder) was removed";
    } else if (!encoded) {
      line = path + ": " + GifErrorString(gif->Error);
    } else {
      return;
    }
    drop();
    if (report) report(line);
  }

  bool end(std::string& error) {
    if (!active) {
      error = "recording stopped earlier";
      drop();
      return false;
    }
    int err = 0;
    const bool closed_ok = EGifCloseFile(gif, &err) == GIF_OK;
    gif = nullptr;
    flush();
    if (!closed_ok && file->error().empty()) {
      error = path + ": " + GifErrorString(err);
      drop();
      return false;
    }
    if (file->removed()) {
      error = path + ": the file being written (or its folder) was removed";
      drop();
      return false;
    }
    active = false;
    return file->commit(error);
  }

  void drop() {
    if (gif != nullptr) EGifCloseFile(gif, nullptr);
    gif = nullptr;
    used = 0;
    if (file) file->abandon();
    active = false;
  }
};

GifRecorder::GifRecorder(Device& inner, Clock clock)
    : inner_(inner), clock_(clock), encoder_(std::make_unique<Encoder>()) {}

GifRecorder::~GifRecorder() = default;

bool GifRecorder::start_into(std::unique_ptr<GifOutput> output, const std::string& name,
                             std::string& error) {
  const bool now = output->header_at_once();
  return encoder_->begin(std::move(output), name, now, error);
}

namespace {

// The bytes kept in memory, which cannot fail.
class MemoryOutput final : public GifOutput {
 public:
  MemoryOutput(std::vector<std::uint8_t>& bytes, const std::string& name)
      : bytes_(bytes), name_(name) {}
  void write(const std::uint8_t* data, std::size_t size) override {
    bytes_.insert(bytes_.end(), data, data + size);
  }
  const std::string& error() const override { return none_; }
  bool removed() const override { return false; }
  bool commit(std::string& /*error*/) override {
    committed_ = true;
    return true;
  }
  void abandon() override {
    if (!committed_) bytes_.clear();
  }
  const std::string& saved_as() const override { return name_; }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::string name_;
  std::string none_;
  bool committed_ = false;
};

}  // namespace

bool GifRecorder::start_in_memory(std::vector<std::uint8_t>& bytes, std::string& error) {
  bytes.clear();
  const std::string name = "the GIF";
  return start_into(std::make_unique<MemoryOutput>(bytes, name), name, error);
}

const std::string& GifRecorder::saved_as() const {
  static const std::string none;
  return encoder_->file ? encoder_->file->saved_as() : none;
}

void GifRecorder::on_failure(std::function<void(const std::string&)> report) {
  encoder_->report = std::move(report);
}

bool GifRecorder::finish(std::string& error) {
  const std::lock_guard<std::timed_mutex> hold(guard_);
  encoder_->closed(clock_now());
  return encoder_->end(error);
}

bool GifRecorder::finish_by(Deadline deadline, std::string& error) {
  const std::unique_lock<std::timed_mutex> hold(guard_, deadline);
  if (!hold.owns_lock()) {
    // A frame is being written still (to a pipe that is not emptied, say).
    error = encoder_->path + ": a frame was being written, and the recording was not completed";
    return false;
  }
  encoder_->closed(clock_now());
  return encoder_->end(error);
}

void GifRecorder::hold_last(Duration extra) {
  encoder_->last_extra = extra;
}

bool GifRecorder::active() const {
  return encoder_->active;
}

const OutputFile* GifRecorder::file() const {
  return encoder_->file ? encoder_->file->output_file() : nullptr;
}

Time GifRecorder::clock_now() {
  if (clock_ == Clock::device) return inner_.now();
  return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

bool GifRecorder::open(std::string& reason) {
  const bool opened = inner_.open(reason);
  const std::lock_guard<std::timed_mutex> hold(guard_);
  if (!opened) {
    encoder_->drop();  // nothing was shown: no recording is left behind
    return false;
  }
  encoder_->opened(clock_now());
  return true;
}

void GifRecorder::close() {
  {
    const std::lock_guard<std::timed_mutex> hold(guard_);
    encoder_->closed(clock_now());
  }
  inner_.close();
}

void GifRecorder::present(const Framebuffer& frame, Rect changed) {
  inner_.present(frame, changed);
  if (quitting_) return;
  const std::lock_guard<std::timed_mutex> hold(guard_);
  encoder_->shown(frame, changed, clock_now());
}

}  // namespace platform
