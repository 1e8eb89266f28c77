// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "rgb_deflater.h"

#include <algorithm>
#include <cstring>

namespace {

// One block with deflate's fixed Huffman codes (RFC 1951, 3.2.6): runs
// need no table of their own to be short.
constexpr int kEndOfBlock = 256;
constexpr int kLongestCopy = 258;
constexpr int kShortestCopy = 3;
constexpr int kFarthestCopy = 32768;
constexpr int kRgbBytes = 3;
// Adler-32's modulus (RFC 1950, 2.2).
constexpr uint64_t kAdlerModulus = 65521;

constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                               33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtraBits = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

uint32_t Reversed(uint32_t code, int length) {
  uint32_t reversed = 0;
  for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
  return reversed;
}

struct Code {
  uint32_t bits = 0;  // reversed, as deflate sends Huffman codes
  int length = 0;
};

// The fixed literal/length codes, by symbol.
const std::array<Code, 288>& FixedCodes() {
  static const std::array<Code, 288> codes = [] {
    std::array<Code, 288> table{};
    for (int s = 0; s < 288; ++s) {
      int length = 0;
      uint32_t code = 0;
      if (s < 144) {
        length = 8, code = 0x30 + s;
      } else if (s < 256) {
        length = 9, code = 0x190 + (s - 144);
      } else if (s < 280) {
        length = 7, code = s - 256;
      } else {
        length = 8, code = 0xC0 + (s - 280);
      }
      table[s] = {Reversed(code, length), length};
    }
    return table;
  }();
  return codes;
}

// The Adler-32 sums of the bytes so far, moved on by a run of one pixel.
struct Adler {
  uint64_t a = 1;
  uint64_t b = 0;
  void AddRun(uint32_t rgb, uint64_t pixels) {
    const uint64_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    const uint64_t bytes = pixels * kRgbBytes;
    // Each byte adds itself to a, and a as it then stands to b: over the
    // run, b gains bytes * a and each byte times the bytes from it on.
    const uint64_t weighted = (r + g + blue) * (pixels * bytes - kRgbBytes * pixels * (pixels - 1) / 2) -
                              pixels * (g + 2 * blue);
    b = (b + bytes % kAdlerModulus * a + weighted) % kAdlerModulus;
    a = (a + pixels * (r + g + blue)) % kAdlerModulus;
  }
  uint32_t value() const { return static_cast<uint32_t>(b << 16 | a); }
};

}  // namespace

void RgbDeflater::Bits(uint32_t value, int count) {
  bits_ |= static_cast<uint64_t>(value) << bit_count_;
  bit_count_ += count;
  while (bit_count_ >= 8) {
    out_->push_back(static_cast<uint8_t>(bits_));
    bits_ >>= 8;
    bit_count_ -= 8;
  }
}

void RgbDeflater::Symbol(int symbol) {
  const Code& code = FixedCodes()[symbol];
  Bits(code.bits, code.length);
}

void RgbDeflater::Copy(int length, int distance) {
  // Copies of up to 258 bytes, none left shorter than 3.
  while (length > 0) {
    int part = std::min(length, kLongestCopy);
    if (length - part > 0 && length - part < kShortestCopy) part = length - kShortestCopy;
    const int l = static_cast<int>(std::upper_bound(kLengthBase.begin(), kLengthBase.end(), part) -
                                   kLengthBase.begin()) - 1;
    Symbol(257 + l);
    Bits(static_cast<uint32_t>(part - kLengthBase[l]), kLengthExtraBits[l]);
    const int d = static_cast<int>(std::upper_bound(kDistanceBase.begin(), kDistanceBase.end(), distance) -
                                   kDistanceBase.begin()) - 1;
    Bits(Reversed(static_cast<uint32_t>(d), 5), 5);
    Bits(static_cast<uint32_t>(distance - kDistanceBase[d]), kDistanceExtraBits[d]);
    length -= part;
  }
}

void RgbDeflater::Flush() {
  if (bit_count_ > 0) out_->push_back(static_cast<uint8_t>(bits_));
  bits_ = 0;
  bit_count_ = 0;
}

void RgbDeflater::Deflate(const uint8_t* indices, int width_px, int height_px,
                          const std::array<uint32_t, 16>& palette, std::vector<uint8_t>& out) {
  out.clear();
  out_ = &out;
  bits_ = 0;
  bit_count_ = 0;
  // The zlib header: deflate with a 32 KB window, no dictionary, its
  // check bits making the pair a multiple of 31.
  out.push_back(0x78);
  out.push_back(0x01);
  // The one block, the last (1), with the fixed codes (01).
  Bits(1, 1);
  Bits(1, 2);
  Adler adler;
  const int row_bytes = width_px * kRgbBytes;
  int last_colour = -1;
  for (int y = 0; y < height_px; ++y) {
    const uint8_t* row = indices + static_cast<size_t>(y) * width_px;
    int runs = 0;
    for (int x = 0; x < width_px;) {
      const int colour = row[x] & 0x0F;
      int end = x + 1;
      while (end < width_px && (row[end] & 0x0F) == colour) ++end;
      adler.AddRun(palette[colour], static_cast<uint64_t>(end - x));
      ++runs;
      x = end;
    }
    // A row of several runs like the one above is one copy of it; a row
    // of one colour costs less as runs.
    const bool as_above = y > 0 && runs > 2 && row_bytes <= kFarthestCopy &&
                          std::memcmp(row, row - width_px, static_cast<size_t>(width_px)) == 0;
    if (as_above) {
      Copy(row_bytes, row_bytes);
      last_colour = row[width_px - 1] & 0x0F;
      continue;
    }
    for (int x = 0; x < width_px;) {
      const int colour = row[x] & 0x0F;
      int end = x + 1;
      while (end < width_px && (row[end] & 0x0F) == colour) ++end;
      int copied_pixels = end - x;
      if (colour != last_colour) {
        const uint32_t rgb = palette[colour];
        Symbol(static_cast<int>((rgb >> 16) & 0xFF));
        Symbol(static_cast<int>((rgb >> 8) & 0xFF));
        Symbol(static_cast<int>(rgb & 0xFF));
        --copied_pixels;
        last_colour = colour;
      }
      if (copied_pixels > 0) Copy(copied_pixels * kRgbBytes, kRgbBytes);
      x = end;
    }
  }
  Symbol(kEndOfBlock);
  Flush();
  // Adler-32 of the pixels' bytes, most significant byte first.
  const uint32_t check = adler.value();
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(check >> shift));
  out_ = nullptr;
}
