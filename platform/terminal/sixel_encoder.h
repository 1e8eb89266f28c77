// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A sixel image made straight from a picture of the PC's palette numbers:
// the 16 colours defined once, then six-row bands in which each colour
// present draws its own line of sixels, runs shortened with "!n". A
// picture of 16 flat colours needs nothing more, and it costs a fraction
// of a general encoder's time and bytes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class SixelEncoder {
 public:
  // indices: width x height palette numbers (0 to 15), row after row;
  // palette: the colour of each number as 0xAARRGGBB. The image replaces
  // whatever stands under it, every pixel of it, and is appended to out.
  void Encode(const uint8_t* indices, int width_px, int height_px, const std::array<uint32_t, 16>& palette,
              std::string& out);

 private:
  void EncodeBand(const uint8_t* indices, int width_px, int rows, std::string& out);
  // Sorts the band's pixels into bits_by_colour_; which colours it has.
  std::array<bool, 16> SortBand(const uint8_t* indices, int width_px, int rows);
  void WriteLine(const uint8_t* bits, int width_px, std::string& out) const;

  // For each colour, its sixel (the six bits of the band's rows) in each
  // column of the band being written, and which colours' lines hold bits
  // from the band before.
  std::vector<uint8_t> bits_by_colour_;
  std::array<bool, 16> dirty_{};
};
