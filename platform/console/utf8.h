// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The one UTF-8 decoder of both programs: keys as they arrive, a font's
// table, a user's text being escaped. Only well-formed UTF-8 passes:
// no overlong forms, no surrogates, nothing past U+10FFFF, as RFC 3629
// asks, so that no byte sequence can hide a control code or a slash.

#include <cstddef>
#include <cstdint>
#include <string_view>

class Utf8Decoder {
 public:
  enum class Step : uint8_t {
    kMore,        // the byte was taken; the character goes on
    kCharacter,   // the byte ended a character: code_point() holds it
    kMalformed,   // the byte cannot be part of any character: dropped
    kCutOff,      // a character begun before was cut off by this byte,
                  // which was not taken: feed it again
  };

  // Takes one byte. ASCII bytes are characters of their own.
  Step Feed(uint8_t byte);
  char32_t code_point() const { return code_point_; }
  // A character has begun and not ended.
  bool InCharacter() const { return left_ > 0; }
  void Reset() { left_ = 0; }

 private:
  char32_t code_point_ = 0;
  int left_ = 0;
  // The range the next continuation byte must be in; it is narrower than
  // 80 to BF only right after a lead byte, where it rules out the forms
  // that are overlong, surrogates or too high.
  uint8_t low_ = 0x80;
  uint8_t high_ = 0xBF;
};

struct Utf8Character {
  char32_t code_point = 0;
  // The bytes it took; 0 when text does not start with a whole,
  // well-formed character.
  size_t length = 0;
};

// The character text starts with.
Utf8Character DecodeUtf8(std::string_view text);
