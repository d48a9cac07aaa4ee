#include "terminal_kind.h"

// Before terminfo, whose capability macros would rename what it declares.
#include "platform/printable.h"

#include <term.h>
#undef columns  // terminfo's macros for its capabilities
#undef lines

namespace platform::term {

std::string questions(bool ask_cell_size, bool ask_kitty) {
  std::string q;
  if (ask_kitty) {
    // A one-pixel RGB image sent directly, only to be checked (a=q): the terminal
    // answers with its id, OK or an error, and stores nothing.
    q += "\x1b_Gi=" + std::to_string(kitty_query_id) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  }
  q += "\x1b[?1;1S";  // XTSMGRAPHICS: read the number of colour registers
  if (ask_cell_size) q += "\x1b[16t\x1b[14t";
  q += "\x1b[c";
  return q;
}

bool read_terminfo(const char* term, Terminfo& info, std::string& reason) {
  info = Terminfo{};
  if (term == nullptr || *term == '\0') {
    reason = "TERM is not set, so the terminal's kind is not known";
    return false;
  }
  int error = 0;
  // The entry is read and let go again; the descriptor is only for its size, which is
  // read elsewhere.
  if (setupterm(term, -1, &error) != 0) {
    reason = "the terminal type '" + printable(term) + "' is not known to terminfo";
    return false;
  }
  const char* cup = tigetstr("cup");
  info.addresses_cursor = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  const int colors = tigetnum("colors");
  info.colours = colors > 0 ? colors : -1;
  info.erase_fills_colour = tigetflag("bce") > 0;
  del_curterm(cur_term);
  if (!info.addresses_cursor) {
    reason = "the terminal type '" + printable(term) +
             "' cannot place the cursor, which the picture needs";
    return false;
  }
  return true;
}

bool parse_forced(const char* value, Forced& forced, std::string& reason) {
  forced = Forced::none;
  if (value == nullptr || *value == '\0') return true;
  const std::string_view v(value);
  if (v == "kitty") {
    forced = Forced::kitty;
  } else if (v == "sixel") {
    forced = Forced::sixel;
  } else if (v == "symbols") {
    forced = Forced::symbols;
  } else if (v == "blocks") {
    forced = Forced::blocks;
  } else {
    reason = std::string(forced_variable) + "='" + printable(value) +
             "' is not one of kitty, sixel, symbols, blocks";
    return false;
  }
  return true;
}

namespace {

bool set(const char* v) {
  return v != nullptr && *v != '\0';
}

bool starts_with(const char* s, std::string_view prefix) {
  return s != nullptr && std::string_view(s).starts_with(prefix);
}

}  // namespace

Multiplexer find_multiplexer(const char* term, const char* tmux, const char* sty) {
  // Both set: one runs inside the other, and the innermost set TERM.
  if (set(tmux) && set(sty))
    return starts_with(term, "tmux") ? Multiplexer::tmux : Multiplexer::either;
  if (set(tmux) || starts_with(term, "tmux")) return Multiplexer::tmux;
  if (set(sty)) return Multiplexer::screen;
  if (starts_with(term, "screen")) return Multiplexer::either;
  return Multiplexer::none;
}

bool kitty_query_shows(const char* term, Multiplexer multiplexer) {
  return multiplexer != Multiplexer::none || starts_with(term, "linux");
}

Mode choose(const Facts& facts) {
  Mode mode = facts.environment;
  mode.erase_fills_colour = facts.terminfo.erase_fills_colour;
  const bool multiplexed = facts.multiplexer != Multiplexer::none;
  // Colours as terminfo counts them; true colour where the environment says so, but
  // not through screen (tmux turns it into what the terminal outside has).
  if (facts.terminfo.colours < 8) {
    mode.colours = Colours::none;
  } else if (facts.environment.colours == Colours::direct &&
             (facts.multiplexer == Multiplexer::none || facts.multiplexer == Multiplexer::tmux)) {
    mode.colours = Colours::direct;
  } else if (facts.terminfo.colours >= 256) {
    mode.colours = Colours::indexed_256;
  } else {
    mode.colours = Colours::indexed_16;
  }

  switch (facts.forced) {
    case Forced::kitty:
      mode.pixels = Pixels::kitty;
      break;
    case Forced::sixel:
      mode.pixels = Pixels::sixels;
      break;
    case Forced::symbols:
      mode.pixels = Pixels::symbols;
      mode.braille = true;
      break;
    case Forced::blocks:
      mode.pixels = Pixels::symbols;
      mode.braille = false;
      break;
    case Forced::none:
      // The terminal's own word before the environment's guess.
      if (multiplexed) {
        mode.pixels = facts.answered && facts.replies.sixels ? Pixels::sixels : Pixels::symbols;
      } else if (facts.answered) {
        mode.pixels = facts.replies.kitty    ? Pixels::kitty
                      : facts.replies.sixels ? Pixels::sixels
                                             : Pixels::symbols;
      }
      break;
  }
  if (!facts.cell_size_known) mode.pixels = Pixels::symbols;
  return mode;
}

}  // namespace platform::term
