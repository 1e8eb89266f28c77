// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What a picture made of character cells writes as characters of their
// own rather than as the shape of its pixels: the words the kernel wrote
// (from its record of its text, not guessed from pixels), in the cells
// nearest to where they were drawn, where a cell is at least as wide as
// the font's characters; and cells whose ink is a few lone pixels (a
// star, a speck of a far letter) as a small mark in their colour, placed
// by where the pixels sit in the cell. Every other cell is left to the
// picture's own glyphs.

#include <cstdint>
#include <vector>

#include "page.h"

namespace character_marks {

enum class Kind : uint8_t {
  kNone,
  // A character of a line of text; byte holds it (code page 437).
  kText,
  // A few lone pixels, by where they sit in the cell.
  kSpeckHigh,
  kSpeckMiddle,
  kSpeckLow,
  // Nothing but dots of a character written as text in another cell: a
  // blank.
  kClear,
};

struct Mark {
  Kind kind = Kind::kNone;
  uint8_t byte = ' ';
  // The palette number (0 to 15) of the text or of the pixels.
  uint8_t colour = 0;
  bool operator==(const Mark&) const = default;
};

// A cell holds a speck when it has at most this many lit pixels, and they
// cover at most an eighth of it.
constexpr int kMostSpeckPixels = 4;

// The marks of a picture of columns x rows cells over the whole page, row
// after row: cell (c, r) covers page columns c * 640 / columns up to the
// next cell's, and rows r * 350 / rows likewise. Only pixels inside the
// page's ink marks count.
void FindMarks(const Page& page, int columns, int rows, std::vector<Mark>& marks);

}  // namespace character_marks
