// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A graphics page made ready for a terminal: where the 4:3 picture sits in
// the terminal, the page scaled to the picture's pixels in the palette's
// colours, and picture cells turned into the bytes that change only the
// cells that differ from what the terminal shows.

#include <cstdint>
#include <string>
#include <vector>

#include "graphics_kernel.h"
#include "terminal_picture.h"
#include "terminal_size.h"

// Below this many columns or rows the terminal shows a hint instead.
constexpr int kMinimumColumns = 20;
constexpr int kMinimumRows = 8;

struct PictureLayout {
  bool too_small = false;
  // The picture's top-left cell (from 0) and its size in cells.
  int column = 0;
  int row = 0;
  int columns = 0;
  int rows = 0;
  // The size of a cell, and the picture's own pixels to render.
  int cell_width_px = 0;
  int cell_height_px = 0;
  int width_px = 0;
  int height_px = 0;
  int terminal_columns = 0;
  int terminal_rows = 0;
  bool operator==(const PictureLayout&) const = default;
};

// The picture at the PC monitor's 4:3, as large as fits, centred. Without
// a size in pixels a cell counts as twice as tall as wide. A sixel image
// keeps off the last row: the cursor steps below an image, and there it
// would scroll the screen.
PictureLayout LayOutPicture(const TerminalSize& size, PictureMode mode);

// Scales a page to a picture's pixels: nearest neighbour where it grows,
// and where it shrinks, of the pixels that fall on one, the one of the
// highest palette number, so stars, outlines and one-pixel text survive
// the shrinking in their own colours.
class TerminalPageScaler {
 public:
  void SetSize(int width_px, int height_px);
  // width x height pixels in out, each palette number in its colour.
  void Scale(const Page& page, const std::array<uint32_t, 16>& palette, std::vector<uint32_t>& out) const;
  // The same pixels as palette numbers, one byte each, as the image
  // encoders and the symbols take them.
  void ScaleToNumbers(const Page& page, std::vector<uint8_t>& out) const;
  // The same, where out holds the picture of the page before (as this
  // scaler made it): only the picture rows made from page rows that may
  // differ are made again, and rows_changed (one a picture row, 1 where
  // it was made again) tells which. A frame of the camera phase changes
  // about half the rows; an out of another size is made whole, every row
  // marked.
  void RescaleChangedRows(const Page& page, const Page& before, std::vector<uint8_t>& out,
                          std::vector<uint8_t>& rows_changed) const;

 private:
  // The page pixels (or rows) that fall on one picture pixel (or row).
  struct Span {
    uint16_t first = 0;
    uint16_t count = 1;
  };
  template <typename Pixel, typename Colour>
  void ScaleInto(const Page& page, Colour colour, std::vector<Pixel>& out) const;
  // One picture row from the page rows of its span.
  template <typename Pixel, typename Colour>
  void ScaleRow(const Page& page, const Span& row, Colour colour, Pixel* pixel) const;

  int width_px_ = 0;
  int height_px_ = 0;
  std::vector<Span> columns_;
  std::vector<Span> rows_;
  bool columns_at_most_two_ = true;
  // When the picture is as wide as the page or wider: how many picture
  // pixels each page column makes.
  bool columns_grow_ = false;
  std::vector<uint16_t> column_repeats_;
};

// Writes cells of symbols as the terminal's bytes, remembering what the
// terminal shows so that a frame sends only the cells that changed.
class SymbolWriter {
 public:
  // erase_paints: an erase fills with the background colour set (bce);
  // where it does not (GNU screen), a full redraw paints every cell black
  // itself.
  explicit SymbolWriter(ColourDepth colours, bool utf8, bool erase_paints = true)
      : colours_(colours), utf8_(utf8), erase_paints_(erase_paints) {}

  // Clears the screen first and then draws every cell that is not blank.
  void Invalidate() { valid_ = false; }
  void Write(const std::vector<SymbolCell>& cells, const PictureLayout& layout, std::string& out);

  // The bytes that clear the whole screen to black.
  std::string ClearScreen() const;

 private:
  bool IsBlank(const SymbolCell& cell) const;
  void MoveTo(int column, int row, std::string& out);
  void SetColours(const SymbolCell& cell, std::string& out);
  void AppendColour(uint32_t colour, bool background, std::string& out) const;
  uint32_t Black() const;

  ColourDepth colours_;
  bool utf8_;
  bool erase_paints_;
  bool valid_ = false;
  PictureLayout shown_layout_{};
  std::vector<SymbolCell> shown_;
  // The terminal's cursor and pen as the bytes so far leave them; -1 and
  // "unknown" after anything that may have moved or changed them.
  int cursor_column_ = -1;
  int cursor_row_ = -1;
  bool foreground_known_ = false;
  bool background_known_ = false;
  uint32_t pen_foreground_ = 0;
  uint32_t pen_background_ = 0;
};
