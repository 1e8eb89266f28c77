#include "graphics_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "program_end.h"

namespace {
constexpr int kGrNotDetected = -2;
constexpr int kGrFileNotFound = -3;
constexpr int kMaxColour = 15;
}  // namespace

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

void GraphicsKernel::initgraph(int& driver, int& mode, const std::string& driver_path) {
  for (const std::string& path : {driver_path + "/" + kFontFileName, std::string(kFontFileName)}) {
    if (auto font = ConsoleFont::Load(path)) {
      font_ = std::move(font);
      break;
    }
  }
  if (!font_) {
    result_ = kGrFileNotFound;
    return;
  }
  if (display_ != nullptr && !display_->Open()) {
    result_ = kGrNotDetected;
    return;
  }
  // The one mode this kernel has: 640 x 350, 16 colours, two pages.
  driver = 3;
  mode = 1;
  pages_ = {};
  active_ = visual_ = 0;
  colour_ = kMaxColour;
  SetFill(FillPattern(kSolidFill), kMaxColour);
  text_size_ = 1;
  open_ = true;
  result_ = 0;
  if (display_ != nullptr) display_->Present(pages_[visual_]);
}

void GraphicsKernel::restorecrtmode() {
  if (open_ && display_ != nullptr) display_->Close();
  open_ = false;
}

void GraphicsKernel::RequireOpen() const {
  if (!open_) throw ProgramEnd{1, std::string(kNotInitializedMessage) + "\n"};
}

void GraphicsKernel::setactivepage(int page) {
  RequireOpen();
  active_ = page & 1;
}

void GraphicsKernel::setvisualpage(int page) {
  RequireOpen();
  visual_ = page & 1;
  if (display_ != nullptr) display_->Present(pages_[visual_]);
}

void GraphicsKernel::cleardevice() {
  RequireOpen();
  pages_[active_].pixels.fill(0);
}

void GraphicsKernel::setcolor(int colour) {
  RequireOpen();
  colour_ = static_cast<uint8_t>(colour & kMaxColour);
}

void GraphicsKernel::putpixel(int x, int y, int colour) {
  RequireOpen();
  Plot(x, y, static_cast<uint8_t>(colour & kMaxColour));
}

int GraphicsKernel::getpixel(int x, int y) {
  RequireOpen();
  if (x < 0 || x >= kPageWidth_px || y < 0 || y >= kPageHeight_px) return 0;
  return pages_[active_].pixels[static_cast<size_t>(y) * kPageWidth_px + x];
}

void GraphicsKernel::line(int x1, int y1, int x2, int y2) {
  RequireOpen();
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
    uint8_t* pixel = pages_[active_].pixels.data() + static_cast<size_t>(y1) * kPageWidth_px + x1;
    uint8_t* const last = pages_[active_].pixels.data() + static_cast<size_t>(y2) * kPageWidth_px + x2;
    int error = dx + dy;
    for (;;) {
      *pixel = colour_;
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
    Plot(static_cast<int>(x), static_cast<int>(y), colour_);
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

void GraphicsKernel::outtextxy(int x, int y, std::string_view text) {
  RequireOpen();
  const int size = text_size_;
  const int64_t cell_px = static_cast<int64_t>(ConsoleFont::kWidth_px) * size;
  for (size_t k = 0; k < text.size(); ++k) {
    const ConsoleFont::Glyph& glyph = font_->ForByte(static_cast<uint8_t>(text[k]));
    const int64_t left = static_cast<int64_t>(x) + static_cast<int64_t>(k) * cell_px;
    if (left >= kPageWidth_px) break;
    if (left + cell_px <= 0) continue;
    const bool whole_cell = size == 1 && left >= 0 && left + 8 <= kPageWidth_px && y >= 0 &&
                            y + 8 <= kPageHeight_px;
    if (whole_cell) {
      // The common case: the cell lies on the page, one pixel a dot.
      uint8_t* origin = pages_[active_].pixels.data() + static_cast<size_t>(y) * kPageWidth_px + left;
      for (int row = 0; row < ConsoleFont::kHeight_px; ++row) {
        for (unsigned dots = glyph[row]; dots != 0; dots &= dots - 1) {
          const int column = 7 - __builtin_ctz(dots);
          origin[row * kPageWidth_px + column] = colour_;
        }
      }
      continue;
    }
    for (int row = 0; row < ConsoleFont::kHeight_px; ++row) {
      for (int column = 0; column < ConsoleFont::kWidth_px; ++column) {
        if (!(glyph[row] & (0x80 >> column))) continue;
        for (int sy = 0; sy < size; ++sy) {
          for (int sx = 0; sx < size; ++sx) {
            const int64_t px = left + column * size + sx;
            const int64_t py = static_cast<int64_t>(y) + row * size + sy;
            if (px >= 0 && px < kPageWidth_px && py >= 0 && py < kPageHeight_px) {
              Plot(static_cast<int>(px), static_cast<int>(py), colour_);
            }
          }
        }
      }
    }
  }
}

void GraphicsKernel::settextstyle(int /*font*/, int /*direction*/, int size) {
  RequireOpen();
  // Only the 8 x 8 bitmap font, drawn left to right; size 0 draws as 1.
  text_size_ = std::clamp(size, 1, 10);
}

void GraphicsKernel::setfillstyle(int pattern, int colour) {
  RequireOpen();
  SetFill(FillPattern(pattern), static_cast<uint8_t>(colour & kMaxColour));
}

void GraphicsKernel::SetFill(const std::array<uint8_t, 8>& pattern, uint8_t colour) {
  // Pattern dots that are off paint colour 0, as the PC kernel's did.
  for (size_t row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      fill_rows_[row][column] = (pattern[row] & (0x80 >> column)) ? colour : 0;
    }
  }
}

// Inlined into the fill loops, where it runs once a row.
__attribute__((always_inline)) inline void GraphicsKernel::FillSpan(int y, int x_begin, int x_end) {
  x_begin = std::max(x_begin, 0);
  x_end = std::min(x_end, kPageWidth_px);
  // The pattern repeats every 8 pixels from x = 0, so a row of it is one
  // 8-byte word, written whole where the span covers an aligned 8.
  const uint8_t* colours = fill_rows_[static_cast<size_t>(y) & 7].data();
  uint8_t* row = pages_[active_].pixels.data() + static_cast<size_t>(y) * kPageWidth_px;
  int x = x_begin;
  for (; x < x_end && (x & 7) != 0; ++x) row[x] = colours[x & 7];
  for (; x + 8 <= x_end; x += 8) std::memcpy(row + x, colours, 8);
  for (; x < x_end; ++x) row[x] = colours[x & 7];
}

void GraphicsKernel::fillpoly(std::span<const PolygonPoint> points) {
  RequireOpen();
  if (points.empty()) return;
  FillInterior(points);
  const size_t count = points.size();
  for (size_t i = 0; i + 1 < count; ++i) {
    line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
  }
  if (!(points.front() == points.back())) {
    line(points.back().x, points.back().y, points.front().x, points.front().y);
  }
}

namespace {

// Where an edge crosses the centres of successive rows, as the first pixel
// right of it: exactly the rule of FillInterior, stepped in integers.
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
  int FirstRight() const {
    return static_cast<int>(std::clamp<int64_t>(quotient_ + (remainder_ != 0), -1, kPageWidth_px + 1));
  }
  void Step() {
    quotient_ += quotient_step_;
    remainder_ += remainder_step_;
    if (remainder_ >= denominator_) {
      remainder_ -= denominator_;
      ++quotient_;
    }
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

}  // namespace

// The fill rule: a pixel is inside when its centre is, by the even-odd
// rule, and a centre exactly on an edge belongs to the pixel right of or
// below that edge. Two polygons sharing an edge then cover every pixel
// along it exactly once: no gaps, no overlaps. The crossings are computed
// exactly, in integers, so both polygons agree on every one of them.
void GraphicsKernel::FillInterior(std::span<const PolygonPoint> points) {
  RequireOpen();
  const size_t count = points.size();
  if (count < 3) return;
  if (count == 3 || (count == 4 && points[3] == points[0])) {
    FillTriangle(points[0], points[1], points[2]);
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
      if (crossings[i] < crossings[i + 1]) FillSpan(y, crossings[i], crossings[i + 1]);
    }
  }
}

// A triangle's rows lie between its long edge (top to bottom corner) and
// one of the two short ones, so no crossings need sorting.
void GraphicsKernel::FillTriangle(PolygonPoint a, PolygonPoint b, PolygonPoint c) {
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
      if (from_long < from_short) FillSpan(y, from_long, from_short);
      if (from_short < from_long) FillSpan(y, from_short, from_long);
      long_edge.Step();
      short_edge.Step();
    }
  };
  fill_part(a, b);
  fill_part(b, c);
}
