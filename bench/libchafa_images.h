// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// libchafa's own sixels, kitty images and symbols of a picture: the peer
// the bench measures promo's own image encoders, and promo's symbols
// (only the changed cells worked out, and each cell once), against, on
// the same frames.

#include <cstdint>
#include <string>
#include <vector>

#include "ansi_bbs_picture.h"
#include "picture_mode.h"

class LibchafaImages {
 public:
  // The image covers columns x rows cells; symbols in direct colour.
  LibchafaImages(PictureMode mode, int columns, int rows, int cell_width_px, int cell_height_px);
  ~LibchafaImages();
  LibchafaImages(const LibchafaImages&) = delete;
  LibchafaImages& operator=(const LibchafaImages&) = delete;

  // The pixels are 0xAARRGGBB, row after row. Symbols are chosen for
  // every cell and not printed: bytes stays empty.
  void Render(const uint32_t* argb, int width_px, int height_px, std::string& bytes);

 private:
  struct State;
  State* state_;
};

// The door's 80 x rows cells as libchafa chooses them, each cell's 8 x 14
// (or so) pixels among the code page 437 glyphs the door's own choice
// has, 16 foregrounds on 8 backgrounds, mapped back to the code page's
// bytes: the peer of the door's own choice of glyphs.
void LibchafaDoorCells(const uint32_t* argb, int rows, std::vector<bbs_picture::Cell>& cells);
