// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "text_screen.h"

#include <algorithm>

#include "cp437.h"

// Keeps the screen as one row-major array, filled at the cursor in the current attribute. A write
// past column 80 goes through NewLine, and past row 25 on to ScrollUp, so the cursor is back on
// the grid before the next write indexes the array unchecked.
void TextScreen::Clear() {
  cells_.fill(Cell{' ', attribute_});
  cursor_column_ = 1;
  cursor_row_ = 1;
}

void TextScreen::MoveCursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) {
    return;
  }
  cursor_column_ = column;
  cursor_row_ = row;
}

void TextScreen::SetForeground(uint8_t colour) {
  // Keeps the background nibble: 0x17 with colour 0x0E gives 0x1E.
  attribute_ = static_cast<uint8_t>((attribute_ & 0xF0) | (colour & 0x0F));
}

// Control bytes are stored as glyphs too; a line feed does not start a new row.
void TextScreen::Write(uint8_t byte) {
  cells_[Index(cursor_column_, cursor_row_)] = Cell{byte, attribute_};
  last_written_column_ = cursor_column_;
  last_written_row_ = cursor_row_;
  // Wraps at once, so filling column 80 of row 25 scrolls immediately.
  if (++cursor_column_ > kScreenColumns) NewLine();
}

void TextScreen::Write(std::string_view bytes) {
  for (char c : bytes) Write(static_cast<uint8_t>(c));
}

void TextScreen::NewLine() {
  cursor_column_ = 1;
  if (++cursor_row_ > kScreenRows) {
    ScrollUp();
    cursor_row_ = kScreenRows;
  }
}

void TextScreen::CursorBack() {
  if (cursor_column_ > 1) {
    --cursor_column_;
  } else if (cursor_row_ > 1) {
    cursor_column_ = kScreenColumns;
    --cursor_row_;
  }
}

void TextScreen::ScrollUp() {
  // The mark follows its cell up, but stays on row 1 when that cell scrolls off.
  if (last_written_row_ > 1) --last_written_row_;
  std::copy(cells_.begin() + kScreenColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenColumns, cells_.end(), Cell{' ', attribute_});
}

std::string TextScreen::RowText(int row) const {
  std::string line;
  // Ends at 0 for a blank row, giving an empty string.
  int last = kScreenColumns;
  while (last >= 1 && At(last, row).character == ' ') --last;
  for (int column = 1; column <= last; ++column) {
    cp437::AppendUtf8(line, cp437::ToUnicode(At(column, row).character));
  }
  return line;
}

std::string TextScreen::ToString() const {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    text += RowText(row);
    text += '\n';
  }
  return text;
}
