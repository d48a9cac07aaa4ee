#include "session/key_session.h"

namespace platform {

std::string KeySaver::text() const {
  const std::lock_guard<std::timed_mutex> hold(guard_);
  // Keys that no read came after were never seen by the program.
  const std::vector<ScriptKey> seen(keys_.begin(),
                                    keys_.begin() + static_cast<std::ptrdiff_t>(unsettled_));
  return format_keys_file(seen);
}

bool KeySaver::text(std::string& out, bool cut_short,
                    std::chrono::steady_clock::time_point deadline) const {
  if (!cut_short) {
    out = text();
    return true;
  }
  const std::unique_lock<std::timed_mutex> hold(guard_, deadline);
  if (!hold.owns_lock()) return false;
  std::vector<ScriptKey> seen(keys_.begin(),
                              keys_.begin() + static_cast<std::ptrdiff_t>(unsettled_));
  if (seen.empty() || !seen.back().quit) {
    // The buffer is not looked at here: the program's thread may be using it. What it
    // read since its last call it cannot have shown: a frame goes out only before a
    // call, and the one that was going out when the display went never arrived.
    ScriptKey quit;
    quit.quit = true;
    quit.at = last_;
    seen.push_back(quit);
  }
  out = format_keys_file(seen);
  return true;
}

void KeySaver::settle(Moment at) {
  // Before the program first reads the buffer, every moment is the start's.
  const Moment when = any_read_ ? at : Moment{};
  for (std::size_t i = unsettled_; i < keys_.size(); ++i) keys_[i].at = when;
  unsettled_ = keys_.size();
}

void KeySaver::before_call(Moment at, const KeyBuffer& keys) {
  if (keys.reads() != reads_) {
    settle(last_);
    any_read_ = true;
  }
  last_ = at;
}

void KeySaver::after_call(int size_before, bool quitting_before, const KeyBuffer& keys) {
  reads_ = keys.reads();
  if (keys.quitting()) {
    if (quitting_before) return;
    // The keys that waited are dropped unread, as if they had never come. The quit
    // itself is seen at once (a wait ends early, the holds after it are skipped), so it
    // keeps the moment of the call it came in, even before the first read.
    keys_.resize(unsettled_);
    ScriptKey quit;
    quit.quit = true;
    quit.at = last_;
    keys_.push_back(quit);
    unsettled_ = keys_.size();
    return;
  }
  for (int i = size_before; i < keys.size(); ++i) {
    const KeyBuffer::Entry entry = keys.peek(i);
    keys_.push_back(ScriptKey{entry.code, false, {}});
    if (entry.code == 0 && entry.scan != 0) keys_.push_back(ScriptKey{entry.scan, false, {}});
  }
}

void KeySaver::close() {
  {
    const std::lock_guard<std::timed_mutex> hold(guard_);
    if (buffer_ != nullptr && buffer_->reads() != reads_) {
      settle(last_);
      any_read_ = true;
      reads_ = buffer_->reads();
    }
  }
  inner_.close();
}

// Each call is kept in two steps under the guard, before and after the call below.
void KeySaver::wait_until(Time deadline, KeyBuffer& keys) {
  const Call call = before(keys, moments_.hold());
  inner_.wait_until(deadline, keys);
  after(call, keys);
}

void KeySaver::poll(KeyBuffer& keys) {
  const Call call = before(keys, moments_.kbhit());
  inner_.poll(keys);
  after(call, keys);
  // kbhit reads the buffer as soon as this returns.
  const std::lock_guard<std::timed_mutex> hold(guard_);
  settle(call.at);
  any_read_ = true;
}

void KeySaver::wait_key(KeyBuffer& keys) {
  const Call call = before(keys, moments_.key_wait(keys.reads()));
  inner_.wait_key(keys);
  after(call, keys);
}

KeySaver::Call KeySaver::before(const KeyBuffer& keys, Moment at) {
  const std::lock_guard<std::timed_mutex> hold(guard_);
  buffer_ = &keys;
  before_call(at, keys);
  return {at, keys.size(), keys.quitting()};
}

void KeySaver::after(const Call& call, const KeyBuffer& keys) {
  const std::lock_guard<std::timed_mutex> hold(guard_);
  after_call(call.size, call.quitting, keys);
}

bool KeyPlayer::typed(KeyBuffer& own, KeyBuffer& keys) {
  if (own.quitting()) {
    keys.request_quit();
  } else if (own.size() > 0) {
    for (int i = 0; i < own.size(); ++i) {
      const KeyBuffer::Entry entry = own.peek(i);
      if (entry.code == 0 && entry.scan != 0) {
        keys.push_extended(entry.scan);
      } else {
        keys.push_char(entry.code);
      }
    }
  } else {
    return false;
  }
  playing_ = false;
  return true;
}

void KeyPlayer::wait_until(Time deadline, KeyBuffer& keys) {
  if (!playing_) {
    inner_.wait_until(deadline, keys);
    return;
  }
  script_.reach(moments_.hold(), keys);
  // A quit ends a wait at once, as the window closed during it would have.
  if (keys.quitting()) return;
  KeyBuffer own;
  inner_.wait_until(deadline, own);
  typed(own, keys);
}

void KeyPlayer::poll(KeyBuffer& keys) {
  if (!playing_) {
    inner_.poll(keys);
    return;
  }
  const Moment at = moments_.kbhit();
  KeyBuffer own;
  inner_.poll(own);
  if (!typed(own, keys)) script_.reach(at, keys);
}

void KeyPlayer::wait_key(KeyBuffer& keys) {
  if (playing_) {
    const Moment at = moments_.key_wait(keys.reads());
    KeyBuffer own;
    inner_.poll(own);
    if (typed(own, keys) || script_.next(at, keys)) return;
    // The script is used up without a quit: the person takes it from here.
    playing_ = false;
  }
  inner_.wait_key(keys);
}

}  // namespace platform
