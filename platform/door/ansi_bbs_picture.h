// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A graphics page as a BBS caller's terminal shows it: 80 text cells
// across and as many rows as the caller's screen has, each cell one
// glyph of code page 437 (a blank, the upper or lower half block, the
// full block or one of the three shades) in the PC's 16 colours, written
// with nothing but the ANSI-BBS sequences every BBS terminal knows
// (SyncTERM's CTerm documents them): cursor position, erase, SGR 0, 1
// (bright foregrounds), 30-37 and 40-47. Backgrounds stay among the
// eight dark colours: bright ones would need SGR 5, which SyncTERM
// shows as blinking unless the caller's terminal was switched to iCE
// colours, a switch no door may take for granted.
//
// The encoder remembers what the caller's screen shows and sends only
// the cells that changed, moving the cursor and the pen as little as it
// can. An ASCII caller gets the same cells as plain characters, without
// colour or control sequences, a whole screen at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "page.h"

namespace bbs_picture {

constexpr int kColumns = 80;
constexpr int kCellWidth_px = kPageWidth_px / kColumns;

// The code page 437 glyphs a picture is made of, besides the line
// characters and the text the show wrote.
enum Glyph : uint8_t {
  kBlank = ' ',
  kHighDot = '\'',
  kLowDot = '.',
  kLightShade = 176,
  kMediumShade = 177,
  kDarkShade = 178,
  kFullBlock = 219,
  kLowerHalf = 220,
  kLeftHalf = 221,
  kRightHalf = 222,
  kUpperHalf = 223,
  kMiddleDot = 250,
};
// A cell of a VGA's text mode has 14 rows of dots.
constexpr int kGlyphRows = 14;

// One cell as the caller sees it: a glyph drawn in the foreground colour
// (0 to 15) on the background colour (0 to 7).
struct Cell {
  uint8_t glyph = kBlank;
  uint8_t foreground = 7;
  uint8_t background = 0;
  bool operator==(const Cell&) const = default;
};

// Whether two cells look the same: a blank shows no foreground and a
// full block no background.
bool LookAlike(const Cell& a, const Cell& b);

// The cells of a page at 80 x rows. Each cell covers 8 pixels across and
// a band of rows of the page, split into an upper and a lower half:
// - where the show wrote text that still shows: that text, in its colour;
// - no colour in it: a blank;
// - a few lone pixels (a star): a dot in their colour, high ('), in the
//   middle (250) or low (.) as they sit;
// - each half (nearly, 7/8) all of one colour or all black: the two
//   halves as a full block or a half block, the dark colour of the two
//   behind;
// - otherwise the shape glyph (blank, blocks, half blocks, shades, line
//   characters, the middle dot) and the two colours that look closest to
//   the cell's pixels, the shades left to cells that are a fine mixture.
// The bottom-right cell is always a blank: writing there would scroll the
// caller's screen (CTerm moves the cursor on as soon as the last column
// is written).
void PageToCells(const Page& page, int rows, std::vector<Cell>& cells);

// An ASCII stand-in for each glyph; text and the dots stand for
// themselves.
char AsciiStandIn(uint8_t glyph);

class PictureEncoder {
 public:
  explicit PictureEncoder(int rows = 25);
  int rows() const { return rows_; }

  // The caller's screen holds something else (after other output, or at
  // the start): the next frame clears it and draws every cell.
  void Invalidate() { valid_ = false; }
  // Something else moved the cursor or changed the pen (a status query
  // answered, a notice): the next frame sets both before it relies on them.
  void ForgetCursorAndPen();

  // Appends the bytes that turn what the caller shows into the page.
  void Encode(const Page& page, std::string& out);
  // The same for cells already made.
  void EncodeCells(const std::vector<Cell>& cells, std::string& out);

  // A whole screen for an ASCII caller: a form feed (the BBS's clear
  // screen), then the rows as lines of at most 79 characters down to the
  // last one drawn, which has no line end, so that nothing wraps or
  // scrolls. Colours count alike: only where the page is drawn matters.
  void EncodeAscii(const Page& page, std::string& out);

  // What the caller shows, as this encoder left it.
  const std::vector<Cell>& shown() const { return shown_; }

 private:
  struct Pen {
    uint8_t foreground = 7;
    uint8_t background = 0;
  };
  void MoveTo(int column, int row, std::string& out);
  // Sets the pen for a cell; a blank needs only its background and a
  // full block only its foreground.
  void SetPenFor(const Cell& cell, std::string& out);
  // Whether the cell can be written with the pen as it is.
  bool PenFits(const Cell& cell) const;
  void Put(const Cell& cell, int column, int row, std::string& out);
  // Erases from the cursor to the end of its row, leaving blanks.
  void EraseRestOfRow(int column, int row, std::string& out);

  int rows_;
  bool valid_ = false;
  std::vector<Cell> shown_;
  std::vector<Cell> cells_;
  // -1 where unknown.
  int cursor_column_ = -1;
  int cursor_row_ = -1;
  bool pen_known_ = false;
  Pen pen_;
};

}  // namespace bbs_picture
