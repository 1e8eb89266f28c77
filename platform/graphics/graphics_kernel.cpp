#include "graphics_kernel.h"

#include <algorithm>
#include <cmath>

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
  fill_pattern_ = FillPattern(kSolidFill);
  fill_colour_ = kMaxColour;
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
  for (size_t k = 0; k < text.size(); ++k) {
    const ConsoleFont::Glyph& glyph = font_->ForByte(static_cast<uint8_t>(text[k]));
    const int64_t left = static_cast<int64_t>(x) + static_cast<int64_t>(k) * ConsoleFont::kWidth_px * size;
    if (left >= kPageWidth_px) break;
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
  fill_pattern_ = FillPattern(pattern);
  fill_colour_ = static_cast<uint8_t>(colour & kMaxColour);
}

void GraphicsKernel::FillSpan(int y, int x_begin, int x_end) {
  x_begin = std::max(x_begin, 0);
  x_end = std::min(x_end, kPageWidth_px);
  const uint8_t bits = fill_pattern_[static_cast<size_t>(y) & 7];
  uint8_t* row = pages_[active_].pixels.data() + static_cast<size_t>(y) * kPageWidth_px;
  // Pattern dots that are off paint colour 0, as the PC kernel's did.
  for (int x = x_begin; x < x_end; ++x) {
    row[x] = (bits & (0x80 >> (x & 7))) ? fill_colour_ : 0;
  }
}

// The fill rule: a pixel is inside when its centre is, by the even-odd
// rule, and a centre exactly on an edge belongs to the pixel right of or
// below that edge. Two polygons sharing an edge then cover every pixel
// along it exactly once: no gaps, no overlaps. The outline follows.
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

void GraphicsKernel::FillInterior(std::span<const PolygonPoint> points) {
  RequireOpen();
  if (points.empty()) return;
  const size_t count = points.size();
  int top = points[0].y, bottom = points[0].y;
  for (const PolygonPoint& p : points) {
    top = std::min<int>(top, p.y);
    bottom = std::max<int>(bottom, p.y);
  }
  top = std::max(top, 0);
  bottom = std::min(bottom, kPageHeight_px - 1);
  std::vector<double> crossings;
  for (int y = top; y <= bottom; ++y) {
    const double centre_y = y + 0.5;
    crossings.clear();
    for (size_t i = 0; i < count; ++i) {
      const PolygonPoint& a = points[i];
      const PolygonPoint& b = points[(i + 1) % count];
      if (a.y == b.y) continue;
      const double low = std::min(a.y, b.y), high = std::max(a.y, b.y);
      if (centre_y < low || centre_y >= high) continue;
      crossings.push_back(a.x + (centre_y - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y));
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
      const double begin = std::ceil(crossings[i] - 0.5);
      const double end = std::ceil(crossings[i + 1] - 0.5);
      if (end <= 0 || begin >= kPageWidth_px) continue;
      FillSpan(y, static_cast<int>(std::max(begin, -1.0)), static_cast<int>(std::min(end, 1e6)));
    }
  }
}
