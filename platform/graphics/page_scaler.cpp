#include "page_scaler.h"

#include <algorithm>
#include <cstring>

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
      tap.weight_of_next = static_cast<uint16_t>(((high - boundary) * 256 + n / 2) / n);
      if (tap.weight_of_next >= 256) {
        tap.first = static_cast<uint16_t>(first + 1);
        tap.weight_of_next = 0;
      }
    }
  }
  return taps;
}

uint32_t BlendPixel(uint32_t a, uint32_t b, unsigned weight_of_b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const unsigned x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    out |= ((x * (256 - weight_of_b) + y * weight_of_b + 128) >> 8) << shift;
  }
  return out;
}

namespace {

// Two rows blended byte by byte; written so the compiler vectorises it.
void BlendRows(const uint32_t* a, const uint32_t* b, unsigned weight_of_b, size_t count, uint32_t* out) {
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  auto* z = reinterpret_cast<uint8_t*>(out);
  const uint16_t keep = static_cast<uint16_t>(256 - weight_of_b), take = static_cast<uint16_t>(weight_of_b);
  for (size_t i = 0; i < count * 4; ++i) {
    z[i] = static_cast<uint8_t>((x[i] * keep + y[i] * take + 128) >> 8);
  }
}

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
}

void PageScaler::ScaleRow(const uint8_t* source, const Palette32& palette, uint32_t* out) {
  if (columns_identity_) {
    ConvertIndices(source, kPageWidth_px, palette, out);
    return;
  }
  for (size_t x = 0; x < columns_.size(); ++x) spread_[x] = source[columns_[x].first];
  ConvertIndices(spread_.data(), spread_.size(), palette, out);
  for (uint32_t x : blended_columns_) {
    const ScaleTap& tap = columns_[x];
    out[x] = BlendPixel(palette[source[tap.first] & 15], palette[source[tap.first + 1] & 15], tap.weight_of_next);
  }
}

void PageScaler::Draw(const Page& page, const Palette32& palette, uint8_t* target, size_t pitch_bytes) {
  // Where each source row already lies scaled across: a target row
  // written from it, or a scratch row. Rows are drawn top to bottom, so
  // only the last two source rows are ever needed.
  struct Scaled {
    int source = -1;
    const uint32_t* row = nullptr;
  };
  Scaled scaled[2];
  const size_t row_bytes = static_cast<size_t>(width_px_) * sizeof(uint32_t);
  auto source_row = [&](int source) { return page.pixels.data() + static_cast<size_t>(source) * kPageWidth_px; };
  auto in_scratch = [&](int source) -> const uint32_t* {
    Scaled& slot = scaled[source & 1];
    if (slot.source != source) {
      ScaleRow(source_row(source), palette, scratch_[source & 1].data());
      slot = {source, scratch_[source & 1].data()};
    }
    return slot.row;
  };
  for (int y = 0; y < height_px_; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(target + static_cast<size_t>(y) * pitch_bytes);
    const ScaleTap& tap = rows_[static_cast<size_t>(y)];
    const int source = tap.first;
    if (tap.weight_of_next != 0) {
      BlendRows(in_scratch(source), in_scratch(source + 1), tap.weight_of_next, static_cast<size_t>(width_px_), out);
      continue;
    }
    Scaled& slot = scaled[source & 1];
    if (slot.source == source) {
      std::memcpy(out, slot.row, row_bytes);
    } else {
      // A source row's first whole target row is converted in place, and
      // the rows it repeats copy that one.
      ScaleRow(source_row(source), palette, out);
      slot = {source, out};
    }
  }
}
