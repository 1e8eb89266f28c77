// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "ansi_bbs_picture.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "character_marks.h"
#include "palette.h"
#include "pc_colours.h"

namespace bbs_picture {

namespace {

constexpr Cell kBlankCell{};
constexpr int kColours = 16;
constexpr uint8_t kFirstBright = 8;
// SGR 0 leaves the pen light grey on black.
constexpr uint8_t kResetForeground = 7;
constexpr uint8_t kResetBackground = 0;

bool ShowsForeground(uint8_t glyph) { return glyph != kBlank; }
bool ShowsBackground(uint8_t glyph) { return glyph != kFullBlock; }

// How many pixels of each colour one half of a cell holds.
struct HalfCount {
  std::array<uint16_t, kColours> of{};
  int pixels = 0;
  int Ink() const { return pixels - of[0]; }
  // The commonest colour other than black; the higher number on a tie.
  uint8_t Commonest() const {
    uint8_t best = 0;
    for (int colour = 1; colour < kColours; ++colour) {
      if (of[colour] != 0 && of[colour] >= of[best == 0 ? colour : best]) best = static_cast<uint8_t>(colour);
    }
    return best;
  }
  // Black when empty, the one colour when it (nearly) fills the half,
  // -1 when the half is a mixture.
  int Flat() const {
    if (Ink() == 0) return 0;
    const uint8_t colour = Commonest();
    return of[colour] * 8 >= pixels * 7 ? colour : -1;
  }
};

// A cell's row of pixels, 8 bytes read as one.
uint64_t EightPixels(const Page& page, int x, int y) {
  uint64_t pixels;
  std::memcpy(&pixels, &page.pixels[static_cast<size_t>(y) * kPageWidth_px + x], sizeof pixels);
  return pixels;
}

// How many of a word's 8 bytes are not 0.
int NonZeroBytes(uint64_t word) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kEveryByte = 0x0101010101010101ull;
  // The top bit of each byte ends up set when any bit of the byte was;
  // those bits, moved to the bottom of their bytes, are summed into the
  // top byte by the multiplication.
  const uint64_t set = ((word & kLow7) + kLow7) | word;
  return static_cast<int>((((set & ~kLow7) >> 7) * kEveryByte) >> 56);
}

void Count(const Page& page, int x, int first_row, int end_row, bool monochrome, HalfCount& half) {
  static_assert(kCellWidth_px == sizeof(uint64_t), "a cell's row is read as one 64-bit word");
  constexpr uint64_t kEveryByte = 0x0101010101010101ull;
  const uint32_t chunk = uint32_t{1} << (x / kInkChunk_px);
  for (int y = first_row; y < end_row; ++y) {
    half.pixels += kCellWidth_px;
    // Outside the ink marks a page is black, whatever its bytes hold (a
    // page kept for later copies only what the marks name).
    const uint64_t row = (page.ink[y] & chunk) == 0 ? 0 : EightPixels(page, x, y) & (kEveryByte * 15);
    const int lit = NonZeroBytes(row);
    half.of[0] += static_cast<uint16_t>(kCellWidth_px - lit);
    if (lit == 0) continue;
    if (monochrome) {
      half.of[15] += static_cast<uint16_t>(lit);
      continue;
    }
    // Most rows hold one colour beside black (an outline, the interleaved
    // fill, a star): counted a word at a time. The bytes of that colour
    // are the ones the XOR with it turns to 0.
    const auto colour = static_cast<uint8_t>(row >> (__builtin_ctzll(row) & ~7) & 15);
    const int of_colour = kCellWidth_px - NonZeroBytes(row ^ (kEveryByte * colour));
    if (of_colour == lit) {
      half.of[colour] += static_cast<uint16_t>(lit);
      continue;
    }
    const uint8_t* pixel = &page.pixels[static_cast<size_t>(y) * kPageWidth_px + x];
    for (int i = 0; i < kCellWidth_px; ++i) {
      const uint8_t any = pixel[i] & 15;
      if (any != 0) ++half.of[any];
    }
  }
}

// For each cell of a band, whether any of its pixels is not black: the
// band's rows ORed together, 8 pixels to a word, only where the page's
// ink marks say a row's 32-pixel chunk may hold colour.
void InkOfBand(const Page& page, int first_row, int end_row, std::array<uint64_t, kColumns>& ink) {
  constexpr int kCellsPerChunk = kInkChunk_px / kCellWidth_px;
  ink.fill(0);
  for (int y = first_row; y < end_row; ++y) {
    ForEachChunkRun(page.ink[y], [&](int first, int last) {
      for (int column = first * kCellsPerChunk; column < (last + 1) * kCellsPerChunk; ++column) {
        ink[column] |= EightPixels(page, column * kCellWidth_px, y);
      }
    });
  }
}

// The code page 437 glyphs that read as shapes, as a VGA draws them in
// 8 x 14 dots (bit 7 the leftmost): a cell that is neither flat halves
// nor a few specks is whichever of them, in two colours, looks closest to
// its pixels. Earlier glyphs win a tie. The tee down (194) is left out:
// before a shade, a vertical line or a corner (bytes 128 to 191) it makes
// the pair UTF-8 spells a Latin-1 letter with, the mark of a door that
// sends UTF-8 by mistake, which the callers' own test screen refuses.
struct ShapeGlyph {
  uint8_t byte;
  std::array<uint8_t, kGlyphRows> rows;
};
constexpr ShapeGlyph kShapes[] = {
    {kBlank, {}},
    {kFullBlock, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {kUpperHalf, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}},
    {kLowerHalf, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {kLeftHalf, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},
    {kRightHalf, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
    {kMediumShade, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}},
    {kLightShade, {0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44}},
    {kDarkShade, {0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77}},
    {0xC4, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0}},                                      // ─
    {0xB3, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},  // │
    {0xDA, {0, 0, 0, 0, 0, 0, 0, 0x1F, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},                       // ┌
    {0xBF, {0, 0, 0, 0, 0, 0, 0, 0xF8, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},                       // ┐
    {0xC0, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x1F, 0, 0, 0, 0, 0, 0}},                    // └
    {0xD9, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0xF8, 0, 0, 0, 0, 0, 0}},                    // ┘
    {0xC1, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0xFF, 0, 0, 0, 0, 0, 0}},                    // ┴
    {0xC5, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0xFF, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},  // ┼
    {kMiddleDot, {0, 0, 0, 0, 0, 0x18, 0x18, 0, 0, 0, 0, 0, 0, 0}},
};
constexpr int kShapeCount = static_cast<int>(sizeof kShapes / sizeof kShapes[0]);

// In colour, closeness is measured pixel by pixel: each glyph is a mask
// of the band's pixels (its rows stretched over the band's), each colour
// of the cell another, and a glyph's share of a colour a population count.
// Sums over blocks of 2 x 2 dots, which let a shade match a fine mixture
// whatever its phase, scored lower beside the page (make bench's picture
// figure), as did keeping a cell with ink from a blank. An ASCII caller's
// stand-ins have no phase, and no colours to turn a shade inside out:
// there the page colours of each block of 2 x 2 dots are added up.
constexpr int kAsciiBlock = 2;
constexpr int kAsciiBlocks = (kCellWidth_px / kAsciiBlock) * (kGlyphRows / kAsciiBlock);
// The tallest band, on a screen of one row, in 64-pixel words.
constexpr int kMaskWords = (kCellWidth_px * kPageHeight_px + 63) / 64;

struct Rgb {
  int64_t r = 0, g = 0, b = 0;
};
Rgb RgbOf(uint8_t colour) {
  const uint32_t argb = kDefaultPalette[colour & 15];
  return {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF};
}
int64_t Dot(const Rgb& a, const Rgb& b) { return a.r * b.r + a.g * b.g + a.b * b.b; }

// What a glyph's error needs: with n a block's (or pixel's) dots of the
// glyph and rest its other pixels, the sums of n * n, n * rest and
// rest * rest, and of the page's colours weighed by n and by rest.
struct ShapeTerms {
  int64_t a = 0, m = 0, c = 0;
  Rgb on, off;
};

// The glyph and two colours with the least error; the foreground among
// the colours the cell has (and black), the background among the dark ones
// of them (and black).
Cell Closest(const std::array<ShapeTerms, kShapeCount>& terms, uint16_t present) {
  // Higher numbers first, so that they win a tie.
  std::array<uint8_t, kColours> candidates{};
  int candidate_count = 0;
  for (int colour = kColours - 1; colour >= 0; --colour) {
    if (present & (1u << colour)) candidates[candidate_count++] = static_cast<uint8_t>(colour);
  }
  Cell best = kBlankCell;
  int64_t best_error = INT64_MAX;
  for (int g = 0; g < kShapeCount; ++g) {
    // The error for colours F and B, less what all glyphs share, is
    // A|F|^2 + 2 M F.B + C|B|^2 - 2 F.On - 2 B.Off.
    const ShapeTerms& t = terms[g];
    if (t.m == 0) {
      // No block mixes dots and other pixels (pixel by pixel, always): the
      // foreground's part and the background's part are least apart.
      int64_t fg_error = INT64_MAX, bg_error = INT64_MAX;
      uint8_t fg = 0, bg = 0;
      for (int k = 0; k < candidate_count; ++k) {
        const Rgb colour = RgbOf(candidates[k]);
        const int64_t as_fg = t.a * Dot(colour, colour) - 2 * Dot(colour, t.on);
        const int64_t as_bg = t.c * Dot(colour, colour) - 2 * Dot(colour, t.off);
        if (as_fg < fg_error) fg_error = as_fg, fg = candidates[k];
        if (candidates[k] < kFirstBright && as_bg < bg_error) bg_error = as_bg, bg = candidates[k];
      }
      if (fg_error + bg_error < best_error) {
        best_error = fg_error + bg_error;
        best = {kShapes[g].byte, fg, bg};
      }
      continue;
    }
    for (int f = 0; f < candidate_count; ++f) {
      const Rgb fg = RgbOf(candidates[f]);
      for (int b = 0; b < candidate_count; ++b) {
        if (candidates[b] >= kFirstBright) continue;
        const Rgb bg = RgbOf(candidates[b]);
        const int64_t error =
            t.a * Dot(fg, fg) + 2 * t.m * Dot(fg, bg) + t.c * Dot(bg, bg) - 2 * Dot(fg, t.on) - 2 * Dot(bg, t.off);
        if (error < best_error) {
          best_error = error;
          best = {kShapes[g].byte, candidates[f], candidates[b]};
        }
      }
    }
  }
  // The same look in the fewest bytes: one colour all over is a full
  // block of it (a blank when black), which sets the foreground alone.
  const uint8_t only = best.glyph == kBlank ? best.background : best.glyph == kFullBlock ? best.foreground : 16;
  if (best.foreground == best.background) return best.foreground == 0 ? kBlankCell : Cell{kFullBlock, best.foreground, 0};
  if (only < kColours) return only == 0 ? kBlankCell : Cell{kFullBlock, only, 0};
  return best;
}

// For one height of band: the glyph row each page row shows, and each
// glyph as a mask of the band's pixels (bit y * 8 + x) and of its 2 x 2
// blocks for ASCII.
struct BandShapes {
  int height = 0;
  int words = 0;
  std::vector<uint8_t> glyph_row;
  std::array<std::array<uint64_t, kMaskWords>, kShapeCount> masks{};
  std::array<int64_t, kShapeCount> lit{};
  // ASCII: the page pixels of each block, and each glyph's dots in it.
  std::array<int, kAsciiBlocks> block_pixels{};
  std::array<std::array<int, kAsciiBlocks>, kShapeCount> block_dots{};

  static int BlockOf(int glyph_row_of_pixel, int x) {
    return (glyph_row_of_pixel / kAsciiBlock) * (kCellWidth_px / kAsciiBlock) + x / kAsciiBlock;
  }

  void For(int band_height) {
    if (height == band_height) return;
    height = band_height;
    words = (kCellWidth_px * band_height + 63) / 64;
    glyph_row.resize(static_cast<size_t>(band_height));
    for (auto& mask : masks) mask.fill(0);
    lit.fill(0);
    block_pixels.fill(0);
    for (auto& dots : block_dots) dots.fill(0);
    for (int y = 0; y < band_height; ++y) {
      const int row = y * kGlyphRows / band_height;
      glyph_row[y] = static_cast<uint8_t>(row);
      for (int x = 0; x < kCellWidth_px; ++x) {
        const int bit = y * kCellWidth_px + x;
        ++block_pixels[BlockOf(row, x)];
        for (int g = 0; g < kShapeCount; ++g) {
          if (!((kShapes[g].rows[row] >> (7 - x)) & 1)) continue;
          masks[g][bit / 64] |= uint64_t{1} << (bit % 64);
          ++lit[g];
          ++block_dots[g][BlockOf(row, x)];
        }
      }
    }
  }
};

// The set bits of a word, in a few steps inline: without a processor's
// own instruction (which the x86-64 baseline lacks) the compiler's call
// costs more than the rest of a glyph's work.
int CountBits(uint64_t word) {
  word -= (word >> 1) & 0x5555555555555555ull;
  word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((word * 0x0101010101010101ull) >> 56);
}

Cell ClosestShape(const Page& page, int x, int first_row, int end_row, const BandShapes& band) {
  const uint32_t chunk = uint32_t{1} << (x / kInkChunk_px);
  std::array<std::array<uint64_t, kMaskWords>, kColours> of_colour;
  std::array<int64_t, kColours> count{};
  uint16_t present = 1;  // black, always
  for (int y = first_row; y < end_row; ++y) {
    if ((page.ink[y] & chunk) == 0) continue;
    const uint8_t* pixel = &page.pixels[static_cast<size_t>(y) * kPageWidth_px + x];
    for (int i = 0; i < kCellWidth_px; ++i) {
      const uint8_t colour = pixel[i] & 15;
      if (colour == 0) continue;
      if (!(present & (1u << colour))) {
        present |= static_cast<uint16_t>(1u << colour);
        std::fill_n(of_colour[colour].begin(), band.words, 0);
      }
      const int bit = (y - first_row) * kCellWidth_px + i;
      of_colour[colour][bit / 64] |= uint64_t{1} << (bit % 64);
      ++count[colour];
    }
  }
  const int64_t pixels = static_cast<int64_t>(kCellWidth_px) * (end_row - first_row);
  std::array<ShapeTerms, kShapeCount> terms;
  for (int g = 0; g < kShapeCount; ++g) {
    ShapeTerms& t = terms[g];
    t.a = band.lit[g];
    t.c = pixels - band.lit[g];
    for (int colour = 1; colour < kColours; ++colour) {
      if (!(present & (1u << colour))) continue;
      int64_t on = 0;
      for (int w = 0; w < band.words; ++w) on += CountBits(of_colour[colour][w] & band.masks[g][w]);
      const Rgb rgb = RgbOf(static_cast<uint8_t>(colour));
      const int64_t off = count[colour] - on;
      t.on.r += on * rgb.r, t.on.g += on * rgb.g, t.on.b += on * rgb.b;
      t.off.r += off * rgb.r, t.off.g += off * rgb.g, t.off.b += off * rgb.b;
    }
  }
  return Closest(terms, present);
}

// ASCII: the page's lit pixels (all counting as white) added up in 2 x 2
// blocks of the glyph's dots.
Cell ClosestAsciiShape(const Page& page, int x, int first_row, int end_row, const BandShapes& band) {
  const uint32_t chunk = uint32_t{1} << (x / kInkChunk_px);
  std::array<int64_t, kAsciiBlocks> lit{};
  bool any = false;
  for (int y = first_row; y < end_row; ++y) {
    if ((page.ink[y] & chunk) == 0) continue;
    const uint8_t* pixel = &page.pixels[static_cast<size_t>(y) * kPageWidth_px + x];
    for (int i = 0; i < kCellWidth_px; ++i) {
      if ((pixel[i] & 15) == 0) continue;
      ++lit[BandShapes::BlockOf(band.glyph_row[y - first_row], i)];
      any = true;
    }
  }
  const Rgb white = RgbOf(15);
  std::array<ShapeTerms, kShapeCount> terms;
  for (int g = 0; g < kShapeCount; ++g) {
    ShapeTerms& t = terms[g];
    int64_t on = 0, off = 0;
    for (int k = 0; k < kAsciiBlocks; ++k) {
      const int64_t n = band.block_dots[g][k], rest = band.block_pixels[k] - n;
      t.a += n * n, t.m += n * rest, t.c += rest * rest;
      on += n * lit[k], off += rest * lit[k];
    }
    t.on = {on * white.r, on * white.g, on * white.b};
    t.off = {off * white.r, off * white.g, off * white.b};
  }
  return Closest(terms, any ? (1u | 1u << 15) : 1u);
}

Cell SpeckCell(const character_marks::Mark& mark) {
  const uint8_t glyph = mark.kind == character_marks::Kind::kSpeckHigh     ? kHighDot
                        : mark.kind == character_marks::Kind::kSpeckMiddle ? kMiddleDot
                                                                            : kLowDot;
  return {glyph, mark.colour, 0};
}

void PageToCellsOf(const Page& page, int rows, bool monochrome, std::vector<Cell>& cells) {
  cells.assign(static_cast<size_t>(kColumns) * rows, kBlankCell);
  std::vector<character_marks::Mark> marks;
  character_marks::FindMarks(page, kColumns, rows, marks);
  BandShapes shapes;
  for (int row = 0; row < rows; ++row) {
    const int first = row * kPageHeight_px / rows;
    const int end = (row + 1) * kPageHeight_px / rows;
    const int middle = (first + end + 1) / 2;
    std::array<uint64_t, kColumns> ink;
    InkOfBand(page, first, end, ink);
    for (int column = 0; column < kColumns; ++column) {
      const size_t index = static_cast<size_t>(row) * kColumns + column;
      const character_marks::Mark& mark = marks[index];
      if (mark.kind == character_marks::Kind::kText) {
        cells[index] = {mark.byte, monochrome ? uint8_t{15} : mark.colour, 0};
        continue;
      }
      if (ink[column] == 0 || mark.kind == character_marks::Kind::kClear) continue;
      if (mark.kind != character_marks::Kind::kNone) {
        cells[index] = SpeckCell(mark);
        if (monochrome) cells[index].foreground = 15;
        continue;
      }
      const int x = column * kCellWidth_px;
      HalfCount top;
      HalfCount bottom;
      Count(page, x, first, middle, monochrome, top);
      Count(page, x, middle, end, monochrome, bottom);
      // Flat halves are exactly a block or a half block.
      const int upper = top.Flat();
      const int lower = bottom.Flat();
      if (upper >= 0 && lower >= 0) {
        const auto up = static_cast<uint8_t>(upper);
        const auto down = static_cast<uint8_t>(lower);
        if (up == down) {
          cells[index] = up == 0 ? kBlankCell : Cell{kFullBlock, up, 0};
          continue;
        }
        if (down < kFirstBright) {
          cells[index] = {kUpperHalf, up, down};
          continue;
        }
        if (up < kFirstBright) {
          cells[index] = {kLowerHalf, down, up};
          continue;
        }
      }
      shapes.For(end - first);
      cells[index] = monochrome ? ClosestAsciiShape(page, x, first, end, shapes) : ClosestShape(page, x, first, end, shapes);
    }
  }
  cells.back() = kBlankCell;
}

// ANSI-BBS has the eight low colours alone; the bright half is bold.
int SgrColourOf(uint8_t pc_colour) { return AnsiColourOf(pc_colour) & 7; }

size_t DigitCount(int number) { return number < 10 ? 1 : number < 100 ? 2 : 3; }

}  // namespace

bool LookAlike(const Cell& a, const Cell& b) {
  if (a.glyph != b.glyph) return false;
  if (ShowsForeground(a.glyph) && a.foreground != b.foreground) return false;
  return !ShowsBackground(a.glyph) || a.background == b.background;
}

void PageToCells(const Page& page, int rows, std::vector<Cell>& cells) {
  PageToCellsOf(page, rows, false, cells);
}

char AsciiStandIn(uint8_t glyph) {
  // Text is ASCII already.
  if (glyph >= 32 && glyph < 127) return static_cast<char>(glyph);
  switch (glyph) {
    case kLightShade: return '.';
    case kMediumShade: return ':';
    case kDarkShade: return '%';
    case kFullBlock: return '#';
    case kLowerHalf: return '_';
    case kUpperHalf: return '"';
    case kLeftHalf: return '[';
    case kRightHalf: return ']';
    case kMiddleDot: return '*';
    case 0xC4: return '-';
    case 0xB3: return '|';
    case 0xDA: case 0xBF: case 0xC0: case 0xD9: case 0xC2: case 0xC1: case 0xC5: return '+';
    default: return ' ';
  }
}

PictureEncoder::PictureEncoder(int rows) : rows_(std::clamp(rows, 1, kPageHeight_px / 2)) {}

void PictureEncoder::ForgetCursorAndPen() {
  cursor_column_ = -1;
  cursor_row_ = -1;
  pen_known_ = false;
}

void PictureEncoder::Encode(const Page& page, std::string& out) {
  PageToCells(page, rows_, cells_);
  EncodeCells(cells_, out);
}

void PictureEncoder::MoveTo(int column, int row, std::string& out) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  out += "\x1b[";
  out += std::to_string(row + 1);
  // Column 1 is the sequence's own default.
  if (column > 0) {
    out += ';';
    out += std::to_string(column + 1);
  }
  out += 'H';
  cursor_column_ = column;
  cursor_row_ = row;
}

bool PictureEncoder::PenFits(const Cell& cell) const {
  if (!pen_known_) return false;
  if (ShowsForeground(cell.glyph) && pen_.foreground != cell.foreground) return false;
  return !ShowsBackground(cell.glyph) || pen_.background == cell.background;
}

void PictureEncoder::SetPenFor(const Cell& cell, std::string& out) {
  if (PenFits(cell)) return;
  const bool set_foreground = ShowsForeground(cell.glyph);
  const bool set_background = ShowsBackground(cell.glyph);
  const uint8_t foreground = cell.foreground;
  const uint8_t background = cell.background;
  auto add = [](std::string& params, const std::string& param) {
    if (!params.empty()) params += ';';
    params += param;
  };
  // From a reset: always possible.
  std::string reset = "0";
  Pen after_reset{kResetForeground, kResetBackground};
  if (set_foreground) {
    if (foreground >= kFirstBright) add(reset, "1");
    if ((foreground & 7) != kResetForeground) add(reset, std::to_string(30 + SgrColourOf(foreground)));
    after_reset.foreground = foreground;
  }
  if (set_background && background != kResetBackground) {
    add(reset, std::to_string(40 + SgrColourOf(background)));
  }
  if (set_background) after_reset.background = background;
  // From the pen as it is: not when a bright foreground must turn dark,
  // which only a reset does among the sequences a door may use.
  std::string keep;
  Pen after_keep = pen_;
  bool keep_possible = pen_known_;
  if (keep_possible && set_foreground && foreground != pen_.foreground) {
    if (foreground < kFirstBright && pen_.foreground >= kFirstBright) {
      keep_possible = false;
    } else {
      if (foreground >= kFirstBright && pen_.foreground < kFirstBright) add(keep, "1");
      if ((foreground & 7) != (pen_.foreground & 7)) add(keep, std::to_string(30 + SgrColourOf(foreground)));
      after_keep.foreground = foreground;
    }
  }
  if (keep_possible && set_background && background != pen_.background) {
    add(keep, std::to_string(40 + SgrColourOf(background)));
    after_keep.background = background;
  }
  const bool use_keep = keep_possible && keep.size() <= reset.size();
  out += "\x1b[";
  out += use_keep ? keep : reset;
  out += 'm';
  pen_ = use_keep ? after_keep : after_reset;
  pen_known_ = true;
}

void PictureEncoder::Put(const Cell& cell, int column, int row, std::string& out) {
  MoveTo(column, row, out);
  SetPenFor(cell, out);
  out += static_cast<char>(cell.glyph);
  shown_[static_cast<size_t>(row) * kColumns + column] = cell;
  // After the last column CTerm has moved to the next row and other
  // terminals wait at the margin: the next cell is placed anew.
  if (++cursor_column_ >= kColumns) {
    cursor_column_ = -1;
    cursor_row_ = -1;
  }
}

void PictureEncoder::EraseRestOfRow(int column, int row, std::string& out) {
  MoveTo(column, row, out);
  // The erased cells take the pen's background.
  SetPenFor(kBlankCell, out);
  out += "\x1b[K";
  std::fill(shown_.begin() + static_cast<ptrdiff_t>(row) * kColumns + column,
            shown_.begin() + static_cast<ptrdiff_t>(row + 1) * kColumns, kBlankCell);
}

void PictureEncoder::EncodeCells(const std::vector<Cell>& cells, std::string& out) {
  if (!valid_) {
    out += "\x1b[0m\x1b[2J";
    shown_.assign(static_cast<size_t>(kColumns) * rows_, kBlankCell);
    // ANSI.SYS homes the cursor on a clear, other terminals leave it.
    ForgetCursorAndPen();
    pen_ = Pen{kResetForeground, kResetBackground};
    pen_known_ = true;
    valid_ = true;
  }
  for (int row = 0; row < rows_; ++row) {
    const Cell* want = &cells[static_cast<size_t>(row) * kColumns];
    const Cell* have = &shown_[static_cast<size_t>(row) * kColumns];
    // The cells from here on are to be blank.
    int blank_from = kColumns;
    while (blank_from > 0 && LookAlike(want[blank_from - 1], kBlankCell)) --blank_from;
    const int last = row == rows_ - 1 ? kColumns - 1 : kColumns;
    for (int column = 0; column < last; ++column) {
      if (LookAlike(want[column], have[column])) continue;
      if (column >= blank_from) {
        int changed = 0;
        for (int i = column; i < last; ++i) changed += LookAlike(have[i], kBlankCell) ? 0 : 1;
        // Three bytes erase them all; each written blank costs one.
        if (changed > 3) {
          EraseRestOfRow(column, row, out);
          break;
        }
      }
      // A short run of unchanged cells is written again where that costs
      // less than placing the cursor after it.
      if (cursor_row_ == row && cursor_column_ >= 0 && cursor_column_ < column) {
        const int gap = column - cursor_column_;
        const size_t move_cost = 4 + DigitCount(row + 1) + DigitCount(column + 1);
        bool fits = static_cast<size_t>(gap) < move_cost;
        for (int i = cursor_column_; fits && i < column; ++i) fits = PenFits(have[i]);
        for (int i = cursor_column_; fits && i < column; ++i) out += static_cast<char>(have[i].glyph);
        if (fits) cursor_column_ = column;
      }
      Put(want[column], column, row, out);
    }
  }
}

void PictureEncoder::EncodeAscii(const Page& page, std::string& out) {
  PageToCellsOf(page, rows_, true, cells_);
  out += '\f';
  // The form feed leaves a blank screen: rows after the last drawn one
  // need nothing.
  int last_row = rows_ - 1;
  auto row_end = [&](int row) {
    const Cell* cells = &cells_[static_cast<size_t>(row) * kColumns];
    // A line is kept off the last column, which wraps on some terminals
    // and not yet on others.
    int end = kColumns - 1;
    while (end > 0 && cells[end - 1].glyph == kBlank) --end;
    return end;
  };
  while (last_row >= 0 && row_end(last_row) == 0) --last_row;
  for (int row = 0; row <= last_row; ++row) {
    const Cell* cells = &cells_[static_cast<size_t>(row) * kColumns];
    const int end = row_end(row);
    for (int column = 0; column < end; ++column) out += AsciiStandIn(cells[column].glyph);
    if (row < last_row) out += "\r\n";
  }
  // The caller's screen is text now, not the picture.
  valid_ = false;
}

}  // namespace bbs_picture
