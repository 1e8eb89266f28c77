// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "terminal_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cp437.h"

namespace {

// The picture's shape, that of the PC's monitor.
constexpr double kAspect = 4.0 / 3.0;
// A cell where the terminal tells no pixels: twice as tall as wide, and
// for images the size of a VT340's.
constexpr int kSymbolCellWidth = 1;
constexpr int kSymbolCellHeight = 2;
constexpr int kImageCellWidth_px = 10;
constexpr int kImageCellHeight_px = 20;
// libchafa works out a symbol from 8 x 8 pixels of its cell.
constexpr int kSymbolPixels = 8;
// A kitty terminal scales the image to its cells itself; more pixels than
// the PC's picture had would only cost bytes.
constexpr int kKittyWidth_px = 640;
constexpr int kKittyHeight_px = 480;

constexpr char32_t kFullBlock = U'\u2588';

// A cell as the eye sees it: a blank has no foreground and a full block
// no background, so a change of those alone is no change.
SymbolCell AsShown(SymbolCell cell) {
  if (cell.symbol == U' ') cell.foreground = cell.background;
  if (cell.symbol == kFullBlock) cell.background = cell.foreground;
  return cell;
}

}  // namespace

PictureLayout LayOutPicture(const TerminalSize& size, PictureMode mode) {
  PictureLayout layout;
  layout.terminal_columns = size.columns;
  layout.terminal_rows = size.rows;
  if (size.columns < kMinimumColumns || size.rows < kMinimumRows) {
    layout.too_small = true;
    return layout;
  }
  const bool pixels_known = size.width_px >= size.columns && size.height_px >= size.rows;
  if (pixels_known) {
    layout.cell_width_px = size.width_px / size.columns;
    layout.cell_height_px = size.height_px / size.rows;
  } else if (mode == PictureMode::kSymbols) {
    layout.cell_width_px = kSymbolCellWidth;
    layout.cell_height_px = kSymbolCellHeight;
  } else {
    layout.cell_width_px = kImageCellWidth_px;
    layout.cell_height_px = kImageCellHeight_px;
  }
  const int usable_rows = mode == PictureMode::kSixel ? size.rows - 1 : size.rows;
  const double room_width = static_cast<double>(size.columns) * layout.cell_width_px;
  const double room_height = static_cast<double>(usable_rows) * layout.cell_height_px;
  const double width = std::min(room_width, room_height * kAspect);
  const double height = width / kAspect;
  if (mode == PictureMode::kSymbols) {
    layout.columns = std::clamp(static_cast<int>(std::lround(width / layout.cell_width_px)), 1, size.columns);
    layout.rows = std::clamp(static_cast<int>(std::lround(height / layout.cell_height_px)), 1, usable_rows);
    layout.width_px = layout.columns * kSymbolPixels;
    layout.height_px = layout.rows * kSymbolPixels;
  } else {
    // Whole cells, and the image exactly their pixels, so that libchafa
    // has nothing to resample (which would blend the palette's colours).
    layout.columns = std::clamp(static_cast<int>(std::ceil(width / layout.cell_width_px)), 1, size.columns);
    layout.rows = std::clamp(static_cast<int>(std::ceil(height / layout.cell_height_px)), 1, usable_rows);
    if (mode == PictureMode::kKitty) {
      layout.cell_width_px = std::max(1, std::min(layout.cell_width_px, kKittyWidth_px / layout.columns));
      layout.cell_height_px = std::max(1, std::min(layout.cell_height_px, kKittyHeight_px / layout.rows));
    }
    layout.width_px = layout.columns * layout.cell_width_px;
    layout.height_px = layout.rows * layout.cell_height_px;
  }
  layout.column = (size.columns - layout.columns) / 2;
  layout.row = (usable_rows - layout.rows) / 2;
  return layout;
}

void TerminalPageScaler::SetSize(int width_px, int height_px) {
  if (width_px == width_px_ && height_px == height_px_) return;
  width_px_ = width_px;
  height_px_ = height_px;
  auto spans = [](int target, int source, std::vector<Span>& out) {
    out.resize(static_cast<size_t>(std::max(target, 0)));
    for (int i = 0; i < target; ++i) {
      const int first = static_cast<int>(static_cast<int64_t>(i) * source / target);
      const int next = static_cast<int>(static_cast<int64_t>(i + 1) * source / target);
      out[i] = {static_cast<uint16_t>(first), static_cast<uint16_t>(std::max(1, next - first))};
    }
  };
  spans(width_px, kPageWidth_px, columns_);
  spans(height_px, kPageHeight_px, rows_);
  columns_at_most_two_ = std::all_of(columns_.begin(), columns_.end(), [](const Span& c) { return c.count <= 2; });
  // Where the picture is at least as wide as the page, each page pixel
  // covers one or more picture pixels next to each other, and a row is
  // each page pixel's colour repeated.
  columns_grow_ = width_px >= kPageWidth_px;
  column_repeats_.assign(kPageWidth_px, 0);
  if (columns_grow_) {
    for (const Span& column : columns_) ++column_repeats_[column.first];
  }
}

template <typename Pixel, typename Colour>
void TerminalPageScaler::ScaleInto(const Page& page, Colour colour, std::vector<Pixel>& out) const {
  out.resize(static_cast<size_t>(width_px_) * height_px_);
  Pixel* pixel = out.data();
  const size_t width = columns_.size();
  const Span* previous = nullptr;
  for (const Span& row : rows_) {
    // A picture taller than the page repeats rows: the row above is the
    // same, copied rather than made again.
    if (previous != nullptr && previous->first == row.first && previous->count == row.count) {
      std::copy(pixel - width, pixel, pixel);
    } else {
      ScaleRow(page, row, colour, pixel);
    }
    previous = &row;
    pixel += width;
  }
}

template <typename Pixel, typename Colour>
void TerminalPageScaler::ScaleRow(const Page& page, const Span& row, Colour colour, Pixel* pixel) const {
  // Rows the kernel drew nothing on are colour 0 throughout, as its ink
  // marks tell: most of a frame's rows, between the stars.
  uint32_t ink = 0;
  for (int y = 0; y < row.count; ++y) ink |= page.ink[row.first + y];
  if (ink == 0) {
    std::fill_n(pixel, columns_.size(), colour(0));
    return;
  }
  // The rows that fall on this one, folded into one line first, so the
  // columns are looked at once per picture row.
  std::array<uint8_t, kPageWidth_px> line{};
  const uint8_t* source = page.pixels.data() + static_cast<size_t>(row.first) * kPageWidth_px;
  std::copy(source, source + kPageWidth_px, line.begin());
  for (int y = 1; y < row.count; ++y) {
    source += kPageWidth_px;
    for (int x = 0; x < kPageWidth_px; ++x) line[x] = std::max(line[x], source[x]);
  }
  if (columns_grow_) {
    if constexpr (sizeof(Pixel) == 1) {
      // A byte a pixel: each picture pixel looked up runs faster than a
      // short fill for each page pixel, which becomes a call of memset.
      for (const Span& column : columns_) *pixel++ = colour(line[column.first] & 0x0F);
    } else {
      for (int x = 0; x < kPageWidth_px; ++x) pixel = std::fill_n(pixel, column_repeats_[x], colour(line[x] & 0x0F));
    }
    return;
  }
  if (columns_at_most_two_) {
    // The usual case: one or two page pixels to a picture pixel.
    for (const Span& column : columns_) {
      *pixel++ = colour(std::max(line[column.first], line[column.first + column.count - 1]) & 0x0F);
    }
    return;
  }
  for (const Span& column : columns_) {
    uint8_t highest = line[column.first];
    for (int x = 1; x < column.count; ++x) highest = std::max(highest, line[column.first + x]);
    *pixel++ = colour(highest & 0x0F);
  }
}

void TerminalPageScaler::Scale(const Page& page, const std::array<uint32_t, 16>& palette,
                               std::vector<uint32_t>& out) const {
  ScaleInto(page, [&palette](uint8_t number) { return palette[number]; }, out);
}

void TerminalPageScaler::ScaleToNumbers(const Page& page, std::vector<uint8_t>& out) const {
  ScaleInto(page, [](uint8_t number) { return number; }, out);
}

namespace {

// Whether a page row may scale differently on two pages: a row without
// ink marks scales to colour 0 whatever its pixels hold; one with marks,
// from all its pixels.
bool PageRowMayDiffer(const Page& page, const Page& before, int y) {
  const bool inked = page.ink[y] != 0, was_inked = before.ink[y] != 0;
  if (inked != was_inked) return true;
  if (!inked) return false;
  const size_t first = static_cast<size_t>(y) * kPageWidth_px;
  return std::memcmp(page.pixels.data() + first, before.pixels.data() + first, kPageWidth_px) != 0;
}

}  // namespace

void TerminalPageScaler::RescaleChangedRows(const Page& page, const Page& before, std::vector<uint8_t>& out,
                                            std::vector<uint8_t>& rows_changed) const {
  auto number = [](uint8_t n) { return n; };
  rows_changed.assign(rows_.size(), 1);
  if (out.size() != static_cast<size_t>(width_px_) * height_px_) {
    ScaleInto(page, number, out);
    return;
  }
  std::array<bool, kPageHeight_px> page_row_differs{};
  for (int y = 0; y < kPageHeight_px; ++y) page_row_differs[y] = PageRowMayDiffer(page, before, y);
  const size_t width = columns_.size();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Span& row = rows_[i];
    bool differs = false;
    for (int y = 0; y < row.count; ++y) differs |= page_row_differs[row.first + y];
    rows_changed[i] = differs ? 1 : 0;
    if (!differs) continue;
    uint8_t* pixel = out.data() + i * width;
    // As in ScaleInto: a repeated row is the one above, copied.
    const bool repeats = i > 0 && rows_[i - 1].first == row.first && rows_[i - 1].count == row.count;
    if (repeats) {
      std::copy(pixel - width, pixel, pixel);
    } else {
      ScaleRow(page, row, number, pixel);
    }
  }
}

uint32_t SymbolWriter::Black() const {
  // Colour 16 is the black of xterm's colour cube, which themes leave
  // alone; the 16 ANSI colours have only colour 0.
  return colours_ == ColourDepth::k256 ? 16 : 0;
}

bool SymbolWriter::IsBlank(const SymbolCell& cell) const {
  if (colours_ == ColourDepth::kNone) return cell.symbol == U' ';
  const uint32_t black = Black();
  if (cell.symbol == U' ') return cell.background == black;
  if (cell.symbol == kFullBlock) return cell.foreground == black;
  return cell.foreground == black && cell.background == black;
}

std::string SymbolWriter::ClearScreen() const {
  std::string out = "\x1b[0m";
  if (colours_ != ColourDepth::kNone) {
    out += "\x1b[";
    AppendColour(Black(), true, out);
    out += 'm';
  }
  out += "\x1b[2J";
  return out;
}

void SymbolWriter::AppendColour(uint32_t colour, bool background, std::string& out) const {
  switch (colours_) {
    case ColourDepth::kNone:
      break;
    case ColourDepth::k16:
      out += std::to_string((colour < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + (colour & 7));
      break;
    case ColourDepth::k256:
      out += background ? "48;5;" : "38;5;";
      out += std::to_string(colour & 0xFF);
      break;
    case ColourDepth::kDirect:
      out += background ? "48;2;" : "38;2;";
      out += std::to_string((colour >> 16) & 0xFF) + ';' + std::to_string((colour >> 8) & 0xFF) + ';' +
             std::to_string(colour & 0xFF);
      break;
  }
}

void SymbolWriter::SetColours(const SymbolCell& cell, std::string& out) {
  if (colours_ == ColourDepth::kNone) return;
  // A blank shows only its background, a full block only its foreground.
  const bool change_foreground =
      cell.symbol != U' ' && (!foreground_known_ || pen_foreground_ != cell.foreground);
  const bool change_background =
      cell.symbol != kFullBlock && (!background_known_ || pen_background_ != cell.background);
  if (!change_foreground && !change_background) return;
  out += "\x1b[";
  if (change_foreground) AppendColour(cell.foreground, false, out);
  if (change_foreground && change_background) out += ';';
  if (change_background) AppendColour(cell.background, true, out);
  out += 'm';
  if (change_foreground) {
    pen_foreground_ = cell.foreground;
    foreground_known_ = true;
  }
  if (change_background) {
    pen_background_ = cell.background;
    background_known_ = true;
  }
}

void SymbolWriter::MoveTo(int column, int row, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) return;
  if (row == cursor_row_ && column > cursor_column_ && cursor_column_ >= 0) {
    const int gap = column - cursor_column_;
    out += gap == 1 ? std::string("\x1b[C") : "\x1b[" + std::to_string(gap) + "C";
  } else {
    out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
  }
  cursor_column_ = column;
  cursor_row_ = row;
}

void SymbolWriter::Write(const std::vector<SymbolCell>& cells, const PictureLayout& layout, std::string& out) {
  const size_t count = static_cast<size_t>(layout.columns) * layout.rows;
  if (cells.size() < count) return;
  const bool full = !valid_ || !(layout == shown_layout_);
  if (full) {
    out += ClearScreen();
    if (!erase_paints_ && colours_ != ColourDepth::kNone) {
      // The erase left the terminal's own background, white on a light
      // theme: blanks in the black pen make the letterbox and the
      // picture's empty cells black.
      const std::string blank_row(static_cast<size_t>(layout.terminal_columns), ' ');
      for (int row = 0; row < layout.terminal_rows; ++row) {
        out += "\x1b[" + std::to_string(row + 1) + ";1H" + blank_row;
      }
    }
    foreground_known_ = false;
    background_known_ = colours_ != ColourDepth::kNone;
    pen_background_ = Black();
    cursor_column_ = cursor_row_ = -1;
    shown_.assign(count, SymbolCell{});
    shown_layout_ = layout;
  }
  for (int row = 0; row < layout.rows; ++row) {
    for (int column = 0; column < layout.columns; ++column) {
      const size_t index = static_cast<size_t>(row) * layout.columns + column;
      const SymbolCell cell = AsShown(cells[index]);
      if (!full && shown_[index] == cell) continue;
      const bool cleared_already = full && IsBlank(cell);
      shown_[index] = cell;
      if (cleared_already) continue;
      MoveTo(layout.column + column, layout.row + row, out);
      SetColours(cell, out);
      cp437::AppendUtf8(out, utf8_ || cell.symbol < 0x80 ? cell.symbol : U'#');
      // Without autowrap the cursor stays on the last column.
      if (++cursor_column_ >= layout.terminal_columns) cursor_column_ = cursor_row_ = -1;
    }
  }
  valid_ = true;
}
