// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "sixel_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kBandRows = 6;
constexpr int kColours = 16;
// Pixel aspect 1:1 (the raster attributes say so too), and pixels that no
// sixel sets keep what stood there: every pixel gets its colour's sixel,
// and colours drawn one over another in a band must not erase each other.
constexpr char kBegin[] = "\x1bP0;1;0q";
constexpr char kEnd[] = "\x1b\\";
// A sixel's bits are added to '?' (63) to make its character.
constexpr char kSixelBase = '?';
// "!n" and the character cost more than the characters alone below this.
constexpr int kShortestRepeat = 4;

void AppendNumber(unsigned number, std::string& out) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) out += digits[--count];
}

// Sixel colours are given in percent of full.
unsigned Percent(uint32_t channel) { return static_cast<unsigned>(std::lround(channel * 100.0 / 255.0)); }

void AppendRun(char sixel, int count, std::string& out) {
  if (count >= kShortestRepeat) {
    out += '!';
    AppendNumber(static_cast<unsigned>(count), out);
    out += sixel;
  } else {
    out.append(static_cast<size_t>(count), sixel);
  }
}

}  // namespace

void SixelEncoder::Encode(const uint8_t* indices, int width_px, int height_px,
                          const std::array<uint32_t, 16>& palette, std::string& out) {
  if (width_px <= 0 || height_px <= 0) return;
  out += kBegin;
  out += "\"1;1;";
  AppendNumber(static_cast<unsigned>(width_px), out);
  out += ';';
  AppendNumber(static_cast<unsigned>(height_px), out);
  for (int colour = 0; colour < kColours; ++colour) {
    out += '#';
    AppendNumber(static_cast<unsigned>(colour), out);
    out += ";2;";
    AppendNumber(Percent((palette[colour] >> 16) & 0xFF), out);
    out += ';';
    AppendNumber(Percent((palette[colour] >> 8) & 0xFF), out);
    out += ';';
    AppendNumber(Percent(palette[colour] & 0xFF), out);
  }
  bits_by_colour_.assign(static_cast<size_t>(kColours) * width_px, 0);
  dirty_ = {};
  for (int top = 0; top < height_px; top += kBandRows) {
    // "-" steps down to the next band; the last needs none, and without it
    // the terminal's cursor stays beside the image's last band.
    if (top > 0) out += '-';
    EncodeBand(indices + static_cast<size_t>(top) * width_px, width_px, std::min(kBandRows, height_px - top), out);
  }
  out += kEnd;
}

std::array<bool, kColours> SixelEncoder::SortBand(const uint8_t* indices, int width_px, int rows) {
  for (int colour = 0; colour < kColours; ++colour) {
    if (dirty_[colour]) std::memset(bits_by_colour_.data() + static_cast<size_t>(colour) * width_px, 0, width_px);
  }
  std::array<bool, kColours> present{};
  // Colour 0 is most of a frame (the space between the stars): only the
  // other colours are sorted, pixel by pixel, and colour 0 is every bit
  // they leave, found eight pixels at a time where a row is all 0.
  uint8_t* ink = bits_by_colour_.data();
  for (int row = 0; row < rows; ++row) {
    const uint8_t* line = indices + static_cast<size_t>(row) * width_px;
    const uint8_t bit = static_cast<uint8_t>(1u << row);
    for (int x = 0; x < width_px; ++x) {
      if (x + 8 <= width_px && x % 8 == 0) {
        uint64_t eight;
        std::memcpy(&eight, line + x, sizeof eight);
        if (eight == 0) {
          x += 7;
          continue;
        }
      }
      const int colour = line[x] & 0x0F;
      if (colour == 0) continue;
      bits_by_colour_[static_cast<size_t>(colour) * width_px + x] |= bit;
      ink[x] |= bit;
      present[colour] = true;
    }
  }
  // Line 0 held the bits of every other colour; it becomes colour 0's own.
  const uint8_t full = static_cast<uint8_t>((1u << rows) - 1);
  for (int x = 0; x < width_px; ++x) {
    ink[x] = static_cast<uint8_t>(full & ~ink[x]);
    present[0] = present[0] || ink[x] != 0;
  }
  dirty_ = present;
  dirty_[0] = true;
  return present;
}

void SixelEncoder::EncodeBand(const uint8_t* indices, int width_px, int rows, std::string& out) {
  const std::array<bool, kColours> present = SortBand(indices, width_px, rows);
  bool first_line = true;
  for (int colour = 0; colour < kColours; ++colour) {
    if (!present[colour]) continue;
    // "$" goes back to the band's left edge for the next colour's line.
    if (!first_line) out += '$';
    first_line = false;
    out += '#';
    AppendNumber(static_cast<unsigned>(colour), out);
    WriteLine(bits_by_colour_.data() + static_cast<size_t>(colour) * width_px, width_px, out);
  }
}

void SixelEncoder::WriteLine(const uint8_t* bits, int width_px, std::string& out) const {
  // What lies beyond a colour's last sixel is not sent.
  int end_of_line = width_px;
  while (bits[end_of_line - 1] == 0) --end_of_line;
  for (int x = 0; x < end_of_line;) {
    const uint8_t value = bits[x];
    int end = x + 1;
    while (end < end_of_line && bits[end] == value) ++end;
    AppendRun(static_cast<char>(kSixelBase + value), end - x, out);
    x = end;
  }
}
