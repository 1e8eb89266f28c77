// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "page_scaler.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "cpu_features.h"
#include "row_changes.h"
#include "row_writers.h"

std::optional<ScaleMode> ScaleModeNamed(std::string_view name) {
  if (name == "sharp") return ScaleMode::kSharp;
  if (name == "nearest") return ScaleMode::kNearest;
  return std::nullopt;
}

ShownRect FitFourByThree(int window_width_px, int window_height_px) {
  if (window_width_px <= 0 || window_height_px <= 0) return {};
  ShownRect rect;
  if (static_cast<int64_t>(window_width_px) * 3 >= static_cast<int64_t>(window_height_px) * 4) {
    rect.height = window_height_px;
    rect.width = static_cast<int>(static_cast<int64_t>(window_height_px) * 4 / 3);
  } else {
    rect.width = window_width_px;
    rect.height = static_cast<int>(static_cast<int64_t>(window_width_px) * 3 / 4);
  }
  rect.width = std::max(rect.width, 1);
  rect.height = std::max(rect.height, 1);
  rect.x = (window_width_px - rect.width) / 2;
  rect.y = (window_height_px - rect.height) / 2;
  return rect;
}

std::vector<ScaleTap> ScaleTaps(ScaleMode mode, int source_count, int target_count) {
  std::vector<ScaleTap> taps(static_cast<size_t>(std::max(target_count, 0)));
  const int64_t n = source_count, m = target_count;
  for (int64_t i = 0; i < m; ++i) {
    ScaleTap& tap = taps[static_cast<size_t>(i)];
    if (mode == ScaleMode::kNearest || m < n) {
      // Shrinking, sharp mode too takes the nearest source line: a blend of
      // three or more lines would only smear the picture.
      tap.first = static_cast<uint16_t>(i * n / m);
      continue;
    }
    // Scaled up by k = ceil(m / n) and then down by area, target line i
    // covers source positions [i * n / m, (i + 1) * n / m), which is less
    // than one source line: it takes one line whole, or parts of two.
    const int64_t low = i * n, high = (i + 1) * n;  // in units of 1 / m
    const int64_t first = low / m;
    const int64_t boundary = (first + 1) * m;
    tap.first = static_cast<uint16_t>(first);
    if (high > boundary && first + 1 < n) {
      tap.weight_of_next = static_cast<uint16_t>(((high - boundary) * kBlendWhole + n / 2) / n);
      if (tap.weight_of_next >= kBlendWhole) {
        tap.first = static_cast<uint16_t>(first + 1);
        tap.weight_of_next = 0;
      }
    }
  }
  return taps;
}

uint32_t BlendPixel(uint32_t a, uint32_t b, unsigned weight_of_b) {
  // Two bytes at a time, each in its own 16 bits: a byte's sum is at most
  // 255 * 128, so no byte's sum reaches into the next.
  const uint32_t keep = kBlendWhole - weight_of_b;
  constexpr uint32_t kEven = 0x00FF00FF, kHalf = (kBlendWhole / 2) * 0x00010001;
  const uint32_t even = ((a & kEven) * keep + (b & kEven) * weight_of_b + kHalf) >> 7 & kEven;
  const uint32_t odd = (((a >> 8) & kEven) * keep + ((b >> 8) & kEven) * weight_of_b + kHalf) >> 7 & kEven;
  return even | odd << 8;
}

namespace {

// A row padded by 16 bytes, so that a 16-byte load at any column stays
// inside it; only its last 32 columns are ever copied in, as a block's 16
// target columns take from fewer than 16 source columns when scaling up.
constexpr size_t kPaddedRow = kPageWidth_px + 16;
constexpr size_t kPaddedFrom = kPageWidth_px - 32;

}  // namespace

PageScaler::PageScaler(ScaleMode mode, int width_px, int height_px)
    : width_px_(std::max(width_px, 1)),
      height_px_(std::max(height_px, 1)),
      rows_(ScaleTaps(mode, kPageHeight_px, height_px_)),
      columns_(ScaleTaps(mode, kPageWidth_px, width_px_)),
      spread_(static_cast<size_t>(width_px_)) {
  columns_identity_ = width_px_ == kPageWidth_px;
  for (size_t x = 0; x < columns_.size(); ++x) {
    if (columns_[x].weight_of_next != 0) blended_columns_.push_back(static_cast<uint32_t>(x));
  }
  for (auto* row : {&whole_row_, &upper_row_, &lower_row_}) row->resize(static_cast<size_t>(width_px_));
  written_pieces_.resize(static_cast<size_t>(height_px_));
  // A target column takes source columns first to first + 1 (when it
  // blends), and `first` never falls from one column to the next; so the
  // columns that take from piece k lie from the first that reaches into it
  // to the first that starts past it.
  piece_columns_.resize(kPiecesPerRow);
  for (int k = 0; k < kPiecesPerRow; ++k) {
    const int piece_first = k * kPiece_px, piece_end = piece_first + kPiece_px;
    int begin = width_px_, end = width_px_;
    for (int x = width_px_ - 1; x >= 0; --x) {
      const ScaleTap& tap = columns_[static_cast<size_t>(x)];
      if (tap.first + (tap.weight_of_next != 0) >= piece_first) begin = x;
      if (tap.first >= piece_end) end = x;
    }
    piece_columns_[static_cast<size_t>(k)] = {begin, std::max(begin, end)};
  }
  // Spreading by byte shuffles needs each 16 target columns to take their
  // sources from within 16 bytes, which holds when scaling up.
  spread_by_blocks_ = CpuHasSsse3() && !columns_identity_ && width_px_ >= kPageWidth_px;
  if (spread_by_blocks_) {
    const size_t blocks = (columns_.size() + 15) / 16;
    spread_.resize(blocks * 16);
    block_start_.resize(blocks);
    block_shuffle_.resize(blocks * 16);
    padded_end_.assign(kPaddedRow, 0);
    for (size_t k = 0; k < blocks; ++k) {
      block_start_[k] = columns_[16 * k].first;
      if (block_start_[k] + 16u <= static_cast<unsigned>(kPageWidth_px)) direct_blocks_ = k + 1;
      for (size_t j = 0; j < 16; ++j) {
        const size_t x = std::min(16 * k + j, columns_.size() - 1);
        block_shuffle_[16 * k + j] = static_cast<uint8_t>(columns_[x].first - block_start_[k]);
      }
    }
  }
}

void PageScaler::ScaleRow(const uint8_t* source, uint32_t* out, int begin, int end) {
  if (begin >= end) return;
  if (columns_identity_) {
    lookup_.Convert(source + begin, static_cast<size_t>(end - begin), out + begin);
    return;
  }
  if (spread_by_blocks_) {
#if defined(__x86_64__) || defined(__i386__)
    // The 16-column blocks that hold columns begin to end; those whose 16
    // bytes would reach past the row take them from a padded copy of its end.
    const size_t first_block = static_cast<size_t>(begin) / 16;
    const size_t end_block = (static_cast<size_t>(end) + 15) / 16;
    const size_t split = std::clamp(direct_blocks_, first_block, end_block);
    SpreadBlocks(source, block_start_.data() + first_block, block_shuffle_.data() + 16 * first_block,
                 split - first_block, spread_.data() + 16 * first_block);
    if (split < end_block) {
      std::memcpy(padded_end_.data() + kPaddedFrom, source + kPaddedFrom, kPageWidth_px - kPaddedFrom);
      SpreadBlocks(padded_end_.data(), block_start_.data() + split, block_shuffle_.data() + 16 * split,
                   end_block - split, spread_.data() + 16 * split);
    }
#endif
  } else {
    for (int x = begin; x < end; ++x) spread_[static_cast<size_t>(x)] = source[columns_[static_cast<size_t>(x)].first];
  }
  lookup_.Convert(spread_.data() + begin, static_cast<size_t>(end - begin), out + begin);
  const Palette32& palette = lookup_.palette();
  for (auto it = std::lower_bound(blended_columns_.begin(), blended_columns_.end(), static_cast<uint32_t>(begin));
       it != blended_columns_.end() && *it < static_cast<uint32_t>(end); ++it) {
    const ScaleTap& tap = columns_[*it];
    out[*it] = BlendPixel(palette[source[tap.first] & 15], palette[source[tap.first + 1] & 15], tap.weight_of_next);
  }
}

void PageScaler::FindChanges(const Page& page, bool all, std::array<uint64_t, kPageHeight_px>& changed) {
  if (all) {
    changed.fill(kWholeRowPieces);
    last_ = page;
    return;
  }
  // The copy of the last frame was last read a frame ago and has left the
  // cache; the chunks to compare are asked for a few rows ahead, so that
  // their loads overlap instead of waiting one after another.
  constexpr size_t kAhead_rows = 4;
  for (size_t y = 0; y < kAhead_rows; ++y) FetchChunks(last_.pixels.data() + y * kPageWidth_px, page.ink[y] | last_.ink[y]);
  for (size_t y = 0; y < changed.size(); ++y) {
    if (const size_t ahead = y + kAhead_rows; ahead < changed.size()) {
      FetchChunks(last_.pixels.data() + ahead * kPageWidth_px, page.ink[ahead] | last_.ink[ahead]);
    }
    changed[y] = TakeChangedPieces(page.pixels.data() + y * kPageWidth_px, last_.pixels.data() + y * kPageWidth_px,
                                   page.ink[y] | last_.ink[y]);
  }
  last_.ink = page.ink;
}

template <typename Visit>
void PageScaler::ForChangedColumns(uint64_t mask, Visit visit) const {
  // The target columns that take from a row's changed pieces, as runs.
  ForEachRunOfBits(mask, [&](int first_piece, int last_piece) {
    const int begin = piece_columns_[static_cast<size_t>(first_piece)].begin;
    const int end = piece_columns_[static_cast<size_t>(last_piece)].end;
    if (begin < end) visit(begin, end);
  });
}

void PageScaler::DrawInOnePass(const uint8_t* source, const uint8_t* below, const ScaleTap& tap, uint64_t mask,
                               uint32_t* out) {
  ForChangedColumns(mask, [&](int begin, int end) {
    DrawPaletteRun(source + begin, tap.weight_of_next != 0 ? below + begin : nullptr, tap.weight_of_next,
                   static_cast<size_t>(end - begin), lookup_, out + begin);
  });
}

void PageScaler::DrawBlended(const uint8_t* source, const uint8_t* below, const ScaleTap& tap, uint64_t mask,
                             uint32_t* out) {
  uint32_t* const upper = upper_row_.data();
  uint32_t* const lower = lower_row_.data();
  ForChangedColumns(mask, [&](int begin, int end) {
    const size_t count = static_cast<size_t>(end - begin);
    ScaleRow(source, upper, begin, end);
    // A blend of two rows that are equal here is either of them (often
    // both black). Target columns begin to end take from source columns
    // first to last.
    const int first = columns_[static_cast<size_t>(begin)].first;
    const ScaleTap& right = columns_[static_cast<size_t>(end - 1)];
    const int last = std::min(right.first + (right.weight_of_next != 0), kPageWidth_px - 1);
    const bool same = std::memcmp(source + first, below + first, static_cast<size_t>(last - first + 1)) == 0;
    if (!same) {
      ScaleRow(below, lower, begin, end);
      BlendRows(upper + begin, lower + begin, tap.weight_of_next, count, upper + begin);
    }
    StreamRow(out + begin, upper + begin, count);
  });
}

void PageScaler::DrawWhole(const uint8_t* source, bool repeat, uint64_t mask, uint32_t* out) {
  uint32_t* const whole = whole_row_.data();
  ForChangedColumns(mask, [&](int begin, int end) {
    if (!repeat) ScaleRow(source, whole, begin, end);
    StreamRow(out + begin, whole + begin, static_cast<size_t>(end - begin));
  });
}

const std::vector<RowBand>& PageScaler::Draw(const Page& page, const Palette32& palette, uint8_t* target,
                                             size_t pitch_bytes) {
  if (palette != lookup_.palette()) {
    lookup_ = PaletteLookup(palette);
    have_last_ = false;
  }
  // For each source row, the mask of its pieces that differ from what this
  // target shows.
  std::array<uint64_t, kPageHeight_px> changed{};
  FindChanges(page, !have_last_ || target != last_target_ || pitch_bytes != last_pitch_bytes_, changed);
  auto source_row = [&](int source) { return page.pixels.data() + static_cast<size_t>(source) * kPageWidth_px; };
  // At the page's own width each run goes out in one pass, with no row in
  // between: a frame redraws a thousand short runs, and the calls and
  // passes of the general way cost more than the pixels. Otherwise a row
  // is made in memory of our own, which stays in the cache, and copied out
  // past it (row_writers.h says why); the source row whose whole rows were
  // made last is kept for the rows that repeat it, which, as rows are
  // drawn top to bottom, follow it at once.
  const bool one_pass = columns_identity_ && PaletteRunIsFast();
  int whole_source = -1;
  bands_.clear();
  for (int y = 0; y < height_px_; ++y) {
    const ScaleTap& tap = rows_[static_cast<size_t>(y)];
    const int source = tap.first;
    const bool blended = tap.weight_of_next != 0;
    const uint64_t mask = changed[static_cast<size_t>(source)] | (blended ? changed[source + 1u] : 0);
    written_pieces_[static_cast<size_t>(y)] = mask;
    if (mask == 0) continue;
    if (!bands_.empty() && bands_.back().last == y - 1) {
      bands_.back().last = y;
    } else {
      bands_.push_back({y, y});
    }
    // The target row shows its source rows as they were at the last Draw,
    // so only the columns that take from their changed pieces are written.
    auto* out = reinterpret_cast<uint32_t*>(target + static_cast<size_t>(y) * pitch_bytes);
    const uint8_t* below = blended ? source_row(source + 1) : nullptr;
    if (one_pass) {
      DrawInOnePass(source_row(source), below, tap, mask, out);
    } else if (blended) {
      DrawBlended(source_row(source), below, tap, mask, out);
    } else {
      DrawWhole(source_row(source), whole_source == source, mask, out);
      whole_source = source;
    }
  }
  FinishStreaming();
  have_last_ = true;
  last_target_ = target;
  last_pitch_bytes_ = pitch_bytes;
  return bands_;
}
