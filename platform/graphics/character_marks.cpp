// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "character_marks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace character_marks {

namespace {

constexpr int kFont_px = 8;

uint8_t PixelAt(const Page& page, int x, int y) {
  const uint32_t chunk = uint32_t{1} << (x / kInkChunk_px);
  if ((page.ink[static_cast<size_t>(y)] & chunk) == 0) return 0;
  return page.pixels[static_cast<size_t>(y) * kPageWidth_px + x] & 15;
}

// Whether every dot of a character is still in its colour on the page:
// anything drawn over it since shows as the picture instead.
bool StillShows(const Page& page, int left, int top, uint64_t dots, uint8_t colour) {
  for (int row = 0; row < kFont_px; ++row) {
    const int y = top + row;
    const auto bits = static_cast<uint8_t>(dots >> (8 * row));
    if (bits == 0 || y < 0 || y >= kPageHeight_px) continue;
    for (int column = 0; column < kFont_px; ++column) {
      const int x = left + column;
      if (!(bits & (0x80 >> column)) || x < 0 || x >= kPageWidth_px) continue;
      if (PixelAt(page, x, y) != colour) return false;
    }
  }
  return true;
}

// For each cell, how many of its lit pixels are dots of characters written
// as text.
struct CellInk {
  std::vector<int> text_dots;
};

void PlaceText(const Page& page, const PageText& line, int columns, int rows, std::vector<Mark>& marks,
               CellInk& ink) {
  const int length = std::min<int>(line.length, columns);
  std::array<bool, PageText::kMostCharacters> shows{};
  for (int k = 0; k < length; ++k) {
    shows[k] = line.dots[k] != 0 && StillShows(page, line.x + k * kFont_px, line.y, line.dots[k], line.colour);
  }
  // A character without dots (a space) goes with its line where the shown
  // characters on both sides of it do.
  for (int k = 0; k < length; ++k) {
    if (line.dots[k] != 0) continue;
    int before = k - 1, after = k + 1;
    while (before >= 0 && line.dots[before] == 0) --before;
    while (after < length && line.dots[after] == 0) ++after;
    shows[k] = before >= 0 && after < length && shows[before] && shows[after];
  }
  // The row whose band holds the middle of the characters, and the run of
  // cells whose middle is nearest the line's.
  const int middle_y = line.y + kFont_px / 2;
  if (middle_y < 0 || middle_y >= kPageHeight_px) return;
  const int row = static_cast<int>(static_cast<int64_t>(middle_y) * rows / kPageHeight_px);
  const double cell_px = static_cast<double>(kPageWidth_px) / columns;
  const double middle_x = line.x + length * kFont_px / 2.0;
  int first = static_cast<int>(std::lround(middle_x / cell_px - length / 2.0));
  first = std::clamp(first, 0, columns - length);
  for (int k = 0; k < length; ++k) {
    if (!shows[k]) continue;
    marks[static_cast<size_t>(row) * columns + first + k] = {Kind::kText, static_cast<uint8_t>(line.bytes[k]),
                                                             line.colour};
    // Its dots are counted where they lie, so that a cell they spill into
    // and nothing else lit is blank rather than a fragment of the letter.
    for (int dy = 0; dy < kFont_px; ++dy) {
      const int y = line.y + dy;
      const auto bits = static_cast<uint8_t>(line.dots[k] >> (8 * dy));
      if (bits == 0 || y < 0 || y >= kPageHeight_px) continue;
      const int cell_row = static_cast<int>(static_cast<int64_t>(y) * rows / kPageHeight_px);
      for (int dx = 0; dx < kFont_px; ++dx) {
        const int x = line.x + k * kFont_px + dx;
        if (!(bits & (0x80 >> dx)) || x < 0 || x >= kPageWidth_px) continue;
        const int cell_column = static_cast<int>(static_cast<int64_t>(x) * columns / kPageWidth_px);
        ++ink.text_dots[static_cast<size_t>(cell_row) * columns + cell_column];
      }
    }
  }
}

// What a cell's lit pixels add up to, kept only while they are few.
struct Specks {
  int count = 0;
  int sum_y = 0;
  std::array<uint8_t, kMostSpeckPixels> colours{};
};

// The lit pixels of each cell of a band of rows first to end, as Specks.
// text_dots: the band's cells' dots of text written nearby.
void CountBand(const Page& page, int first, int end, const std::array<uint16_t, kPageWidth_px>& column_of,
               const int* text_dots, std::vector<Specks>& band) {
  std::fill(band.begin(), band.end(), Specks{});
  for (int y = first; y < end; ++y) {
    const uint8_t* pixels = page.pixels.data() + static_cast<size_t>(y) * kPageWidth_px;
    ForEachChunkRun(page.ink[y], [&](int first_chunk, int last_chunk) {
      for (int x = first_chunk * kInkChunk_px; x < (last_chunk + 1) * kInkChunk_px; x += 8) {
        // Eight pixels of one cell that has too many lit for a speck
        // already (a letter's stroke) need not be looked at, unless text
        // spills into the cell, where all of them count.
        const bool one_cell = column_of[x] == column_of[x + 7];
        Specks& whole = band[column_of[x]];
        if (one_cell && whole.count > kMostSpeckPixels && text_dots[column_of[x]] == 0) continue;
        uint64_t eight;
        std::memcpy(&eight, pixels + x, sizeof eight);
        // Most of a frame's rows are black between the stars. A byte of 1
        // to 15 sets its top bit once 0x7F is added, and carries nothing
        // into the next.
        uint64_t lit = ((eight & 0x0F0F0F0F0F0F0F0Full) + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull;
        if (lit == 0) continue;
        if (one_cell && whole.count > kMostSpeckPixels) {
          whole.count += __builtin_popcountll(lit);
          continue;
        }
        for (; lit != 0; lit &= lit - 1) {
          const int i = __builtin_ctzll(lit) / 8;
          Specks& cell = band[column_of[x + i]];
          if (cell.count < kMostSpeckPixels) cell.colours[cell.count] = pixels[x + i] & 15;
          ++cell.count;
          cell.sum_y += y - first;
        }
      }
    });
  }
}

// A cell's mark from its lit pixels: a speck where they are few (and an
// eighth of its area at most), placed in thirds of its height.
Mark SpeckOf(const Specks& cell, int width, int height) {
  if (cell.count == 0 || cell.count > kMostSpeckPixels || cell.count * 8 > width * height) return {};
  // The commonest colour among them, the higher number on a tie.
  uint8_t colour = 0;
  int best = 0;
  for (int i = 0; i < cell.count; ++i) {
    const int n = static_cast<int>(std::count(cell.colours.begin(), cell.colours.begin() + cell.count, cell.colours[i]));
    if (n > best || (n == best && cell.colours[i] > colour)) best = n, colour = cell.colours[i];
  }
  const int third = cell.sum_y * 3 / (cell.count * height);
  return {third == 0 ? Kind::kSpeckHigh : third == 1 ? Kind::kSpeckMiddle : Kind::kSpeckLow, ' ', colour};
}

}  // namespace

void FindMarks(const Page& page, int columns, int rows, std::vector<Mark>& marks) {
  marks.assign(static_cast<size_t>(std::max(columns, 0)) * std::max(rows, 0), Mark{});
  if (columns <= 0 || rows <= 0) return;
  std::array<uint16_t, kPageWidth_px> column_of{};
  for (int x = 0; x < kPageWidth_px; ++x) column_of[x] = static_cast<uint16_t>(static_cast<int64_t>(x) * columns / kPageWidth_px);
  std::vector<Specks> band(static_cast<size_t>(columns));
  CellInk ink;
  ink.text_dots.assign(marks.size(), 0);
  // Words only where a cell is as wide as the font's characters: where it
  // is narrower the picture itself shows the font. They go first, so that
  // the cells their dots spill into are known before the pixels are.
  if (columns * kFont_px <= kPageWidth_px) {
    for (int i = 0; i < page.texts.count; ++i) PlaceText(page, page.texts.lines[i], columns, rows, marks, ink);
  }
  for (int row = 0; row < rows; ++row) {
    const int first = static_cast<int>(static_cast<int64_t>(row) * kPageHeight_px / rows);
    const int end = static_cast<int>(static_cast<int64_t>(row + 1) * kPageHeight_px / rows);
    if (end <= first) continue;
    bool any = false;
    for (int y = first; y < end; ++y) any |= page.ink[y] != 0;
    if (!any) continue;
    const int* text_dots = &ink.text_dots[static_cast<size_t>(row) * columns];
    CountBand(page, first, end, column_of, text_dots, band);
    for (int column = 0; column < columns; ++column) {
      const Specks& cell = band[column];
      Mark& mark = marks[static_cast<size_t>(row) * columns + column];
      if (mark.kind == Kind::kText) continue;
      // Nothing but dots of text written nearby: a blank.
      if (text_dots[column] > 0 && text_dots[column] >= cell.count) {
        mark = {Kind::kClear, ' ', 0};
        continue;
      }
      const int left = static_cast<int>(static_cast<int64_t>(column) * kPageWidth_px / columns);
      const int right = static_cast<int>(static_cast<int64_t>(column + 1) * kPageWidth_px / columns);
      mark = SpeckOf(cell, right - left, end - first);
    }
  }
}

}  // namespace character_marks
