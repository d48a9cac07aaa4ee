// Records what a device shows as an animated GIF: a device that sits above another one
// (the window, or the trace), passes every call on, and keeps each frame presented,
// with the time it stayed on view. Above the back ends, as tracing is; installed by
// whoever owns main.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device.h"
#include "session/session_outputs.h"

namespace platform {

class GifOutput;
class OutputFile;

class GifRecorder final : public Device {
 public:
  // Which clock times the frames: the real one (a live session), or the device's own
  // (the trace's virtual clock, for a replay).
  enum class Clock { real, device };

  GifRecorder(Device& inner, Clock clock);
  ~GifRecorder() override;
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  // Starts the file: it is opened at once (without a name until finish()), so a path
  // that cannot be written is known before anything opens. False with a one-line error.
  bool start(const std::string& path, std::string& error);
  // Starts the recording on the open descriptor `fd` instead (standard output), which
  // `name` stands for in errors: written in place from the first frame, refused when it
  // is a terminal. saved_as() is then `name`.
  bool start_through(int fd, const std::string& name, std::string& error);
  // Starts the recording into `bytes` instead, for a program that has no files (the
  // page); after finish() they are the whole GIF. `bytes` outlives the recorder.
  bool start_in_memory(std::vector<std::uint8_t>& bytes, std::string& error);
  // Called with one line, the path and why (PATH: REASON), when recording stops on a
  // failure (a write that fails, the file or its folder removed meanwhile); what is
  // shown goes on unrecorded, and nothing is saved.
  void on_failure(std::function<void(const std::string&)> report);
  // Writes the last frame and puts the file in place. False with a one-line error;
  // nothing is then left under the path.
  bool finish(std::string& error);
  // The same, from another thread too: the frame being written, if one is, is waited
  // for until `deadline`, and the frame on view then is the last.
  bool finish_by(Deadline deadline, std::string& error);
  // Where finish() saved the file: the path started, or the first free NAME-N.gif
  // beside it when another program took the name meanwhile.
  const std::string& saved_as() const;
  // True while frames are being written.
  bool active() const;
  // The file the frames go to, while they do; nullptr when they go to memory.
  const OutputFile* file() const;
  // Keeps the frame on view at the end this much longer in the file: a replay's last
  // frame waits for a key, which costs the trace's clock nothing.
  void hold_last(Duration extra);

  bool open(std::string& reason) override;
  void close() override;
  void present(const Framebuffer& frame, Rect changed) override;
  Time now() override { return inner_.now(); }
  // A quit that comes in a call ends the recording's frames: what the program draws on
  // its way out is on view for no time, and is never shown by a session whose display
  // went away at that moment, nor by its replay.
  void wait_until(Time deadline, KeyBuffer& keys) override {
    inner_.wait_until(deadline, keys);
    quitting_ = quitting_ || keys.quitting();
  }
  void poll(KeyBuffer& keys) override {
    inner_.poll(keys);
    quitting_ = quitting_ || keys.quitting();
  }
  void wait_key(KeyBuffer& keys) override {
    inner_.wait_key(keys);
    quitting_ = quitting_ || keys.quitting();
  }

  struct Encoder;

 private:
  friend class RecordingFile;
  Time clock_now();
  // Starts the GIF in `output`, which messages call `name`; its first bytes go out at
  // once where the output asks for it (GifOutput::header_at_once).
  bool start_into(std::unique_ptr<GifOutput> output, const std::string& name, std::string& error);

  Device& inner_;
  Clock clock_;
  std::unique_ptr<Encoder> encoder_;
  bool quitting_ = false;
  // Held while the encoder works (a frame written, the file completed), never across a
  // call to the device below, which may not come back (a display that stopped
  // answering): the recording can then be completed without it.
  std::timed_mutex guard_;
};

// A recording to a file as one of a session's outputs ("-" is standard output). A
// session cut short ends its recording with the frame on view then.
class RecordingFile final : public SessionOutput {
 public:
  explicit RecordingFile(GifRecorder& recorder);
  ~RecordingFile() override;

  bool open_file(const std::string& path, std::string& error) override;
  bool begin(std::string& error) override;
  bool complete(bool cut_short, Deadline deadline, std::string& error) override;
  void on_failure(std::function<void(const std::string&)> report) override;
  const OutputFile& file() const override;
  const std::string& saved_as() const override { return recorder_.saved_as(); }

 private:
  GifRecorder& recorder_;
  // The file between open_file() and begin(); the recorder's from then on.
  std::unique_ptr<GifOutput> opened_;
  const OutputFile* file_ = nullptr;
  std::string name_;
};

}  // namespace platform
