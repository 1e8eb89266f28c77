// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "console_font.h"

#include <algorithm>
#include <map>
#include <vector>

#include "cp437.h"
#include "utf8.h"

namespace {

constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf1Mode512 = 0x01;
constexpr uint8_t kPsf1ModeHasTable = 0x02;
constexpr uint16_t kPsf1Separator = 0xFFFF;
constexpr uint16_t kPsf1StartSequence = 0xFFFE;
constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t kPsf2HasTable = 0x01;
constexpr size_t kMaxPsf2Glyphs = 65536;

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Decodes one UTF-8 character of a PSF2 table; advances at past it, or
// past one byte when it is broken.
std::optional<char32_t> NextUtf8(const std::string& b, size_t& at) {
  const Utf8Character character = DecodeUtf8(std::string_view(b).substr(at));
  at += std::max<size_t>(character.length, 1);
  if (character.length == 0) return std::nullopt;
  return character.code_point;
}

// Where the glyphs lie in a font file and whether a Unicode table follows.
struct FontLayout {
  size_t glyph_count = 0;
  size_t data_start = 0;
  bool has_table = false;
  bool psf2 = false;
};

bool StartsWith(const std::string& b, const uint8_t* magic, size_t length) {
  return b.size() >= length && std::equal(magic, magic + length, b.begin(), [](uint8_t m, char c) {
           return m == static_cast<uint8_t>(c);
         });
}

// PSF1: a 4-byte header; 256 or 512 glyphs of one byte a row, 8 wide.
std::optional<FontLayout> ReadPsf1Header(const std::string& b) {
  if (!StartsWith(b, kPsf1Magic, sizeof kPsf1Magic) || b.size() < 4) return std::nullopt;
  const auto mode = static_cast<uint8_t>(b[2]);
  if (static_cast<uint8_t>(b[3]) != ConsoleFont::kHeight_px) return std::nullopt;
  return FontLayout{(mode & kPsf1Mode512) ? 512u : 256u, 4, (mode & kPsf1ModeHasTable) != 0, false};
}

// PSF2: a 32-byte header giving the glyphs' count, size and place.
std::optional<FontLayout> ReadPsf2Header(const std::string& b) {
  if (!StartsWith(b, kPsf2Magic, sizeof kPsf2Magic) || b.size() < 32) return std::nullopt;
  const size_t glyph_count = Le32(b, 16);
  if (Le32(b, 20) != ConsoleFont::kHeight_px || Le32(b, 24) != ConsoleFont::kHeight_px ||
      Le32(b, 28) != ConsoleFont::kWidth_px || glyph_count > kMaxPsf2Glyphs) {
    return std::nullopt;
  }
  return FontLayout{glyph_count, Le32(b, 8), (Le32(b, 12) & kPsf2HasTable) != 0, true};
}

// A PSF1 table: each glyph's code points as 16-bit words up to 0xFFFF;
// a 0xFFFE starts the sequences, which name no single character.
void ReadPsf1Table(const std::string& b, size_t at, size_t glyph_count, std::map<char32_t, size_t>& glyph_of) {
  for (size_t glyph = 0; glyph < glyph_count && at < b.size(); ++glyph) {
    bool in_sequence = false;
    while (at + 1 < b.size()) {
      const uint16_t cp =
          static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
      at += 2;
      if (cp == kPsf1Separator) break;
      if (cp == kPsf1StartSequence) in_sequence = true;
      if (!in_sequence) glyph_of.emplace(cp, glyph);
    }
  }
}

// A PSF2 table: the same in UTF-8, with 0xFF ending a glyph's entry and
// 0xFE starting its sequences.
void ReadPsf2Table(const std::string& b, size_t at, size_t glyph_count, std::map<char32_t, size_t>& glyph_of) {
  for (size_t glyph = 0; glyph < glyph_count && at < b.size(); ++glyph) {
    bool in_sequence = false;
    while (at < b.size()) {
      const auto byte = static_cast<uint8_t>(b[at]);
      if (byte == 0xFF) {
        ++at;
        break;
      }
      if (byte == 0xFE) {
        in_sequence = true;
        ++at;
        continue;
      }
      auto cp = NextUtf8(b, at);
      if (cp && !in_sequence) glyph_of.emplace(*cp, glyph);
    }
  }
}

}  // namespace

std::optional<ConsoleFont> ConsoleFont::FromBytes(const std::string& b) {
  std::optional<FontLayout> layout = ReadPsf1Header(b);
  if (!layout) layout = ReadPsf2Header(b);
  if (!layout) return std::nullopt;
  const size_t glyph_bytes = kHeight_px;
  const size_t table_start = layout->data_start + layout->glyph_count * glyph_bytes;
  if (table_start > b.size()) return std::nullopt;

  // Which glyph shows which code point; without a table, glyph i is byte i.
  std::map<char32_t, size_t> glyph_of;
  if (layout->has_table) {
    if (layout->psf2) {
      ReadPsf2Table(b, table_start, layout->glyph_count, glyph_of);
    } else {
      ReadPsf1Table(b, table_start, layout->glyph_count, glyph_of);
    }
  }

  ConsoleFont font;
  for (int byte = 0; byte < 256; ++byte) {
    size_t glyph = static_cast<size_t>(byte);
    if (layout->has_table) {
      auto found = glyph_of.find(cp437::ToUnicode(static_cast<uint8_t>(byte)));
      if (found == glyph_of.end()) continue;  // no glyph: a blank cell
      glyph = found->second;
    }
    if (glyph >= layout->glyph_count) continue;
    for (int row = 0; row < kHeight_px; ++row) {
      font.glyphs_[byte][row] = static_cast<uint8_t>(b[layout->data_start + glyph * glyph_bytes + row]);
    }
  }
  return font;
}
