// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// libchafa's own sixels and kitty images of a picture: the peer the bench
// measures promo's own image encoders against, on the same frames.

#include <cstdint>
#include <string>

#include "picture_mode.h"

class LibchafaImages {
 public:
  // mode is kSixel or kKitty; the image covers columns x rows cells.
  LibchafaImages(PictureMode mode, int columns, int rows, int cell_width_px, int cell_height_px);
  ~LibchafaImages();
  LibchafaImages(const LibchafaImages&) = delete;
  LibchafaImages& operator=(const LibchafaImages&) = delete;

  // The pixels are 0xAARRGGBB, row after row.
  void Render(const uint32_t* argb, int width_px, int height_px, std::string& bytes);

 private:
  struct State;
  State* state_;
};
