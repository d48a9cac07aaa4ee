#include "backends/page/web_device.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keymap.h"
#include "platform/keytable.h"
#include "session/indexed_png.h"
#include "session/key_link.h"

// The page's side of the device. The page itself (its script in the shell) listens
// through Module.stickwalkEvent(name, ...): "open", "failed", "present", "waiting",
// "resumed", "stdout", "fullscreen", "closed", "keys", "keystonow", "unplayable",
// "openable", "rows", "png", "ended"; it gives the keys to play in Module.stickwalkPlay
// and the picture's deflated rows in Module.stickwalkDeflated. The bodies are JavaScript, which
// clang-format would take for C++.
// clang-format off

EM_JS(int, sw_open, (), {
  const canvas = document.getElementById('screen');
  if (!canvas || !canvas.getContext) return 1;
  let ctx = null;
  try {
    ctx = canvas.getContext('2d', {alpha: false});
  } catch (e) {
    ctx = null;
  }
  if (!ctx) return 2;
  canvas.width = 640;
  canvas.height = 480;
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, 640, 480);
  Module.swCtx = ctx;
  Module.swImage = null;
  if (Module.stickwalkEvent) Module.stickwalkEvent('open');
  return 0;
});

EM_JS(void, sw_failed, (const char* reason), {
  if (Module.stickwalkEvent) Module.stickwalkEvent('failed', UTF8ToString(reason));
});

// The RGBA pixels live in the module's memory; the ImageData is a view onto them, so a
// present copies nothing on the way to the canvas. Memory never grows, but a view made
// before a growth would be empty, so it is made again if the buffer changed.
EM_JS(void, sw_put, (const std::uint32_t* pixels, int x, int y, int w, int h, int playing), {
  const size = 640 * 480 * 4;
  if (!Module.swImage || Module.swImage.data.buffer !== HEAPU8.buffer) {
    Module.swImage = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, size), 640, 480);
  }
  Module.swCtx.putImageData(Module.swImage, 0, 0, x, y, w, h);
  if (Module.stickwalkEvent) Module.stickwalkEvent('present', x, y, w, h, playing !== 0);
});

EM_JS(void, sw_closed, (), {
  Module.swWake = null;
  if (Module.stickwalkEvent) Module.stickwalkEvent('closed');
});

// The session's keys, as a keys file's text and as the part of a link after "#keys=".
EM_JS(void, sw_keys, (const char* text, int text_length, const char* link, int link_length), {
  if (Module.stickwalkEvent) {
    Module.stickwalkEvent('keys', UTF8ToString(text, text_length), UTF8ToString(link, link_length));
  }
});

// The session's keys ended where it is now, for the GIF.
EM_JS(void, sw_keys_to_now, (const char* text, int length), {
  if (Module.stickwalkEvent) Module.stickwalkEvent('keystonow', UTF8ToString(text, length));
});

// The keys the page was asked to play (Module.stickwalkPlay: the link in its address or
// a file the person opened, as bytes): their size, -1 when there are none, and a copy.
EM_JS(int, sw_play_size, (), {
  const play = Module.stickwalkPlay;
  return play && play.bytes ? play.bytes.length : -1;
});

EM_JS(int, sw_play_is_link, (), {
  return Module.stickwalkPlay.link ? 1 : 0;
});

EM_JS(void, sw_play_copy, (char* out), {
  HEAPU8.set(Module.stickwalkPlay.bytes, out);
});

EM_JS(void, sw_unplayable, (const char* reason), {
  if (Module.stickwalkEvent) Module.stickwalkEvent('unplayable', UTF8ToString(reason));
});

// A file the person opened can be played: its keys as a link's part, for the page to
// start again with.
EM_JS(void, sw_openable, (const char* link, int length), {
  if (Module.stickwalkEvent) Module.stickwalkEvent('openable', UTF8ToString(link, length));
});

// The frame on view as a PNG's rows, for the page to deflate (a copy: the program goes on).
EM_JS(void, sw_rows, (const std::uint8_t* rows, int size), {
  if (Module.stickwalkEvent) Module.stickwalkEvent('rows', HEAPU8.slice(rows, rows + size));
});

// The rows the page deflated (Module.stickwalkDeflated): their size, and a copy.
EM_JS(int, sw_deflated_size, (), {
  const bytes = Module.stickwalkDeflated;
  return bytes ? bytes.length : -1;
});

EM_JS(void, sw_deflated_copy, (char* out), {
  HEAPU8.set(Module.stickwalkDeflated, out);
});

EM_JS(void, sw_png, (const char* bytes, int size), {
  if (Module.stickwalkEvent) Module.stickwalkEvent('png', HEAPU8.slice(bytes, bytes + size));
});

EM_JS(void, sw_ended, (int status), {
  if (Module.stickwalkEvent) Module.stickwalkEvent('ended', status);
});

EM_JS(void, sw_stdout, (const char* text, int length), {
  if (Module.stickwalkEvent) Module.stickwalkEvent('stdout', UTF8ToString(text, length));
});

EM_JS(void, sw_toggle_fullscreen, (), {
  if (Module.stickwalkEvent) Module.stickwalkEvent('fullscreen');
});

// A timed wait: control goes back to the browser until the timer fires.
EM_ASYNC_JS(void, sw_sleep, (double ms), {
  await new Promise(function(resolve) { setTimeout(resolve, ms); });
});

// Waits, with control back to the browser, until sw_wake is called.
EM_ASYNC_JS(void, sw_wait_key, (int playing), {
  await new Promise(function(resolve) {
    Module.swWake = resolve;
    if (Module.stickwalkEvent) Module.stickwalkEvent('waiting', playing !== 0);
  });
  if (Module.stickwalkEvent) Module.stickwalkEvent('resumed');
});

// Called from an event handler while the program waits: it resumes once the handler
// has returned (the promise's reaction runs after the current task's script).
EM_JS(void, sw_wake, (), {
  const wake = Module.swWake;
  Module.swWake = null;
  if (wake) wake();
});
// clang-format on

namespace platform {

namespace {

constexpr int screen_w = Framebuffer::width;
constexpr int screen_h = Framebuffer::height;

// The pixels of the palette in the canvas's byte order (R, G, B, A in memory).
constexpr std::array<std::uint32_t, 16> canvas_colours() {
  std::array<std::uint32_t, 16> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Rgb c = palette[i];
    out[i] = 0xFF000000u | (std::uint32_t{c.b} << 16) | (std::uint32_t{c.g} << 8) | c.r;
  }
  return out;
}
constexpr std::array<std::uint32_t, 16> colours = canvas_colours();

// The character a KeyboardEvent.key names, or 0 when it names a key instead ("Enter",
// "Shift", "Dead").
char32_t single_char(const char* key) {
  std::string_view text(key);
  if (text.empty()) return 0;
  const char32_t ch = keymap::next_char(text);
  return text.empty() ? ch : 0;
}

WebDevice::Impl* active = nullptr;

// The bytes of Module.stickwalkPlay; false when there are none.
bool bytes_to_play(std::string& bytes, bool& link) {
  const int size = sw_play_size();
  if (size < 0) return false;
  link = sw_play_is_link() != 0;
  bytes.assign(static_cast<std::size_t>(size), '\0');
  sw_play_copy(bytes.data());
  return true;
}

}  // namespace

struct WebDevice::Impl {
  bool open = false;
  bool waiting = false;
  // The canvas's pixels; allocated once, at open.
  std::unique_ptr<std::array<std::uint32_t, screen_w * screen_h>> rgba;
  // The frame on view, as the program presented it (its own may be half drawn between
  // presents): what the page's picture shows. Allocated once, at open.
  std::unique_ptr<Framebuffer> shown;
  // The buffer of the wait in progress: the page's events come only while the program
  // waits, and each goes to the buffer that wait was given (a device above may give one
  // of its own, to tell the person's keys from others).
  KeyBuffer* target = nullptr;
  Session session;

  bool playing() const { return session.playing && session.playing(); }

  // A key into the buffer, and the waiting program woken.
  void push_char(std::uint8_t code) {
    (target != nullptr ? *target : keyboard()).push_char(code);
    wake();
  }
  void push_extended(std::uint8_t scan) {
    (target != nullptr ? *target : keyboard()).push_extended(scan);
    wake();
  }
  // The session's keys to the page, for Share and Save.
  void send_keys() const {
    if (!session.keys) return;
    const std::string text = session.keys();
    const std::string link = link_of_keys(text);
    sw_keys(text.data(), static_cast<int>(text.size()), link.data(), static_cast<int>(link.size()));
  }
  void send_keys_to_now() const {
    if (!session.keys_to_now) return;
    const std::string text = session.keys_to_now();
    sw_keys_to_now(text.data(), static_cast<int>(text.size()));
  }
  void wake() {
    if (waiting) sw_wake();
  }
  // The frame on view to the page, as a PNG's rows.
  void send_rows() const {
    if (!shown) return;
    std::vector<std::uint8_t> rows(png_rows_size);
    png_rows(*shown, rows.data());
    sw_rows(rows.data(), static_cast<int>(rows.size()));
  }

  static EM_BOOL on_key_down(int, const EmscriptenKeyboardEvent* e, void* self);
};

EM_BOOL WebDevice::Impl::on_key_down(int, const EmscriptenKeyboardEvent* e, void* self) {
  Impl& d = *static_cast<Impl*>(self);
  // The system's own shortcuts (the Command or Windows key) stay the browser's.
  if (!d.open || e->metaKey) return EM_FALSE;
  keymap::KeyEvent k;
  k.key = keytable::key_of_code(e->code);
  const char32_t ch = single_char(e->key);
  k.ch = ch;
  k.shift = e->shiftKey;
  k.ctrl = e->ctrlKey;
  k.alt = e->altKey;
  k.repeat = e->repeat;
  // The browser has already applied Num Lock (and Shift) to a keypad key: it names a
  // digit in digit mode and a cursor key otherwise. Described so that the table's rule
  // (digit mode when Num Lock differs from Shift) comes to the same.
  k.num_lock = (ch != 0) != k.shift;
  const keymap::Action action = keymap::on_key_down(k);
  using Kind = keymap::Action::Kind;
  switch (action.kind) {
    case Kind::character:
      d.push_char(action.code);
      return EM_TRUE;
    case Kind::extended:
      d.push_extended(action.code);
      return EM_TRUE;
    case Kind::fullscreen:
      sw_toggle_fullscreen();
      return EM_TRUE;
    case Kind::screenshot:  // the browser's own keys in a page
    case Kind::pause:
    case Kind::none:
      break;
  }
  // Ctrl with a key the table has no control code for, and keys that type nothing,
  // are left to the browser. AltGr reads as Ctrl+Alt and types.
  if (ch == 0 || (e->ctrlKey && !e->altKey)) return EM_FALSE;
  const std::uint8_t code = keymap::text_code(ch);
  if (code == 0) return EM_FALSE;
  d.push_char(code);
  return EM_TRUE;
}

WebDevice::WebDevice() : impl_(std::make_unique<Impl>()) {}

WebDevice::~WebDevice() {
  close();
}

bool WebDevice::open(std::string& reason) {
  Impl& d = *impl_;
  if (d.open) return true;
  switch (sw_open()) {
    case 0:
      break;
    case 1:
      reason = "this page has no canvas to draw on";
      sw_failed(reason.c_str());
      return false;
    default:
      reason = "this browser gives the page no 2D drawing context";
      sw_failed(reason.c_str());
      return false;
  }
  if (!d.rgba) d.rgba = std::make_unique<std::array<std::uint32_t, screen_w * screen_h>>();
  d.rgba->fill(colours[0]);
  if (!d.shown) d.shown = std::make_unique<Framebuffer>();
  d.shown->clear();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &d, EM_TRUE, &Impl::on_key_down);
  d.open = true;
  active = &d;
  return true;
}

void WebDevice::close() {
  Impl& d = *impl_;
  if (!d.open) return;
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, nullptr);
  d.open = false;
  if (active == &d) active = nullptr;
  sw_closed();
}

void WebDevice::present(const Framebuffer& frame, Rect changed) {
  Impl& d = *impl_;
  if (!d.open) return;
  const Rect area = intersected(changed, whole_screen);
  if (area.empty()) return;
  std::uint32_t* const out = d.rgba->data();
  for (int y = area.y; y < area.y + area.h; ++y) {
    std::uint32_t* row = out + y * screen_w;
    for (int x = area.x; x < area.x + area.w; ++x) {
      const std::uint8_t index = frame.at(x, y) & 0x0F;
      d.shown->at(x, y) = index;
      row[x] = colours[index];
    }
  }
  sw_put(out, area.x, area.y, area.w, area.h, d.playing() ? 1 : 0);
}

Time WebDevice::now() {
  // performance.now(), in milliseconds with a fraction.
  const double ms = emscripten_get_now();
  return Time{static_cast<Time::rep>(std::llround(ms * 1e6))};
}

void WebDevice::wait_until(Time deadline, KeyBuffer& keys) {
  if (!impl_->open) return;
  for (;;) {
    if (keys.quitting()) return;
    const Time left = deadline - now();
    if (left <= Time::zero()) return;
    impl_->target = &keys;
    // Timers take whole milliseconds, and the page's clock is coarsened, so a timer
    // set for exactly the time left can seem to fire a little early. Sleeping again
    // then would cost 4 ms, not the fraction: a chain of timers is held to at least
    // 4 ms a step. So the wait asks for a millisecond more than it needs. Holds are
    // deadlines one pose time apart, so that steady lateness leaves their length alone.
    sw_sleep(std::ceil(std::chrono::duration<double, std::milli>(left).count()) + 1);
    impl_->target = nullptr;
  }
}

void WebDevice::poll(KeyBuffer& /*keys*/) {
  // Keys go into the buffer as the page receives them; the program yields to the
  // browser at every hold, so there is nothing queued here to take.
}

void WebDevice::wait_key(KeyBuffer& keys) {
  Impl& d = *impl_;
  if (!d.open) {
    keys.request_quit();
    return;
  }
  while (!keys.ready() && d.open) {
    d.waiting = true;
    d.target = &keys;
    sw_wait_key(d.playing() ? 1 : 0);
    d.target = nullptr;
    d.waiting = false;
  }
}

void WebDevice::write_text(std::string_view text) {
  sw_stdout(text.data(), static_cast<int>(text.size()));
}

bool WebDevice::keys_to_play(std::vector<ScriptKey>& keys) {
  keys.clear();
  std::string bytes;
  bool link = false;
  if (!bytes_to_play(bytes, link)) return false;
  std::string problem;
  const bool good =
      link ? keys_of_link(bytes, keys, problem) : parse_keys_file(bytes, keys, problem);
  if (!good) sw_unplayable(problem.c_str());
  return good;
}

void WebDevice::follow(Session session) {
  impl_->session = std::move(session);
}

void WebDevice::ended(int status) {
  Impl& d = *impl_;
  d.send_keys();
  // The page can still make a picture of the last frame, which stays on view.
  d.send_rows();
  d.session = {};
  sw_ended(status);
}

}  // namespace platform

// The page's Share and Save: the session's keys so far, sent as a "keys" event.
extern "C" EMSCRIPTEN_KEEPALIVE void stickwalk_keys() {
  if (platform::active != nullptr) platform::active->send_keys();
}

// The page's GIF: the session's keys ended where it is now, as a "keystonow" event.
extern "C" EMSCRIPTEN_KEEPALIVE void stickwalk_keys_to_now() {
  if (platform::active != nullptr) platform::active->send_keys_to_now();
}

// The page's buttons: a press is the same as typing the key's character.
extern "C" EMSCRIPTEN_KEEPALIVE void stickwalk_press(int code) {
  using platform::active;
  if (active == nullptr || !active->open || code <= 0 || code > 255) return;
  active->push_char(static_cast<std::uint8_t>(code));
}

// The page's Open: the file in Module.stickwalkPlay checked by the parser that will play
// it, as an "openable" or an "unplayable" event. 1 when it can be played.
extern "C" EMSCRIPTEN_KEEPALIVE int stickwalk_open() {
  std::string bytes;
  bool link = false;
  if (!platform::bytes_to_play(bytes, link)) return 0;
  std::vector<platform::ScriptKey> keys;
  std::string problem;
  if (!platform::parse_keys_file(bytes, keys, problem)) {
    sw_unplayable(problem.c_str());
    return 0;
  }
  const std::string out = platform::link_of_keys(bytes);
  sw_openable(out.data(), static_cast<int>(out.size()));
  return 1;
}

// The page's Picture: the frame on view, as a "rows" event for the page to deflate. 0
// when the program does not run (at its end it sent its last frame's rows).
extern "C" EMSCRIPTEN_KEEPALIVE int stickwalk_picture() {
  using platform::active;
  if (active == nullptr || !active->open) return 0;
  active->send_rows();
  return 1;
}

// The rows in Module.stickwalkDeflated, deflated in the zlib format, as a PNG: a "png"
// event. Needs no device, so it also works after the program ended.
extern "C" EMSCRIPTEN_KEEPALIVE int stickwalk_png() {
  const int size = sw_deflated_size();
  if (size < 0) return 0;
  std::string deflated(static_cast<std::size_t>(size), '\0');
  sw_deflated_copy(deflated.data());
  const std::string png = platform::indexed_png(deflated);
  sw_png(png.data(), static_cast<int>(png.size()));
  return 1;
}
