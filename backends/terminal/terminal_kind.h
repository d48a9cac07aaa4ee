// What kind of terminal the program runs in: what its terminfo entry says it can do,
// what the environment says, what it answered when asked, and the picture chosen from
// all of these.
#pragma once

#include <string>
#include <string_view>

#include "key_decoder.h"
#include "screen.h"

namespace platform::term {

// The questions asked at start, in one write: the kitty graphics query (a 1x1 image
// that is never shown), the sixel colour registers, the cell size in pixels (only when
// the pseudo-terminal does not tell it, CSI 16 t and CSI 14 t), and last the primary
// device attributes, which every terminal answers, so that their answer means "all
// answered". Where the kitty query would show (see `kitty_query_shows`) it is left out:
// tmux, GNU screen and their relatives answer or swallow the others silently.
std::string questions(bool ask_cell_size, bool ask_kitty);

// How long the answers may take in all.
inline constexpr Duration answer_wait = std::chrono::milliseconds(150);

// From the terminfo entry of TERM.
struct Terminfo {
  bool addresses_cursor = false;    // cup: the picture can be placed at all
  int colours = -1;                 // colors; -1 none
  bool erase_fills_colour = false;  // bce: erased cells take the background colour set
};

// Reads the entry of `term`; false, with a one-line reason, when there is none or it
// cannot place the cursor (a dumb terminal): such a terminal cannot show the picture.
bool read_terminfo(const char* term, Terminfo& info, std::string& reason);

// STICKWALK_TERMINAL: a mode forced for a terminal that answers wrongly.
enum class Forced : std::uint8_t { none, kitty, sixel, symbols, blocks };
inline constexpr const char* forced_variable = "STICKWALK_TERMINAL";
// Unset or empty is `none`; false, with a one-line reason, for a value not known.
bool parse_forced(const char* value, Forced& forced, std::string& reason);

// A terminal multiplexer between the program and the terminal. Each draws the screen
// itself and answers the device attributes itself, and takes an APC string (the kitty
// query's form) as a title, tmux for the pane and screen for its hard status line.
// `either` is TERM=screen* with neither variable set: both use that name, and over ssh
// the variables stay behind while TERM goes along.
enum class Multiplexer : std::uint8_t { none, tmux, screen, either };
// From TERM, TMUX and STY (any may be null).
Multiplexer find_multiplexer(const char* term, const char* tmux, const char* sty);

// Whether the kitty query would be shown rather than answered: by a multiplexer, as a
// title, or by the Linux console, whose payload comes out as text.
bool kitty_query_shows(const char* term, Multiplexer multiplexer);

struct Facts {
  Mode environment;  // what libchafa finds from TERM, COLORTERM and the like
  Terminfo terminfo;
  Multiplexer multiplexer = Multiplexer::none;
  Forced forced = Forced::none;
  bool answered = false;  // the device attributes came back in time
  Replies replies;
  bool cell_size_known = false;  // in pixels, from the pseudo-terminal or an answer
};

// The picture for these facts. Images only where the cell size in pixels is known: a
// guessed one makes images overflow their cells and scroll the screen. In a multiplexer
// images only where it says it shows sixels (tmux built with them does, in its device
// attributes): what the environment says there is the outer terminal's word, and kitty
// images do not pass through. No 24-bit colour in GNU screen, which drops it and reads
// its numbers as other attributes (2: faint).
Mode choose(const Facts& facts);

}  // namespace platform::term
