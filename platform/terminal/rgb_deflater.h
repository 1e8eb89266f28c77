// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A picture of palette numbers as the zlib stream of its 24-bit RGB
// pixels, written straight from the picture's runs: a run of one colour is
// its first pixel and then a copy of the pixel before, a row like the one
// above it a copy of that row. zlib itself would read every byte of the
// RGB pixels, which at 640 x 480 costs more than the rest of a frame; the
// runs are what a picture of flat colours holds, and this finds them at
// the cost of one look at each palette number.

#include <array>
#include <cstdint>
#include <vector>

class RgbDeflater {
 public:
  // indices: width x height palette numbers (0 to 15), row after row;
  // palette: 0xAARRGGBB. out is replaced by the zlib stream (RFC 1950)
  // of the pixels' R, G, B bytes, row after row.
  void Deflate(const uint8_t* indices, int width_px, int height_px, const std::array<uint32_t, 16>& palette,
               std::vector<uint8_t>& out);

 private:
  void Bits(uint32_t value, int count);
  void Symbol(int symbol);
  void Copy(int length, int distance);
  void Flush();

  std::vector<uint8_t>* out_ = nullptr;
  uint64_t bits_ = 0;
  int bit_count_ = 0;
};
