// A session's keys saved as it goes, and a saved session played back: devices that sit
// above another one (the window, the terminal, the page, a recorder), pass every call
// on, and count the program's moments (key_script.h) as the trace device does, so that
// a saved session replays exactly and a played one runs as its replay did.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device.h"
#include "session/key_script.h"

namespace platform {

// A device above another one: what does not touch the keys is passed on as it is.
class DeviceAbove : public Device {
 public:
  bool open(std::string& reason) override { return inner_.open(reason); }
  void close() override { inner_.close(); }
  void present(const Framebuffer& frame, Rect changed) override { inner_.present(frame, changed); }
  Time now() override { return inner_.now(); }

 protected:
  explicit DeviceAbove(Device& inner) : inner_(inner) {}
  Device& inner_;
};

// Keeps every key that reaches the program's buffer, with the moment the program
// first saw it. The keys the back end keeps for itself (Pause, PrintScreen, Alt+Enter)
// never reach the buffer and so are not kept.
//
// A key that came during a wait is written at the last moment before the program next
// reads the buffer, which is when the program first sees it: the next kbhit call
// (`@T`) when that comes first, else the last wait before the getch that takes it
// (`@T+H`). Between the two nothing reads the buffer, so a replay that presses it
// there fills the buffer exactly as the session did, to the same keys lost when it is
// full.
class KeySaver final : public DeviceAbove {
 public:
  explicit KeySaver(Device& inner) : DeviceAbove(inner) {}

  // The keys so far, as a keys file's text.
  std::string text() const;
  // The same, for a session cut short (`cut_short`: its display went away): it ends
  // where the program last called the device, with a quit there unless one came, as a
  // window closed then would have ended it; the keys that came since the program last
  // read the buffer were never seen. May be called on another thread while the calls go
  // on: false when they keep it out past `deadline`.
  bool text(std::string& out, bool cut_short, std::chrono::steady_clock::time_point deadline) const;
  const std::vector<ScriptKey>& keys() const { return keys_; }

  void close() override;
  void wait_until(Time deadline, KeyBuffer& keys) override;
  void poll(KeyBuffer& keys) override;
  void wait_key(KeyBuffer& keys) override;

 private:
  // Before a call that can bring keys: a read since the last call ends what came
  // before it.
  void before_call(Moment at, const KeyBuffer& keys);
  // After it: what came joins the keys waiting to be written.
  void after_call(int size_before, bool quitting_before, const KeyBuffer& keys);
  // The keys that came since the last read are given `at` and kept.
  void settle(Moment at);

  // A call as it began: its moment, and the buffer then.
  struct Call {
    Moment at;
    int size;
    bool quitting;
  };
  Call before(const KeyBuffer& keys, Moment at);
  void after(const Call& call, const KeyBuffer& keys);

  // Held while the keys are kept (never across a call to the device below, which may
  // not come back), so that they can be read on another thread.
  mutable std::timed_mutex guard_;
  MomentCounter moments_;
  std::vector<ScriptKey> keys_;
  std::size_t unsettled_ = 0;          // keys_ from here on wait for their moment
  Moment last_{};                      // the moment of the last call
  bool any_read_ = false;              // the program has read the buffer since the start
  unsigned long reads_ = 0;            // the buffer's reads at the end of the last call
  const KeyBuffer* buffer_ = nullptr;  // the buffer of the calls, for close()
};

// Plays a saved session: presses each key at its moment as the program reaches it,
// while the waits take their real time on the device below. A key typed meanwhile (or
// the window closed) ends the playback, and the session goes on with the person's
// keys; a script with no quit in it leaves the program waiting for them at its end.
class KeyPlayer final : public DeviceAbove {
 public:
  KeyPlayer(Device& inner, const std::vector<ScriptKey>& keys)
      : DeviceAbove(inner), script_(keys) {}

  // True until the script is used up or a typed key took over.
  bool playing() const { return playing_; }

  void wait_until(Time deadline, KeyBuffer& keys) override;
  void poll(KeyBuffer& keys) override;
  void wait_key(KeyBuffer& keys) override;

 private:
  // Moves what the device below gave into `keys`; true (and the playback over) when it
  // gave anything.
  bool typed(KeyBuffer& own, KeyBuffer& keys);

  KeyPresser script_;
  MomentCounter moments_;
  bool playing_ = true;
};

}  // namespace platform
