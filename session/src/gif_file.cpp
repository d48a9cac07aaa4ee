// A recording into a file: written through the program's safe output files, which put
// it in place only once complete.

#include <memory>

#include "gif_output.h"
#include "platform/printable.h"
#include "session/gif_recorder.h"
#include "session/output_file.h"

namespace platform {

namespace {

class FileOutput final : public GifOutput {
 public:
  void write(const std::uint8_t* data, std::size_t size) override { file.write(data, size); }
  const std::string& error() const override { return file.error(); }
  bool removed() const override { return file.removed(); }
  bool commit(std::string& error) override { return file.commit(error); }
  void abandon() override { file.abandon(); }
  const std::string& saved_as() const override { return file.saved_as(); }
  const OutputFile* output_file() const override { return &file; }
  // Nothing reaches a descriptor the process was given before the display opens: if it
  // cannot, what the program says then on standard output is all that is there.
  bool header_at_once() const override { return !file.through_descriptor(); }

  OutputFile file;
};

}  // namespace

bool GifRecorder::start(const std::string& path, std::string& error) {
  auto output = std::make_unique<FileOutput>();
  // Two sessions may record to one new name: the one that ends second saves under a
  // free name beside it rather than lose its recording.
  if (!output->file.open(path, error, OutputFile::Taken::next_free)) return false;
  return start_into(std::move(output), printable_path(path), error);
}

bool GifRecorder::start_through(int fd, const std::string& name, std::string& error) {
  auto output = std::make_unique<FileOutput>();
  if (!output->file.open_through(fd, name, error)) return false;
  return start_into(std::move(output), printable_path(name), error);
}

RecordingFile::RecordingFile(GifRecorder& recorder) : recorder_(recorder) {}

RecordingFile::~RecordingFile() = default;

bool RecordingFile::open_file(const std::string& path, std::string& error) {
  auto output = std::make_unique<FileOutput>();
  if (!open_session_file(output->file, path, error)) return false;
  name_ = printable_path(path == "-" ? "standard output" : path);
  file_ = &output->file;
  opened_ = std::move(output);
  return true;
}

bool RecordingFile::begin(std::string& error) {
  return recorder_.start_into(std::move(opened_), name_, error);
}

bool RecordingFile::complete(bool cut_short, Deadline deadline, std::string& error) {
  return cut_short ? recorder_.finish_by(deadline, error) : recorder_.finish(error);
}

void RecordingFile::on_failure(std::function<void(const std::string&)> report) {
  recorder_.on_failure(std::move(report));
}

const OutputFile& RecordingFile::file() const {
  return *file_;
}

}  // namespace platform
