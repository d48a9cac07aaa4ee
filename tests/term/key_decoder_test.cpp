/*
 * Feeds byte strings to a KeyDecoder and compares the codes that reach a KeyBuffer, and the
 * terminal answers kept in replies(), with what is expected. Time is passed in by hand, counted
 * from Time{}, so no test sleeps. Tables of plain cases go through decode(), which feeds, expires
 * and drains in that order. Tests about waiting, split reads or answers drive the decoder
 * themselves, to look at pending(), deadline() or replies() between those steps.
 */
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::term {
namespace {

using namespace std::chrono_literals;

std::vector<int> drain(KeyBuffer& keys) {
  // One key may fill two entries: an arrow up comes out as 0 and then 72.
  std::vector<int> out;
  while (keys.ready() && !keys.quitting()) out.push_back(keys.take());
  return out;
}

// Feeds the bytes in one read and lets the Esc wait run out, as a terminal that sends
// nothing more would.
std::vector<int> decode(const std::string& bytes) {
  KeyDecoder d;
  KeyBuffer keys;
  d.feed(bytes, Time{}, keys);
  // The feed was at Time{}, so this is the deadline itself, the earliest moment at which a held
  // Esc is given up as a key.
  d.expire(Time{} + KeyDecoder::sequence_wait, keys);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return no value and won't compile in
  // a function that returns a vector.
  EXPECT_FALSE(d.pending());
  return drain(keys);
}

struct Case {
  const char* name;
  // A hex escape swallows every hex digit after it, so Esc followed by a digit or a letter from a
  // to f needs the literal split in two.
  std::string bytes;
  std::vector<int> codes;
};

TEST(KeyDecoder, TerminalSequencesGiveThePcCodes) {
  const std::vector<Case> cases = {
      {"letters and digits", "wT5", {'w', 'T', '5'}},
      {"Enter and Tab", "\r\t", {13, 9}},
      {"Backspace as DEL and as BS", "\x7f\x08", {8, 8}},
      {"Ctrl+C and Ctrl+\\ typed as bytes", "\x03\x1c", {3, 28}},
      {"arrows, normal mode", "\x1b[A\x1b[B\x1b[D\x1b[C", {0, 72, 0, 80, 0, 75, 0, 77}},
      {"arrows, application mode", "\x1bOA\x1bOB\x1bOD\x1bOC", {0, 72, 0, 80, 0, 75, 0, 77}},
      {"an arrow with a modifier", "\x1b[1;5A", {0, 72}},
      {"Home and End, three ways",
       "\x1b[H\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {0, 71, 0, 79, 0, 71, 0, 79, 0, 71, 0, 79}},
      {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0, 82, 0, 83, 0, 73, 0, 81}},
      {"F1-F4, xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
      {"F1-F5, VT220",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
      {"F6-F12",
       "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {0, 64, 0, 65, 0, 66, 0, 67, 0, 68, 0, 133, 0, 134}},
      {"F1-F5, Linux console", "\x1b[[A\x1b[[E", {0, 59, 0, 63}},
      {"Shift+Tab", "\x1b[Z", {0, 15}},
      {"a key the PC had no code for gives nothing", "\x1b[29~w\x1b[200~", {'w'}},
      {"Esc alone", "\x1b", {27}},
      {"Esc twice", "\x1b\x1b", {27, 27}},
      {"Esc then a letter (Alt+x)", "\x1bx", {27, 'x'}},
      {"Esc then [ and nothing more", "\x1b[", {27, '['}},
      {"UTF-8 text as code page 437", "\xc3\xa9\xc3\x84", {130, 142}},
      {"a character code page 437 lacks", "\xe2\x82\xac", {254}},
      {"a broken UTF-8 character", "\xc3w", {254, 'w'}},
  };
  // Each case gets a new decoder and buffer from decode(), so a sequence left unfinished can't
  // spill into the next one.
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.codes) << c.name;
}

TEST(KeyDecoder, ASequenceSplitAcrossReadsIsOneKey) {
  KeyDecoder d;
  KeyBuffer keys;
  const std::string seq = "\x1b[15~";
  for (std::size_t i = 0; i < seq.size(); ++i) {
    d.feed(seq.substr(i, 1), Time{} + std::chrono::milliseconds(i), keys);
    // The sequence has five bytes, so the decoder must be waiting after i = 0 to 3 and done at i =
    // 4, the '~'.
    EXPECT_EQ(d.pending(), i + 1 < seq.size()) << i;
    // Each new byte extends the wait for the rest.
    if (d.pending()) {
      EXPECT_EQ(d.deadline(), Time{} + std::chrono::milliseconds(i) + KeyDecoder::sequence_wait);
    }
  }
  // expire() was never called, so F5 came from the final byte and not from the wait running out.
  EXPECT_EQ(drain(keys), (std::vector<int>{0, 63}));
}

TEST(KeyDecoder, ALoneEscWaitsForItsDeadline) {
  KeyDecoder d;
  KeyBuffer keys;
  d.feed("\x1b", Time{}, keys);
  // One millisecond early must change nothing; the call below, exactly at the deadline, must
  // release the Esc.
  d.expire(Time{} + KeyDecoder::sequence_wait - 1ms, keys);
  EXPECT_TRUE(d.pending());
  EXPECT_FALSE(keys.ready());
  d.expire(Time{} + KeyDecoder::sequence_wait, keys);
  EXPECT_EQ(drain(keys), (std::vector<int>{27}));
}

TEST(KeyDecoder, ASequenceTooLongForAnyKeyIsDroppedWhole) {
  // The 1000 digits and their '~' must vanish together: giving up partway would let the remaining
  // digits through as typed keys.
  EXPECT_EQ(decode("\x1b[" + std::string(1000, '1') + "~j"), (std::vector<int>{'j'}));
  // The 'A' here ends the overlong sequence and is neither a letter nor an arrow; the arrow down
  // after the j shows that decoding has recovered.
  EXPECT_EQ(decode("\x1b[" + std::string(80, ';') + "Aj\x1b[B"), (std::vector<int>{'j', 0, 80}));
}

// The terminal's answers to the start-up questions come in between keys, whole or a
// byte at a time, and are never taken for keys.
TEST(KeyDecoder, TheTerminalsAnswersAreTakenApartAndTheKeysAroundThemKept) {
  struct Answer {
    const char* name;
    std::string bytes;
    // A plain Replies{} means the answer is swallowed without being recorded.
    Replies replies;
  };
  // Starts from a default Replies, so a case names just the fields its answer changes and the rest
  // are checked to be untouched.
  const auto with = [](auto set) {
    Replies r;
    set(r);
    return r;
  };
  const std::vector<Answer> answers = {
      {"attributes with sixels (xterm -ti vt340, longer than any key's sequence)",
       "\x1b[?63;1;2;3;4;6;9;15;16;22;28;29c",
       with([](Replies& r) { r.attributes = r.sixels = true; })},
      {"attributes without sixels", "\x1b[?62;22c", with([](Replies& r) { r.attributes = true; })},
      {"a VT132's class 4 is no sixel", "\x1b[?4;2c",
       with([](Replies& r) { r.attributes = true; })},
      {"secondary attributes", "\x1b[>1;3800;0c", Replies{}},
      {"kitty graphics OK, ended by ST", "\x1b_Gi=31;OK\x1b\\",
       with([](Replies& r) { r.kitty = true; })},
      {"kitty graphics OK, ended by BEL", "\x1b_Gi=31,p=2;OK\x07",
       with([](Replies& r) { r.kitty = true; })},
      {"kitty graphics refused",
       "\x1b_Gi=31;ENOTSUPPORTED:the terminal has no graphics at all here\x1b\\", Replies{}},
      {"another image's answer", "\x1b_Gi=3;OK\x1b\\", Replies{}},
      {"cell size", "\x1b[6;20;10t", with([](Replies& r) {
         // The answer gives height before width: 6;20;10 is a cell 10 wide and 20 high.
         r.cell_w = 10;
         r.cell_h = 20;
       })},
      {"text area size", "\x1b[4;480;800t", with([](Replies& r) {
         r.window_w = 800;
         r.window_h = 480;
       })},
      {"sixel colour registers", "\x1b[?1;0;256S",
       with([](Replies& r) { r.colour_registers = 256; })},
      {"sixel colour registers refused", "\x1b[?1;3;0S", Replies{}},
      {"a long OSC answer", "\x1b]11;rgb:" + std::string(200, 'f') + "\x1b\\", Replies{}},
      {"a DCS answer", "\x1bP1$r0m\x1b\\", Replies{}},
  };
  // Compares field by field, so a field added to Replies goes unchecked until it is added here.
  const auto same = [](const Replies& a, const Replies& b) {
    return a.attributes == b.attributes && a.sixels == b.sixels && a.kitty == b.kitty &&
           a.cell_w == b.cell_w && a.cell_h == b.cell_h && a.window_w == b.window_w &&
           a.window_h == b.window_h && a.colour_registers == b.colour_registers;
  };
  for (const Answer& a : answers) {
    // The keys end in the same letters as some answers: S also closes the colour register answer
    // and t the size answers, so the decoder must tell them apart by what comes before.
    const std::string bytes = "w" + a.bytes + "\x1b[1;5St";  // F4 with Ctrl on either side
    for (const bool bytewise : {false, true}) {
      KeyDecoder d;
      KeyBuffer keys;
      if (bytewise) {
        for (const char c : bytes) d.feed(std::string(1, c), Time{}, keys);
      } else {
        d.feed(bytes, Time{}, keys);
      }
      // Nothing has expired here either, so each answer must have been closed by its own last
      // byte.
      EXPECT_FALSE(d.pending()) << a.name;
      EXPECT_EQ(drain(keys), (std::vector<int>{'w', 0, 62, 't'})) << a.name;
      EXPECT_TRUE(same(d.replies(), a.replies)) << a.name << (bytewise ? ", byte by byte" : "");
    }
  }
}

// What only looks like the start of an answer is the keys typed.
TEST(KeyDecoder, AnUnendedStringIsEscAndTheKeysTypedAfterIt) {
  // Alt+_ and Alt+P, with nothing after them.
  EXPECT_EQ(decode("\x1b_"), (std::vector<int>{27, '_'}));
  // Esc P also opens a DCS answer, so these bytes are held until the wait runs out and then come
  // back as three keys.
  EXPECT_EQ(decode("\x1bPw"), (std::vector<int>{27, 'P', 'w'}));
  // A string cut short by a sequence: the sequence is still a key.
  EXPECT_EQ(decode("\x1b_Gi=31\x1b[A"), (std::vector<int>{0, 72}));
  KeyDecoder d;
  KeyBuffer keys;
  // Fed without expire(), to show that an unended string is held under the same deadline as a lone
  // Esc.
  d.feed("\x1b]11;rgb", Time{}, keys);
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.deadline(), Time{} + KeyDecoder::sequence_wait);
}

}  // namespace
}  // namespace platform::term
