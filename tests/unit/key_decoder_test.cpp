// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "key_decoder.h"

#include <gtest/gtest.h>

#include "key_codes.h"
#include "case_name.h"

namespace {

using Kind = KeyEvent::Kind;

constexpr auto Char = KeyEvent::Character;
constexpr auto Ext = KeyEvent::Extended;

// Bytes arriving at one moment; a case is a list of these.
struct Burst {
  int64_t at_ms;
  // A std::string built from a literal stops at the first NUL, so the NUL row passes the length 3
  // to keep its middle byte.
  std::string bytes;
};

// One row of the table. The initialisers are positional, so a row that sets utf8_where_valid must
// also spell out utf8 before it, as the C locale rows do with false, true.
struct DecodeCase {
  const char* name;
  std::vector<Burst> input;
  std::vector<KeyEvent> expected;
  bool utf8 = true;
  // As in the C locale: UTF-8 where the bytes are that, else Latin-1.
  bool utf8_where_valid = false;
  // GoogleTest finds this by argument-dependent lookup and prints the name for a failing row.
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

// Each case gets a fresh decoder, so no half-read sequence carries over into the next. With {0,
// Esc} and {60, "[A"}, the tick at 60 settles the Esc as 27 before the bracket is fed, so the
// result is 27, '[' and 'A' and not a cursor key.
std::vector<KeyEvent> Decode(const DecodeCase& c) {
  KeyDecoder decoder(c.utf8);
  // With utf8 false and this true, c3 ab gives the single character 137, while e9 followed by t
  // cannot be UTF-8 and gives 130, then t.
  decoder.SetUtf8WhereValid(c.utf8_where_valid);
  std::vector<KeyEvent> out;
  for (const Burst& burst : c.input) {
    // The clock moves before the bytes go in, so a wait that has run out ends first. A burst with
    // no bytes, like {49, ""}, only moves the clock.
    decoder.Tick(burst.at_ms, out);
    // Where char is signed, \xc3 is -61; the cast gives the byte value 195.
    for (char byte : burst.bytes) decoder.Feed(static_cast<uint8_t>(byte), burst.at_ms, out);
  }
  // Long after the last byte, whatever still waits is settled.
  decoder.Tick(1'000'000, out);
  return out;
}

// A hex escape takes in every hex digit after it, so literals are split where such a letter or
// digit follows, as in "\x1b" "E". In the X10 row the three bytes after M belong to the report,
// which leaves 'a' as the first key.
const DecodeCase kCases[] = {
    {"cursor keys", {{0, "\x1b[A\x1b[B\x1b[C\x1b[D"}},
     {Ext(key::kUp), Ext(key::kDown), Ext(key::kRight), Ext(key::kLeft)}},
    {"application cursor keys", {{0, "\x1bOA\x1bOD"}}, {Ext(key::kUp), Ext(key::kLeft)}},
    {"editing keys", {{0, "\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}},
     {Ext(key::kInsert), Ext(key::kDelete), Ext(key::kPageUp), Ext(key::kPageDown)}},
    {"home and end, every spelling", {{0, "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}},
     {Ext(key::kHome), Ext(key::kEnd), Ext(key::kHome), Ext(key::kEnd), Ext(key::kHome),
      Ext(key::kEnd), Ext(key::kHome), Ext(key::kEnd)}},
    {"function keys", {{0, "\x1bOP\x1bOS\x1b[15~\x1b[17~\x1b[21~\x1b[[A\x1b[[E"}},
     {Ext(59), Ext(62), Ext(63), Ext(64), Ext(68), Ext(59), Ext(63)}},
    {"modifiers do not change the key", {{0, "\x1b[1;5A\x1b[3;2~"}},
     {Ext(key::kUp), Ext(key::kDelete)}},
    {"lone Esc after the wait", {{0, "\x1b"}, {49, ""}, {50, "x"}}, {Char(27), Char('x')}},
    {"Esc then a late bracket is Esc and a bracket", {{0, "\x1b"}, {60, "[A"}},
     {Char(27), Char('['), Char('A')}},
    {"Esc twice, then a cursor key", {{0, "\x1b\x1b\x1b[A"}}, {Char(27), Char(27), Ext(key::kUp)}},
    {"Alt and a letter is 0 and the PC's Alt scan code", {{0, "\x1bq\x1b" "E\x1bx\x1bM"}},
     {Ext(16), Ext(18), Ext(45), Ext(50)}},
    {"Alt and a letter within the Esc wait", {{0, "\x1b"}, {49, "q"}}, {Ext(16)}},
    {"Alt and a digit, shifted or not", {{0, "\x1b" "1\x1b" "0\x1b=\x1b!\x1b-"}},
     {Ext(120), Ext(129), Ext(131), Ext(120), Ext(130)}},
    {"Alt and other keys give no key, Alt and space a space", {{0, "\x1b;\x1b/\x1b \x1b~"}},
     {Char(' ')}},
    {"Alt and a capital O alone", {{0, "\x1bO"}}, {Ext(24)}},
    {"Esc before Enter and Esc twice stay keys", {{0, "\x1b\r\x1b\x1b"}},
     {Char(27), Char(13), Char(27), Char(27)}},
    {"an unfinished CSI is dropped", {{0, "\x1b[1"}, {100, "q"}}, {Char('q')}},
    {"a CSI of any length is read to its end", {{0, "\x1b[" + std::string(40, '1') + "Az"}},
     {Char('z')}},
    {"mouse reports: X10, SGR, urxvt", {{0, "\x1b[M !!a\x1b[M\xff\xff\xff"
                                             "b\x1b[<0;10;5M\x1b[<0;10;5mc\x1b[32;10;5Md"}},
     {Char('a'), Char('b'), Char('c'), Char('d')}},
    {"paste brackets and reports are no keys", {{0, "\x1b[200~a\x1b[201~\x1b[?1;2c"}}, {Char('a')}},
    {"keypad in application mode", {{0, "\x1bOm\x1bOk\x1bOq\x1bOM"}},
     {Char('-'), Char('+'), Char('1'), Char(13)}},
    {"backspace, enter, line ends", {{0, "\x7f\x08\r\n\n\r"}},
     {Char(8), Char(8), Char(13), Char(13), Char(13)}},
    {"Ctrl-C, Ctrl-Z, Ctrl-A", {{0, "\x03\x1a\x01"}},
     {{Kind::kBreak, 0}, {Kind::kSuspend, 0}, Char(1)}},
    {"NUL is dropped", {{0, std::string("a\0b", 3)}}, {Char('a'), Char('b')}},
    {"UTF-8 to code page 437", {{0, "\xc3\xa9\xc3\xb6\xc3\x87\xe2\x88\x9a"}},
     {Char(130), Char(148), Char(128), Char(251)}},
    {"characters outside the code page are ignored", {{0, "\xe2\x82\xac\xf0\x9f\x98\x80z"}},
     {Char('z')}},
    {"broken UTF-8 is dropped", {{0, "\xc3z\xff\x80\xc0\xafy"}}, {Char('z'), Char('y')}},
    {"a UTF-8 character split across reads", {{0, "\xc3"}, {200, "\xa9"}}, {Char(130)}},
    {"Latin-1 terminal", {{0, "\xe9\xf6"}}, {Char(130), Char(148)}, false},
    // In the C locale ë typed in a UTF-8 terminal is ë (137), not the
    // Latin-1 reading of its second byte, « (174).
    {"C locale: a UTF-8 terminal", {{0, "Zo\xc3\xab\xe2\x88\x9a"}}, {Char('Z'), Char('o'), Char(137), Char(251)},
     false, true},
    {"C locale: a Latin-1 terminal", {{0, "\xe9t\xf6\xe9"}, {100, "\xab"}},
     {Char(130), Char('t'), Char(148), Char(130), Char(174)}, false, true},
    {"C locale: a character split within the Esc wait", {{0, "\xc3"}, {49, "\xa9"}}, {Char(130)}, false, true},
    {"C locale: UTF-8 then a lead byte cut off by an Esc", {{0, "\xc3\xa9\xe9\x1b[A"}},
     {Char(130), Char(130), Ext(key::kUp)}, false, true},
};

class KeyDecoderCases : public testing::TestWithParam<DecodeCase> {};

// Whole lists are compared, so an extra, missing or misplaced event fails the row.
TEST_P(KeyDecoderCases, Decodes) { EXPECT_EQ(Decode(GetParam()), GetParam().expected); }

// Each row becomes a test of its own. GoogleTest needs their names to be unique, so no two rows
// may yield the same one.
INSTANTIATE_TEST_SUITE_P(Table, KeyDecoderCases, testing::ValuesIn(kCases),
                         CaseName<DecodeCase>);

// Checks both sides of the limit: nothing at 1049, the Esc at 1050.
TEST(KeyDecoder, EscWaitsExactlyFiftyMilliseconds) {
  KeyDecoder decoder;
  std::vector<KeyEvent> out;
  // Starting at 1000 and not at 0 shows that the wait counts from the byte's own time.
  decoder.Feed(27, 1000, out);
  ASSERT_EQ(decoder.Deadline(), 1050);
  decoder.Tick(1049, out);
  EXPECT_TRUE(out.empty());
  decoder.Tick(1050, out);
  EXPECT_EQ(out, std::vector<KeyEvent>{Char(27)});
  // With the Esc handed out nothing waits any more, so the deadline must be empty again.
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

}  // namespace
