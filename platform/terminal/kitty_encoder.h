// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A kitty graphics image made from a picture of the PC's palette numbers:
// the pixels as 24-bit RGB in zlib's format (o=z: a picture of flat colours
// shrinks a hundredfold), sent in base64 chunks under one image id so that
// each image replaces the last in place.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rgb_deflater.h"

class KittyEncoder {
 public:
  // The most base64 one escape sequence may carry.
  static constexpr size_t kChunkBytes = 4096;

  // indices: width x height palette numbers (0 to 15), row after row;
  // palette: the colour of each number as 0xAARRGGBB. The image is shown
  // over columns x rows cells from the cursor, which stays where it was.
  // Appended to out.
  void Encode(const uint8_t* indices, int width_px, int height_px, const std::array<uint32_t, 16>& palette,
              int columns, int rows, std::string& out);

  // Deletes the image from the terminal.
  static std::string_view DeleteSequence();

 private:
  RgbDeflater deflater_;
  std::vector<uint8_t> compressed_;
};
