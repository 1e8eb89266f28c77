// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The 8 x 8 bitmap font of the graphics kernel, read from a Linux console
// font (PSF1 or PSF2, gzip-compressed or not) and indexed by code page 437
// byte through the font's own Unicode table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class ConsoleFont {
 public:
  static constexpr int kWidth_px = 8;
  static constexpr int kHeight_px = 8;
  // Rows of one character, top first; bit 7 is the leftmost dot.
  using Glyph = std::array<uint8_t, kHeight_px>;

  // Nothing when the file is missing, unreadable, or not an 8 x 8 font.
  static std::optional<ConsoleFont> Load(const std::string& path);
  // From the font file's bytes, already decompressed.
  static std::optional<ConsoleFont> FromBytes(const std::string& bytes);

  const Glyph& ForByte(uint8_t cp437_byte) const { return glyphs_[cp437_byte]; }

 private:
  std::array<Glyph, 256> glyphs_{};
};
