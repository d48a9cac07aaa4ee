// A session's outputs (the recording, the keys file, and any like them) as one kind of
// thing: each is opened before the run, and refused then when it cannot be written;
// each is completed with what the session gave, however the session ends: at its end,
// at a quit signal, when the display goes away or stops answering. What became of
// them (saved as, taken meanwhile, not saved and why) is said from here.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class OutputFile;

using Deadline = std::chrono::steady_clock::time_point;

// One output. Its state is guarded by the output itself, so that complete() may come
// from another thread while the session's calls go on: a display that stopped
// answering holds the program's own thread inside the window system's library, and the
// outputs are completed without it.
class SessionOutput {
 public:
  virtual ~SessionOutput() = default;

  // Opens `path`, or standard output for "-", writing nothing yet. False with one line,
  // "PATH: REASON".
  virtual bool open_file(const std::string& path, std::string& error) = 0;
  // Writes what goes out at once (a file's header), so that a file that takes no bytes
  // is known before the session starts. False with one line.
  virtual bool begin(std::string& error) = 0;
  // Completes the output with the session so far. `cut_short`: the session ends here
  // without reaching its own end (its display went away), which the output records where
  // it can, and the session's own work on the output (which may still be going on, on
  // another thread) is waited for until `deadline` at most; at the session's end that
  // work is over, and `deadline` does not count. False with one line; nothing of the
  // output is left then.
  virtual bool complete(bool cut_short, Deadline deadline, std::string& error) = 0;
  // Called with one line ("PATH: REASON") if the output stops on the way.
  virtual void on_failure(std::function<void(const std::string&)> report) = 0;
  // The file, from open() to complete().
  virtual const OutputFile& file() const = 0;
  // Where the output went once complete (see OutputFile::saved_as).
  virtual const std::string& saved_as() const = 0;
};

// Opens `file` as a session's output at `path`: standard output for "-", writing nothing
// yet. Two sessions may save to one new name: the one that ends second saves under a
// free name beside it (OutputFile::Taken::next_free). False with one line.
bool open_session_file(OutputFile& file, const std::string& path, std::string& error);

class SessionOutputs {
 public:
  // `say` prints a line (given without the program's name) at once: an output that
  // stopped on the way.
  explicit SessionOutputs(std::function<void(const std::string&)> say) : say_(std::move(say)) {}
  SessionOutputs(const SessionOutputs&) = delete;
  SessionOutputs& operator=(const SessionOutputs&) = delete;

  // What an output holds, as its lines name it.
  struct Names {
    std::string option;  // "--record"
    std::string what;    // "recording", "keys"
    bool plural = false;
  };
  // Adds `output`, to be written to `path` ("-": standard output).
  void add(SessionOutput& output, const Names& names, const std::string& path);

  // Opens every output, then begins each once none shares its destination with another.
  // False with one line (without the program's name) for the first that cannot be.
  bool open(std::string& line);
  // True when one of them goes where `fd` leads (which then carries nothing else).
  bool writes_to(int fd) const;

  // Completes every output that is not complete yet, on whichever thread comes first
  // and only once, and gives the lines to print (without the program's name): one that
  // could not be saved, one saved under another name than its own.
  std::vector<std::string> complete();
  // The same for a session cut short; gives the end of the back end's one line: where
  // each output so far went, or that it could not be saved and why ("; the recording
  // so far is saved as PATH"). Waits no later than `deadline`.
  std::string complete_cut_short(Deadline deadline);
  // False once an output stopped on the way or could not be completed.
  bool all_kept() const { return kept_.load(); }

 private:
  struct Entry {
    Entry(SessionOutput& o, const Names& n, const std::string& p) : output(o), names(n), path(p) {}
    SessionOutput& output;
    Names names;
    std::string path;
    bool done = false;
    std::atomic<bool> stopped{false};  // it stopped on the way, and said so
  };
  // What lines about the entry begin with: its option, and the path, or "-: " where the
  // line goes on to name standard output.
  static std::string named(const Entry& entry);
  // Completes those not complete, giving for each its line, or its part of a line.
  template <class Say>
  bool complete_each(bool cut_short, Deadline deadline, Say&& say);

  std::function<void(const std::string&)> say_;
  std::deque<Entry> entries_;  // never moved: the failure reports point at them
  std::timed_mutex completing_;
  std::atomic<bool> kept_{true};
};

}  // namespace platform
