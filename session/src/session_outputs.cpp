/*
 * Takes a session's outputs through their life together: they are added, opened as a group, and
 * completed either at the normal end or when the session is cut short. Both endings run
 * complete_each, which holds completing_ and marks entries done, so no output is completed twice.
 * kept_ turns false once an output stops early or cannot be saved.
 */
#include "session/session_outputs.h"

#include <unistd.h>

#include "platform/printable.h"
#include "session/output_file.h"

namespace platform {

// Only a path of exactly "-" means standard output; "./-" is opened as a file.
bool open_session_file(OutputFile& file, const std::string& path, std::string& error) {
  if (path == "-") return file.open_through(STDOUT_FILENO, "standard output", error);
  return file.open(path, error, OutputFile::Taken::next_free);
}

void SessionOutputs::add(SessionOutput& output, const Names& names, const std::string& path) {
  entries_.emplace_back(output, names, path);
}

// For an option --record this gives "--record -: " or "--record "; in the second case the path is
// left to the error text that follows.
std::string SessionOutputs::named(const Entry& entry) {
  return entry.names.option + (entry.path == "-" ? " -: " : " ");
}

bool SessionOutputs::open(std::string& line) {
  for (Entry& entry : entries_) {
    std::string error;
    if (!entry.output.open_file(entry.path, error)) {
      line = named(entry) + error;
      return false;
    }
    // The callback keeps this and a reference to the entry, so neither may move while the output
    // can still fail. Setting stopped keeps complete_each from reporting the same output again.
    entry.output.on_failure([this, &entry](const std::string& why) {
      entry.stopped = true;
      kept_ = false;
      say_(named(entry) + why + "; " + entry.names.what + " stopped");
    });
  }
  // Two outputs in one place would write through each other, or the one completed last
  // would take the place of the other.
  for (auto a = entries_.begin(); a != entries_.end(); ++a) {
    for (auto b = a + 1; b != entries_.end(); ++b) {
      if (a->output.file().same_destination(b->output.file())) {
        line = a->names.option + " " + printable_path(a->path) + " and " + b->names.option + " " +
               printable_path(b->path) + " would write the same file";
        return false;
      }
    }
  }
  // Outputs begin only after every file is open and no two share a destination, so a clash is
  // found before any has begun.
  for (Entry& entry : entries_) {
    std::string error;
    if (!entry.output.begin(error)) {
      line = named(entry) + error;
      return false;
    }
  }
  return true;
}

bool SessionOutputs::writes_to(int fd) const {
  for (const Entry& entry : entries_) {
    if (entry.output.file().writes_to(fd)) return true;
  }
  return false;
}

template <class Say>
bool SessionOutputs::complete_each(bool cut_short, Deadline deadline, Say&& say) {
  // At the session's end nothing else is at work on the outputs; cut short, another
  // thread may be completing them already.
  std::unique_lock<std::timed_mutex> once(completing_, std::defer_lock);
  if (!cut_short) {
    once.lock();
  } else if (!once.try_lock_until(deadline)) {
    return false;
  }
  for (Entry& entry : entries_) {
    if (entry.done) continue;
    // Set before the work and under the lock, so a later call skips this entry even if saving
    // failed.
    entry.done = true;
    const bool in_place = entry.output.file().in_place();
    std::string error;
    const bool saved = entry.output.complete(cut_short, deadline, error);
    if (!saved) kept_ = false;
    // One that stopped on the way has said so already.
    if (!entry.stopped) say(entry, saved, in_place, error);
  }
  // True means the outputs were gone through, not that they were saved; kept_ tells that.
  return true;
}

std::vector<std::string> SessionOutputs::complete() {
  std::vector<std::string> lines;
  complete_each(false, Deadline{},
                [&](const Entry& entry, bool saved, bool in_place, const std::string& error) {
                  if (!saved) {
                    lines.push_back(named(entry) + error + "; " + entry.names.what + " not saved");
                  } else if (!in_place && entry.output.saved_as() != entry.path) {
                    lines.push_back(entry.names.option + " " + printable_path(entry.path) +
                                    " was taken meanwhile; " + entry.names.what + " saved as " +
                                    printable_path(entry.output.saved_as()));
                  }
                });
  return lines;
}

std::string SessionOutputs::complete_cut_short(Deadline deadline) {
  std::string tail;
  const bool in_time = complete_each(
      true, deadline, [&](const Entry& entry, bool saved, bool in_place, const std::string& error) {
        if (!saved) {
          tail += "; " + entry.names.what + " not saved: " + named(entry) + error;
          return;
        }
        // For a singular "recording" this reads "; the recording so far is saved as walk.gif". The
        // leading semicolon lets the tail follow a message.
        tail += "; the " + entry.names.what + " so far " + (entry.names.plural ? "are" : "is") +
                (in_place ? " written to " : " saved as ") +
                printable_path(entry.output.saved_as());
      });
  // Without the lock no entry was visited, so this is the whole tail.
  if (!in_time) tail = "; the outputs were being completed and could not be in time";
  return tail;
}

}  // namespace platform
