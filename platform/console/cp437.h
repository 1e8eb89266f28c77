// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Code page 437, the character set of the PC's text screen and of every
// text bbsconfig reads or writes.

#include <cstdint>
#include <optional>
#include <string>

namespace cp437 {

// The Unicode code point of the glyph the PC shows for a byte; codes 0 to
// 31 and 127 are the VGA's pictures (smileys, card suits, arrows), never
// control characters. Byte 0 shows as a blank, as it did on the PC.
char32_t ToUnicode(uint8_t byte);

// The byte whose glyph is this code point, for printable ASCII and the
// upper half (128 to 255); nothing for characters the code page lacks.
std::optional<uint8_t> FromUnicode(char32_t code_point);

// A printable ASCII stand-in for a byte, for terminals that are not UTF-8:
// letters lose their accents, box lines become + - |, the rest '?'.
char ToAscii(uint8_t byte);

// UTF-8 of the glyph of every byte, for showing texts in tests and logs.
std::string ToUtf8(const std::string& bytes);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace cp437
