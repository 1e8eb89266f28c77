// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "rasteriser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

std::array<uint8_t, 8> FillPattern(int pattern) {
  static constexpr std::array<std::array<uint8_t, 8>, 12> kPatterns = {{
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0 empty: colour 0
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // 1 solid
      {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // 2 lines
      {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // 3 light slashes
      {0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70},  // 4 slashes
      {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1},  // 5 backslashes
      {0xA5, 0xD2, 0x69, 0xB4, 0x5A, 0x2D, 0x96, 0x4B},  // 6 light backslashes
      {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // 7 hatch
      {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // 8 cross hatch
      kInterleavePattern,                                 // 9 interleave
      {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // 10 wide dots
      {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // 11 close dots
  }};
  return kPatterns[static_cast<size_t>(std::clamp(pattern, 0, 11))];
}

FillStyle::FillStyle(const std::array<uint8_t, 8>& pattern, uint8_t colour) {
  for (size_t row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      rows[row][static_cast<size_t>(column)] = (pattern[row] & (0x80 >> column)) ? colour : 0;
    }
  }
}

void DrawLine(Page& page, int x1, int y1, int x2, int y2, uint8_t colour) {
  // Bresenham, both ends drawn, always from the left (or upper) end, so a
  // line lights the same pixels whichever way round it is given: edges
  // that two triangles share are drawn alike by both.
  if (x1 > x2 || (x1 == x2 && y1 > y2)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const bool inside = x1 >= 0 && x2 < kPageWidth_px && std::min(y1, y2) >= 0 &&
                      std::max(y1, y2) < kPageHeight_px;
  if (inside) {
    // Both ends on the page: every pixel between is, too.
    const int dx = x2 - x1, dy = -std::abs(y2 - y1), step_y = y1 < y2 ? kPageWidth_px : -kPageWidth_px;
    uint8_t* pixel = page.pixels.data() + static_cast<size_t>(y1) * kPageWidth_px + x1;
    uint8_t* const last = page.pixels.data() + static_cast<size_t>(y2) * kPageWidth_px + x2;
    int error = dx + dy;
    for (;;) {
      *pixel = colour;
      if (pixel == last) break;
      const int twice = 2 * error;
      if (twice >= dy) {
        error += dy;
        ++pixel;
      }
      if (twice <= dx) {
        error += dx;
        pixel += step_y;
      }
    }
    return;
  }
  const int64_t dx = std::abs(static_cast<int64_t>(x2) - x1);
  const int64_t dy = -std::abs(static_cast<int64_t>(y2) - y1);
  const int step_x = x1 < x2 ? 1 : -1;
  const int step_y = y1 < y2 ? 1 : -1;
  int64_t error = dx + dy;
  int64_t x = x1, y = y1;
  for (;;) {
    PlotPixel(page, static_cast<int>(x), static_cast<int>(y), colour);
    if (x == x2 && y == y2) break;
    const int64_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += step_x;
    }
    if (twice <= dx) {
      error += dx;
      y += step_y;
    }
  }
}

namespace {

// Inlined into the fill loops, where it runs once a row.
__attribute__((always_inline)) inline void FillSpan(Page& page, const FillStyle& fill, int y, int x_begin,
                                                    int x_end) {
  x_begin = std::max(x_begin, 0);
  x_end = std::min(x_end, kPageWidth_px);
  const uint8_t* colours = fill.rows[static_cast<size_t>(y) & 7].data();
  uint8_t* row = page.pixels.data() + static_cast<size_t>(y) * kPageWidth_px;
  const int length = x_end - x_begin;
  if (length < 8) {
    for (int x = x_begin; x < x_end; ++x) row[x] = colours[x & 7];
    return;
  }
  // The pattern repeats every 8 pixels from x = 0, so the 8 bytes from any
  // x are its row turned by x mod 8, and the same word fits every 8 pixels
  // on. The last word is laid over the end, overlapping what is there
  // already with the same colours.
  uint64_t pattern;
  std::memcpy(&pattern, colours, 8);
  auto turned = [pattern](int x) {
    const int shift = 8 * (x & 7);
    return shift == 0 ? pattern : (pattern >> shift) | (pattern << (64 - shift));
  };
  const uint64_t word = turned(x_begin);
  int x = x_begin;
  for (; x + 8 <= x_end; x += 8) std::memcpy(row + x, &word, 8);
  if (x < x_end) {
    const uint64_t last = turned(x_end - 8);
    std::memcpy(row + x_end - 8, &last, 8);
  }
}

// Where an edge crosses the centres of successive rows, as the first pixel
// right of it: exactly the rule of FillPolygon, stepped in integers.
class EdgeWalk {
 public:
  EdgeWalk(const PolygonPoint& low, const PolygonPoint& high, int first_row) {
    const int64_t dx = static_cast<int64_t>(high.x) - low.x;
    const int64_t dy = static_cast<int64_t>(high.y) - low.y;
    denominator_ = 2 * dy;
    const int64_t numerator =
        (2 * static_cast<int64_t>(low.x) - 1) * dy + (2 * (static_cast<int64_t>(first_row) - low.y) + 1) * dx;
    Divide(numerator, quotient_, remainder_);
    Divide(2 * dx, quotient_step_, remainder_step_);
  }
  // Within the edge's own x range, so within 16 bits; the spans clip it.
  int FirstRight() const { return static_cast<int>(quotient_ + (remainder_ != 0)); }
  void Step() {
    quotient_ += quotient_step_;
    remainder_ += remainder_step_;
    // Without a branch: whether the remainder carries is anyone's guess.
    const int64_t carry = remainder_ >= denominator_;
    remainder_ -= carry * denominator_;
    quotient_ += carry;
  }

 private:
  void Divide(int64_t n, int64_t& q, int64_t& r) const {
    q = n / denominator_;
    r = n % denominator_;
    if (r < 0) {
      r += denominator_;
      --q;
    }
  }
  int64_t quotient_ = 0, remainder_ = 0, quotient_step_ = 0, remainder_step_ = 0, denominator_ = 1;
};

// A triangle's rows lie between its long edge (top to bottom corner) and
// one of the two short ones, so no crossings need sorting.
void FillTriangle(Page& page, PolygonPoint a, PolygonPoint b, PolygonPoint c, const FillStyle& fill) {
  if (b.y < a.y) std::swap(a, b);
  if (c.y < a.y) std::swap(a, c);
  if (c.y < b.y) std::swap(b, c);
  if (a.y == c.y) return;  // flat: no row centre inside
  const int first = std::max<int>(a.y, 0);
  const int last = std::min<int>(c.y - 1, kPageHeight_px - 1);
  if (first > last) return;
  EdgeWalk long_edge(a, c, first);
  auto fill_part = [&](const PolygonPoint& low, const PolygonPoint& high) {
    const int part_first = std::max<int>(low.y, first);
    const int part_last = std::min<int>(high.y - 1, last);
    if (low.y == high.y || part_first > part_last) return;
    EdgeWalk short_edge(low, high, part_first);
    for (int y = part_first; y <= part_last; ++y) {
      const int from_long = long_edge.FirstRight();
      const int from_short = short_edge.FirstRight();
      if (from_long < from_short) FillSpan(page, fill, y, from_long, from_short);
      if (from_short < from_long) FillSpan(page, fill, y, from_short, from_long);
      long_edge.Step();
      short_edge.Step();
    }
  };
  fill_part(a, b);
  fill_part(b, c);
}

}  // namespace

// The fill rule: a pixel is inside when its centre is, by the even-odd
// rule, and a centre exactly on an edge belongs to the pixel right of or
// below that edge. Two polygons sharing an edge then cover every pixel
// along it exactly once: no gaps, no overlaps. The crossings are computed
// exactly, in integers, so both polygons agree on every one of them.
void FillPolygon(Page& page, std::span<const PolygonPoint> points, const FillStyle& fill) {
  const size_t count = points.size();
  if (count < 3) return;
  if (count == 3 || (count == 4 && points[3] == points[0])) {
    FillTriangle(page, points[0], points[1], points[2], fill);
    return;
  }
  struct Edge {
    int first_row, last_row;
    EdgeWalk walk;
  };
  std::vector<Edge> edges;
  edges.reserve(count);
  int top = kPageHeight_px, bottom = -1;
  for (size_t i = 0; i < count; ++i) {
    const PolygonPoint& a = points[i];
    const PolygonPoint& b = points[(i + 1) % count];
    if (a.y == b.y) continue;
    const PolygonPoint& low = a.y < b.y ? a : b;
    const PolygonPoint& high = a.y < b.y ? b : a;
    // Rows whose centre y + 0.5 lies in [low.y, high.y).
    const int first = std::max<int>(low.y, 0);
    const int last = std::min<int>(high.y - 1, kPageHeight_px - 1);
    if (first > last) continue;
    edges.push_back({first, last, EdgeWalk(low, high, first)});
    top = std::min(top, first);
    bottom = std::max(bottom, last);
  }
  std::vector<int> crossings;
  for (int y = top; y <= bottom; ++y) {
    crossings.clear();
    for (Edge& edge : edges) {
      if (y < edge.first_row || y > edge.last_row) continue;
      crossings.push_back(edge.walk.FirstRight());
      edge.walk.Step();
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
      if (crossings[i] < crossings[i + 1]) FillSpan(page, fill, y, crossings[i], crossings[i + 1]);
    }
  }
}
