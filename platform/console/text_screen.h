// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The PC's 80 x 25 colour text screen as plain data: a grid of cells, each
// a code page 437 byte and a colour attribute, a cursor and the colour of
// the next write. It knows nothing of any terminal; a back end shows it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc_colours.h"

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;


struct Cell {
  uint8_t character = ' ';
  // Low nibble foreground, high nibble background, as in PC video memory.
  uint8_t attribute = kLightGrey;

  bool operator==(const Cell&) const = default;
};

class TextScreen {
 public:
  TextScreen() { Clear(); }

  // Blanks in the current colour; cursor to column 1, row 1.
  void Clear();
  // Columns and rows count from 1; a position off the screen is ignored.
  void MoveCursor(int column, int row);
  void SetForeground(uint8_t colour);
  // Writes at the cursor; after column 80 the cursor wraps to the next
  // row, and passing row 25 scrolls the screen up one row.
  void Write(std::string_view bytes);
  void Write(uint8_t byte);
  // Column 1 of the next row, scrolling at the bottom.
  void NewLine();
  // Moves the cursor one place back, to column 80 of the row above when it
  // stands in column 1; nothing at the top-left corner.
  void CursorBack();

  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }
  // The cursor shows only where the user types; elsewhere a blinking
  // cursor is noise, and moving it costs bytes on a slow link.
  void SetCursorVisible(bool visible) { cursor_visible_ = visible; }
  bool CursorVisible() const { return cursor_visible_; }
  // The cell written last (column, row), where the program's attention is.
  int LastWrittenColumn() const { return last_written_column_; }
  int LastWrittenRow() const { return last_written_row_; }
  int CursorColumn() const { return cursor_column_; }
  int CursorRow() const { return cursor_row_; }
  uint8_t Attribute() const { return attribute_; }

  // The screen as UTF-8 text, one line a row, trailing blanks dropped.
  std::string ToString() const;
  // One row's glyphs as UTF-8, trailing blanks dropped.
  std::string RowText(int row) const;

 private:
  static int Index(int column, int row) {
    return (row - 1) * kScreenColumns + (column - 1);
  }
  void ScrollUp();

  std::array<Cell, kScreenColumns * kScreenRows> cells_{};
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  uint8_t attribute_ = kLightGrey;
  bool cursor_visible_ = false;
  int last_written_column_ = 1;
  int last_written_row_ = 1;
};
