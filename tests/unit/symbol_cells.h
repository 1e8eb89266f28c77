// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// promo's symbols picture of one page at a terminal's size, made as the
// display makes it: the page scaled to the cells' pixels, libchafa's
// cells, then the words and specks laid over them. For the tests and the
// picture bench, which look at the cells of a single frame.

#include <vector>

#include "terminal_frame.h"
#include "terminal_picture.h"

struct SymbolPicture {
  PictureLayout layout;
  std::vector<SymbolCell> cells;
};

inline SymbolPicture SymbolCellsOf(const Page& page, int columns, int rows, ColourDepth depth, bool utf8) {
  SymbolPicture made{LayOutPicture({columns, rows, 0, 0}, PictureMode::kSymbols), {}};
  TerminalPageScaler scaler;
  scaler.SetSize(made.layout.width_px, made.layout.height_px);
  std::vector<uint8_t> numbers;
  scaler.ScaleToNumbers(page, numbers);
  TerminalPicture picture(depth, utf8);
  picture.SetGeometry(made.layout.columns, made.layout.rows, 1, 2);
  picture.RenderSymbols(numbers.data(), made.layout.width_px, made.layout.height_px, {}, made.cells);
  picture.LayMarksOver(page, made.cells);
  return made;
}
