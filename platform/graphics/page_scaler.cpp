// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "page_scaler.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "cpu_features.h"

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

void BlendRowsPlain(const uint32_t* a, const uint32_t* b, unsigned weight_of_b, size_t count, uint32_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = BlendPixel(a[i], b[i], weight_of_b);
}

#if defined(__x86_64__) || defined(__i386__)
// Each byte pair (a, b) times the weight pair (128 - w, w) in one
// multiply-add, for 8 pixels at a time; both weights fit a signed byte as
// a blend's weight is 1 to 127.
__attribute__((target("avx2"))) void BlendRowsAvx2(const uint32_t* a, const uint32_t* b, unsigned weight_of_b,
                                                    size_t count, uint32_t* out) {
  const __m256i weights = _mm256_set1_epi16(
      static_cast<int16_t>((kBlendWhole - weight_of_b) | (weight_of_b << 8)));
  const __m256i half = _mm256_set1_epi16(kBlendWhole / 2);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(x, y), weights);
    const __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(x, y), weights);
    const __m256i blended = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(low, half), 7),
                                                _mm256_srli_epi16(_mm256_add_epi16(high, half), 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), blended);
  }
  BlendRowsPlain(a + i, b + i, weight_of_b, count - i, out + i);
}

// A row copied with stores that bypass the cache: the rows a source row
// repeats are only ever read again by the display.
__attribute__((target("avx2"))) void StreamRowAvx2(uint32_t* out, const uint32_t* row, size_t count) {
  size_t i = 0;
  for (; i < count && (reinterpret_cast<uintptr_t>(out + i) & 31) != 0; ++i) out[i] = row[i];
  for (; i + 8 <= count; i += 8) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)));
  }
  for (; i < count; ++i) out[i] = row[i];
}

// 16 target columns at a time from the 16 source bytes where they start.
__attribute__((target("ssse3"))) void SpreadBlocks(const uint8_t* source, const uint16_t* starts,
                                                   const uint8_t* shuffles, size_t blocks, uint8_t* out) {
  for (size_t k = 0; k < blocks; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + starts[k]));
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffles + 16 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), _mm_shuffle_epi8(bytes, order));
  }
}
#endif

void CopyRow(uint32_t* out, const uint32_t* row, size_t count) {
#if defined(__x86_64__) || defined(__i386__)
  if (CpuHasAvx2()) return StreamRowAvx2(out, row, count);
#endif
  std::memcpy(out, row, count * sizeof(uint32_t));
}

// A page row is compared with what was drawn last in chunks of 32 pixels,
// one bit of the row's mask each: a camera frame changes a star here and a
// letter there, so most of a row that changed is still as it was, and
// where the target's columns are the page's own, only the chunks that
// changed need converting or copying again.
constexpr int kChunk_px = 32;
constexpr int kChunksPerRow = kPageWidth_px / kChunk_px;
static_assert(kPageWidth_px % kChunk_px == 0 && kChunksPerRow <= 32, "a row's chunks fit one 32-bit mask");
constexpr uint32_t kWholeRow = (uint64_t{1} << kChunksPerRow) - 1;

// The mask of the chunks in which row `now` differs from row `last`, and
// `last` brought up to date in them: one pass over both rows, and no copy
// of the parts that stayed.
uint32_t TakeChangedChunksPlain(const uint8_t* now, uint8_t* last) {
  uint32_t changed = 0;
  for (int k = 0; k < kChunksPerRow; ++k) {
    const size_t at = static_cast<size_t>(k) * kChunk_px;
    if (std::memcmp(now + at, last + at, kChunk_px) != 0) {
      std::memcpy(last + at, now + at, kChunk_px);
      changed |= 1u << k;
    }
  }
  return changed;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Most of a frame is as it was, so four chunks at a time are first
// checked together with one test, and looked at one by one only when
// something among them changed.
__attribute__((target("avx2"))) uint32_t TakeChangedChunksAvx2(const uint8_t* now, uint8_t* last) {
  constexpr int kGroup = 4;
  static_assert(kChunksPerRow % kGroup == 0);
  uint32_t changed = 0;
  for (int k = 0; k < kChunksPerRow; k += kGroup) {
    const uint8_t* a = now + static_cast<size_t>(k) * kChunk_px;
    uint8_t* b = last + static_cast<size_t>(k) * kChunk_px;
    __m256i differ[kGroup];
    for (int j = 0; j < kGroup; ++j) differ[j] = _mm256_xor_si256(Load32(a + j * kChunk_px), Load32(b + j * kChunk_px));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(differ[0], differ[1]), _mm256_or_si256(differ[2], differ[3]));
    if (_mm256_testz_si256(any, any)) continue;
    for (int j = 0; j < kGroup; ++j) {
      if (_mm256_testz_si256(differ[j], differ[j])) continue;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + j * kChunk_px), Load32(a + j * kChunk_px));
      changed |= 1u << (k + j);
    }
  }
  return changed;
}
#endif

uint32_t TakeChangedChunks(const uint8_t* now, uint8_t* last) {
#if defined(__x86_64__) || defined(__i386__)
  if (CpuHasAvx2()) return TakeChangedChunksAvx2(now, last);
#endif
  return TakeChangedChunksPlain(now, last);
}

// Calls visit(first_chunk, last_chunk) for each run of changed chunks in
// a row's mask, left to right, so neighbouring chunks go in one call.
template <typename Visit>
void ForEachChangedRun(uint32_t mask, Visit visit) {
  while (mask != 0) {
    const int first = __builtin_ctz(mask);
    const int length = __builtin_ctz(~(mask >> first));  // a 0 bit follows: a mask has 20 bits
    visit(first, first + length - 1);
    mask &= ~static_cast<uint32_t>(((uint64_t{1} << length) - 1) << first);
  }
}

// Streamed stores are ordered with the display's later reads.
void FinishCopies() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_sfence();
#endif
}

void BlendRows(const uint32_t* a, const uint32_t* b, unsigned weight_of_b, size_t count, uint32_t* out) {
#if defined(__x86_64__) || defined(__i386__)
  if (CpuHasAvx2()) return BlendRowsAvx2(a, b, weight_of_b, count, out);
#endif
  BlendRowsPlain(a, b, weight_of_b, count, out);
}

// The page's rows padded by 16 bytes, so a 16-byte load at any column of a
// row stays inside the copy.
constexpr size_t kPaddedRow = kPageWidth_px + 16;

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
  for (auto& row : scratch_) row.resize(static_cast<size_t>(width_px_));
  // A target column takes source columns first to first + 1 (when it
  // blends), and `first` never falls from one column to the next; so the
  // columns that take from chunk k lie from the first that reaches into it
  // to the first that starts past it.
  chunk_columns_.resize(kChunksPerRow);
  for (int k = 0; k < kChunksPerRow; ++k) {
    const int chunk_first = k * kChunk_px, chunk_end = chunk_first + kChunk_px;
    int begin = width_px_, end = width_px_;
    for (int x = width_px_ - 1; x >= 0; --x) {
      const ScaleTap& tap = columns_[static_cast<size_t>(x)];
      if (tap.first + (tap.weight_of_next != 0) >= chunk_first) begin = x;
      if (tap.first >= chunk_end) end = x;
    }
    chunk_columns_[static_cast<size_t>(k)] = {begin, std::max(begin, end)};
  }
  // Spreading by byte shuffles needs each 16 target columns to take their
  // sources from within 16 bytes, which holds when scaling up.
  spread_by_blocks_ = CpuHasSsse3() && !columns_identity_ && width_px_ >= kPageWidth_px;
  if (spread_by_blocks_) {
    const size_t blocks = (columns_.size() + 15) / 16;
    spread_.resize(blocks * 16);
    block_start_.resize(blocks);
    block_shuffle_.resize(blocks * 16);
    for (size_t k = 0; k < blocks; ++k) {
      block_start_[k] = columns_[16 * k].first;
      for (size_t j = 0; j < 16; ++j) {
        const size_t x = std::min(16 * k + j, columns_.size() - 1);
        block_shuffle_[16 * k + j] = static_cast<uint8_t>(columns_[x].first - block_start_[k]);
      }
    }
  }
}

void PageScaler::ScaleRow(const uint8_t* source, const Palette32& palette, uint32_t* out, int begin, int end) {
  if (begin >= end) return;
  if (columns_identity_) {
    ConvertIndices(source + begin, static_cast<size_t>(end - begin), palette, out + begin);
    return;
  }
  if (spread_by_blocks_) {
#if defined(__x86_64__) || defined(__i386__)
    // The 16-column blocks that hold columns begin to end.
    uint8_t padded[kPaddedRow] = {};
    std::memcpy(padded, source, kPageWidth_px);
    const size_t first_block = static_cast<size_t>(begin) / 16;
    const size_t end_block = (static_cast<size_t>(end) + 15) / 16;
    SpreadBlocks(padded, block_start_.data() + first_block, block_shuffle_.data() + 16 * first_block,
                 end_block - first_block, spread_.data() + 16 * first_block);
#endif
  } else {
    for (int x = begin; x < end; ++x) spread_[static_cast<size_t>(x)] = source[columns_[static_cast<size_t>(x)].first];
  }
  ConvertIndices(spread_.data() + begin, static_cast<size_t>(end - begin), palette, out + begin);
  for (auto it = std::lower_bound(blended_columns_.begin(), blended_columns_.end(), static_cast<uint32_t>(begin));
       it != blended_columns_.end() && *it < static_cast<uint32_t>(end); ++it) {
    const ScaleTap& tap = columns_[*it];
    out[*it] = BlendPixel(palette[source[tap.first] & 15], palette[source[tap.first + 1] & 15], tap.weight_of_next);
  }
}

const std::vector<RowBand>& PageScaler::Draw(const Page& page, const Palette32& palette, uint8_t* target,
                                             size_t pitch_bytes) {
  // Which source rows differ from what this target shows.
  const bool all = !have_last_ || target != last_target_ || pitch_bytes != last_pitch_bytes_ ||
                   palette != last_palette_;
  // For each source row, the mask of its chunks that changed.
  std::array<uint32_t, kPageHeight_px> changed{};
  if (all) {
    changed.fill(kWholeRow);
    last_ = page;
  } else {
    for (size_t y = 0; y < changed.size(); ++y) {
      changed[y] = TakeChangedChunks(page.pixels.data() + y * kPageWidth_px, last_.pixels.data() + y * kPageWidth_px);
    }
  }
  // Where each source row already lies scaled across this time: a target
  // row written from it, or a scratch row. Rows are drawn top to bottom,
  // so only the last two source rows are ever needed.
  struct Scaled {
    int source = -1;
    const uint32_t* row = nullptr;
  };
  Scaled scaled[2];
  auto source_row = [&](int source) { return page.pixels.data() + static_cast<size_t>(source) * kPageWidth_px; };
  auto in_scratch = [&](int source) -> const uint32_t* {
    Scaled& slot = scaled[source & 1];
    if (slot.source != source) {
      ScaleRow(source_row(source), palette, scratch_[source & 1].data());
      slot = {source, scratch_[source & 1].data()};
    }
    return slot.row;
  };
  bands_.clear();
  for (int y = 0; y < height_px_; ++y) {
    const ScaleTap& tap = rows_[static_cast<size_t>(y)];
    const int source = tap.first;
    if (!changed[static_cast<size_t>(source)] && !(tap.weight_of_next != 0 && changed[source + 1u])) continue;
    if (!bands_.empty() && bands_.back().last == y - 1) {
      bands_.back().last = y;
    } else {
      bands_.push_back({y, y});
    }
    auto* out = reinterpret_cast<uint32_t*>(target + static_cast<size_t>(y) * pitch_bytes);
    // The target row shows its source rows as they were at the last Draw,
    // so only the columns that take from their changed chunks are written.
    auto for_changed_columns = [&](uint32_t mask, auto visit) {
      ForEachChangedRun(mask, [&](int first_chunk, int last_chunk) {
        const int begin = chunk_columns_[static_cast<size_t>(first_chunk)].begin;
        const int end = chunk_columns_[static_cast<size_t>(last_chunk)].end;
        if (begin < end) visit(begin, end);
      });
    };
    if (tap.weight_of_next != 0) {
      // A blend of two equal rows is either of them (often both black).
      const bool same = std::memcmp(source_row(source), source_row(source + 1), kPageWidth_px) == 0;
      const uint32_t* upper = in_scratch(source);
      const uint32_t* lower = same ? nullptr : in_scratch(source + 1);
      for_changed_columns(changed[static_cast<size_t>(source)] | changed[source + 1u], [&](int begin, int end) {
        if (same) {
          CopyRow(out + begin, upper + begin, static_cast<size_t>(end - begin));
        } else {
          BlendRows(upper + begin, lower + begin, tap.weight_of_next, static_cast<size_t>(end - begin), out + begin);
        }
      });
      continue;
    }
    // A source row's first whole target row is scaled in place, and the
    // rows it repeats copy that one.
    Scaled& slot = scaled[source & 1];
    const uint32_t* above = slot.source == source ? slot.row : nullptr;
    for_changed_columns(changed[static_cast<size_t>(source)], [&](int begin, int end) {
      if (above != nullptr) {
        CopyRow(out + begin, above + begin, static_cast<size_t>(end - begin));
      } else {
        ScaleRow(source_row(source), palette, out, begin, end);
      }
    });
    if (above == nullptr) slot = {source, out};
  }
  FinishCopies();
  have_last_ = true;
  last_target_ = target;
  last_pitch_bytes_ = pitch_bytes;
  last_palette_ = palette;
  return bands_;
}
