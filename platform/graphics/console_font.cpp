#include "console_font.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <vector>

#include "cp437.h"

namespace {

constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf1Mode512 = 0x01;
constexpr uint8_t kPsf1ModeHasTable = 0x02;
constexpr uint16_t kPsf1Separator = 0xFFFF;
constexpr uint16_t kPsf1StartSequence = 0xFFFE;
constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t kPsf2HasTable = 0x01;
// A real console font is a few kilobytes; anything far larger is no font.
constexpr size_t kMaxFontBytes = 4 << 20;

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Decodes one UTF-8 character of a PSF2 table; advances at.
std::optional<char32_t> NextUtf8(const std::string& b, size_t& at) {
  const auto lead = static_cast<uint8_t>(b[at++]);
  int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) return std::nullopt;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  while (extra-- > 0) {
    if (at >= b.size()) return std::nullopt;
    cp = (cp << 6) | (static_cast<uint8_t>(b[at++]) & 0x3F);
  }
  return cp;
}

}  // namespace

std::optional<ConsoleFont> ConsoleFont::Load(const std::string& path) {
  // gzopen reads plain files as they are, so both forms load.
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string bytes;
  char buffer[16384];
  int count;
  while ((count = gzread(file, buffer, sizeof buffer)) > 0 && bytes.size() < kMaxFontBytes) {
    bytes.append(buffer, static_cast<size_t>(count));
  }
  const bool failed = count < 0;
  gzclose(file);
  if (failed) return std::nullopt;
  return FromBytes(bytes);
}

std::optional<ConsoleFont> ConsoleFont::FromBytes(const std::string& b) {
  size_t glyph_count = 0;
  size_t glyph_bytes = 0;
  size_t data_start = 0;
  bool has_table = false;
  bool psf2 = false;
  if (b.size() >= 4 && static_cast<uint8_t>(b[0]) == kPsf1Magic[0] &&
      static_cast<uint8_t>(b[1]) == kPsf1Magic[1]) {
    const auto mode = static_cast<uint8_t>(b[2]);
    glyph_bytes = static_cast<uint8_t>(b[3]);
    glyph_count = (mode & kPsf1Mode512) ? 512 : 256;
    has_table = mode & kPsf1ModeHasTable;
    data_start = 4;
    if (glyph_bytes != kHeight_px) return std::nullopt;
  } else if (b.size() >= 32 && std::equal(kPsf2Magic, kPsf2Magic + 4, b.begin(),
                                          [](uint8_t m, char c) { return m == static_cast<uint8_t>(c); })) {
    psf2 = true;
    data_start = Le32(b, 8);
    has_table = Le32(b, 12) & kPsf2HasTable;
    glyph_count = Le32(b, 16);
    glyph_bytes = Le32(b, 20);
    if (Le32(b, 24) != kHeight_px || Le32(b, 28) != kWidth_px || glyph_bytes != kHeight_px) {
      return std::nullopt;
    }
    if (glyph_count > 65536) return std::nullopt;
  } else {
    return std::nullopt;
  }
  const size_t table_start = data_start + glyph_count * glyph_bytes;
  if (table_start > b.size()) return std::nullopt;

  // Which glyph shows which code point; without a table, glyph i is byte i.
  std::map<char32_t, size_t> glyph_of;
  if (has_table) {
    size_t at = table_start;
    for (size_t glyph = 0; glyph < glyph_count && at < b.size(); ++glyph) {
      bool in_sequence = false;
      if (!psf2) {
        while (at + 1 < b.size()) {
          const uint16_t cp = static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                                                    static_cast<uint8_t>(b[at + 1]) << 8);
          at += 2;
          if (cp == kPsf1Separator) break;
          if (cp == kPsf1StartSequence) in_sequence = true;
          if (!in_sequence) glyph_of.emplace(cp, glyph);
        }
      } else {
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
  }

  ConsoleFont font;
  for (int byte = 0; byte < 256; ++byte) {
    size_t glyph = static_cast<size_t>(byte);
    if (has_table) {
      auto found = glyph_of.find(cp437::ToUnicode(static_cast<uint8_t>(byte)));
      if (found == glyph_of.end()) continue;  // no glyph: a blank cell
      glyph = found->second;
    }
    if (glyph >= glyph_count) continue;
    for (int row = 0; row < kHeight_px; ++row) {
      font.glyphs_[byte][row] = static_cast<uint8_t>(b[data_start + glyph * glyph_bytes + row]);
    }
  }
  return font;
}
