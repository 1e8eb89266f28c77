// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "escaped_text.h"
#include "key_decoder.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  // The code point of the whole bytes, or none when they are no single
  // well-formed character.
  std::optional<char32_t> code_point;
  friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
};

// RFC 3629's edges: the shortest form only, no surrogates, nothing past
// U+10FFFF, and no lead byte that can only start those.
const Utf8Case kUtf8Cases[] = {
    {"ASCII", "A", U'A'},
    {"two bytes, lowest", "\xC2\x80", 0x80},
    {"three bytes, lowest", "\xE0\xA0\x80", 0x800},
    {"four bytes, lowest", "\xF0\x90\x80\x80", 0x10000},
    {"the highest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF},
    {"a sextant", "\xF0\x9F\xAC\x80", 0x1FB00},
    {"overlong slash in two bytes", "\xC0\xAF", std::nullopt},
    {"overlong NUL in two bytes", "\xC0\x80", std::nullopt},
    {"overlong in three bytes", "\xE0\x80\xAF", std::nullopt},
    {"overlong in four bytes", "\xF0\x80\x80\xAF", std::nullopt},
    {"a surrogate", "\xED\xA0\x80", std::nullopt},
    {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
    {"a lead that only starts too high forms", "\xF5\x80\x80\x80", std::nullopt},
    {"a lone continuation byte", "\x80", std::nullopt},
    {"cut off", "\xE2\x82", std::nullopt},
};

class Utf8Test : public testing::TestWithParam<Utf8Case> {};

// Every user of UTF-8 reads it through the one decoder: whole text, keys
// as they arrive, and the escaping of a user's text agree on each case.
TEST_P(Utf8Test, EveryReaderAgrees) {
  const Utf8Case& c = GetParam();
  const Utf8Character whole = DecodeUtf8(c.bytes);
  if (c.code_point) {
    EXPECT_EQ(whole.length, c.bytes.size());
    EXPECT_EQ(whole.code_point, *c.code_point);
  } else {
    EXPECT_NE(whole.length, c.bytes.size());
  }

  // Keys: a character the code page has arrives as its key, a broken one
  // as nothing at all (the letter after it still arrives).
  KeyDecoder decoder(true);
  std::vector<KeyEvent> keys;
  for (char byte : c.bytes + "z") decoder.Feed(static_cast<uint8_t>(byte), 0, keys);
  if (!c.code_point) {
    EXPECT_EQ(keys, std::vector<KeyEvent>{KeyEvent::Character('z')});
  }

  // Escaped text shows broken bytes as escapes, never as they are.
  const std::string shown = EscapedForTerminal(c.bytes);
  if (!c.code_point) {
    EXPECT_NE(shown.find("\\x"), std::string::npos) << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(Utf8, Utf8Test, testing::ValuesIn(kUtf8Cases), CaseName<Utf8Case>);

TEST(Utf8DecoderTest, ACutOffCharacterGivesItsByteBack) {
  Utf8Decoder decoder;
  EXPECT_EQ(decoder.Feed(0xE2), Utf8Decoder::Step::kMore);
  EXPECT_EQ(decoder.Feed('A'), Utf8Decoder::Step::kCutOff);
  EXPECT_FALSE(decoder.InCharacter());
  EXPECT_EQ(decoder.Feed('A'), Utf8Decoder::Step::kCharacter);
  EXPECT_EQ(decoder.code_point(), U'A');
}

}  // namespace
