// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// How a 640 x 350 page is shown in a window of any size: at the 4:3 shape
// of the monitor it was made for, as large as fits, centred, with black
// bars beside or above it. Two ways to scale it:
//  - sharp (the default): each axis is scaled up by the smallest whole
//    number that covers the target with nearest-neighbour, then filtered
//    linearly (by area) down to the exact size. Every source row then
//    shows as rows of one height, with at most one blended row between
//    two source rows, and keeps exactly its share of the picture.
//  - nearest: each target pixel takes the source pixel it falls on, so at
//    640 x 480 every third row or so is doubled.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "palette.h"
#include "page.h"

enum class ScaleMode { kSharp, kNearest };

// "sharp" or "nearest"; nothing for any other name.
std::optional<ScaleMode> ScaleModeNamed(std::string_view name);

struct ShownRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ShownRect&) const = default;
};

// The largest 4:3 rectangle that fits the window, centred in it.
ShownRect FitFourByThree(int window_width_px, int window_height_px);

// The whole of a blend's weight: a blended line takes 1 to 127 parts of
// 128 from the second source line.
constexpr unsigned kBlendWhole = 128;

// One target line (row or column) as its first source line and the weight,
// out of kBlendWhole, of the source line after it; 0 for a line of one
// source.
struct ScaleTap {
  uint16_t first = 0;
  uint16_t weight_of_next = 0;
};

// Target rows first to last (inclusive) that a Draw wrote.
struct RowBand {
  int first = 0;
  int last = 0;
};

// The taps of one axis: source_count lines onto target_count.
std::vector<ScaleTap> ScaleTaps(ScaleMode mode, int source_count, int target_count);

class PageScaler {
 public:
  PageScaler(ScaleMode mode, int width_px, int height_px);

  int width() const { return width_px_; }
  int height() const { return height_px_; }

  // Draws the page through the palette (given in the target's own pixel
  // format) into the target: height() rows of width() pixels, each row
  // pitch_bytes after the one above. Only the rows whose source rows
  // changed since the last Draw into the same target are written; the
  // bands of rows written are returned.
  const std::vector<RowBand>& Draw(const Page& page, const Palette32& palette, uint8_t* target, size_t pitch_bytes);
  // The next Draw writes every row, for a target whose pixels were lost.
  void Invalidate() { have_last_ = false; }

  // For each target row, the mask of the source row pieces whose target
  // columns the last Draw wrote there (0 for a row it left as it was).
  const std::vector<uint64_t>& written_pieces() const { return written_pieces_; }
  // The target columns begin to end (exclusive) that take anything from
  // source pieces first to last: a target writes no others for them.
  struct ColumnSpan {
    int begin = 0;
    int end = 0;
  };
  ColumnSpan ColumnsOfPieces(int first_piece, int last_piece) const {
    return {piece_columns_[static_cast<size_t>(first_piece)].begin, piece_columns_[static_cast<size_t>(last_piece)].end};
  }

 private:
  // Target columns begin to end (exclusive) of one source row scaled
  // across into `out`; the other columns of `out` are left as they are.
  void ScaleRow(const uint8_t* source, uint32_t* out, int begin, int end);
  // The change finder: for each source row, the mask of its 16-pixel
  // pieces that changed since the last Draw (all of them when all).
  void FindChanges(const Page& page, bool all, std::array<uint64_t, kPageHeight_px>& changed);
  template <typename Visit>
  void ForChangedColumns(uint64_t mask, Visit visit) const;
  // One target row's changed columns, by each way of drawing them: in one
  // pass at the page's own width, blended from two source rows (below),
  // or scaled from one (made again unless repeat).
  void DrawInOnePass(const uint8_t* source, const uint8_t* below, const ScaleTap& tap, uint64_t mask, uint32_t* out);
  void DrawBlended(const uint8_t* source, const uint8_t* below, const ScaleTap& tap, uint64_t mask, uint32_t* out);
  void DrawWhole(const uint8_t* source, bool repeat, uint64_t mask, uint32_t* out);

  int width_px_ = 0;
  int height_px_ = 0;
  std::vector<ScaleTap> rows_;
  std::vector<ScaleTap> columns_;
  // The columns that blend two source pixels, and whether any do.
  std::vector<uint32_t> blended_columns_;
  bool columns_identity_ = false;
  // For each 16-pixel piece of a source row, the target columns that take
  // anything from it: a changed piece redraws those, and no others.
  std::vector<ColumnSpan> piece_columns_;
  // A source row spread across to the target's width, before conversion,
  // and for each 16 target columns where their sources start and which of
  // the 16 bytes from there each takes (for a byte shuffle).
  std::vector<uint8_t> spread_;
  std::vector<uint16_t> block_start_;
  std::vector<uint8_t> block_shuffle_;
  bool spread_by_blocks_ = false;
  // The blocks whose 16 source bytes lie inside the row, and a padded row
  // for those of the others.
  size_t direct_blocks_ = 0;
  std::vector<uint8_t> padded_end_;
  // What the last Draw drew, into where, so unchanged rows are left be.
  Page last_;
  bool have_last_ = false;
  const uint8_t* last_target_ = nullptr;
  size_t last_pitch_bytes_ = 0;
  PaletteLookup lookup_;
  std::vector<RowBand> bands_;
  std::vector<uint64_t> written_pieces_;
  // Rows scaled across before they are copied out: a source row's whole
  // rows, and the two source rows of a blended one.
  std::vector<uint32_t> whole_row_;
  std::vector<uint32_t> upper_row_;
  std::vector<uint32_t> lower_row_;
};

// Blends two pixels byte by byte: (a * (128 - w) + b * w) / 128, rounded.
uint32_t BlendPixel(uint32_t a, uint32_t b, unsigned weight_of_b);
