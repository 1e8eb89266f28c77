// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "graphics_kernel.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "program_end.h"

const char kSystemFontDir[] = EMBERFALL_FONT_DIR;

namespace {

// For each row byte of a glyph, its eight dots as bytes of 0xFF (bit 7,
// the leftmost dot, the first byte in memory).
constexpr std::array<uint64_t, 256> MakeDotBytes() {
  std::array<uint64_t, 256> table{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (unsigned column = 0; column < 8; ++column) {
      if (bits & (0x80u >> column)) table[bits] |= uint64_t{0xFF} << (8 * column);
    }
  }
  return table;
}
constexpr std::array<uint64_t, 256> kDotBytes = MakeDotBytes();

constexpr int kGrNotDetected = -2;
constexpr int kGrFileNotFound = -3;
constexpr int kMaxColour = 15;
}  // namespace

void GraphicsKernel::initgraph(int& driver, int& mode, const std::string& driver_path) {
  for (const std::string& path : {driver_path + "/" + kFontFileName, std::string(kFontFileName)}) {
    if (auto font = load_font_(path)) {
      font_ = std::move(font);
      break;
    }
  }
  if (!font_) {
    result_ = kGrFileNotFound;
    failure_ = std::string("the font file ") + kFontFileName + " is in neither " + driver_path +
               " nor the current folder (the package " + kFontPackage + " installs it)";
    return;
  }
  if (display_ != nullptr && !display_->Open()) {
    result_ = kGrNotDetected;
    failure_ = display_->FailureReason();
    return;
  }
  failure_.clear();
  // The one mode this kernel has: 640 x 350, 16 colours, two pages.
  driver = 3;
  mode = 1;
  // Cleared in place: an assignment from a fresh pair of pages builds
  // them first, 450 KB, on the stack, which is far more than WebAssembly's.
  for (Page& page : pages_) {
    page.pixels.fill(0);
    page.ink.fill(0);
  }
  active_ = visual_ = 0;
  colour_ = kMaxColour;
  fill_ = FillStyle(FillPattern(kSolidFill), kMaxColour);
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

int64_t GraphicsDisplay::NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void GraphicsDisplay::WaitUntil(int64_t at_us) {
  const int64_t left_us = at_us - NowUs();
  if (left_us <= 0) return;
  timespec rest{static_cast<time_t>(left_us / 1'000'000), static_cast<long>(left_us % 1'000'000) * 1000};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

void GraphicsKernel::setvisualpage(int page) {
  RequireOpen();
  visual_ = page & 1;
  if (display_ != nullptr) display_->Present(pages_[visual_]);
}

void GraphicsKernel::cleardevice() {
  RequireOpen();
  // Only the chunks drawn on since the page was last cleared can be other
  // than 0: a camera frame's stars light one pixel of a row, and clearing
  // rows whole would clear most of the page for nothing. Runs of rows
  // drawn on across the whole width are cleared in one go.
  Page& page = pages_[active_];
  uint8_t* pixels = page.pixels.data();
  for (int y = 0; y < kPageHeight_px;) {
    const uint32_t ink = page.ink[static_cast<size_t>(y)];
    uint8_t* row = pixels + static_cast<size_t>(y) * kPageWidth_px;
    if (ink == kWholeRowInk) {
      int end = y + 1;
      while (end < kPageHeight_px && page.ink[static_cast<size_t>(end)] == kWholeRowInk) ++end;
      std::memset(row, 0, static_cast<size_t>(end - y) * kPageWidth_px);
      y = end;
      continue;
    }
    ForEachChunkRun(ink, [&](int first, int last) {
      std::memset(row + first * kInkChunk_px, 0, static_cast<size_t>(last - first + 1) * kInkChunk_px);
    });
    ++y;
  }
  page.ink.fill(0);
}

void GraphicsKernel::setcolor(int colour) {
  RequireOpen();
  colour_ = static_cast<uint8_t>(colour & kMaxColour);
}

void GraphicsKernel::putpixel(int x, int y, int colour) {
  RequireOpen();
  MarkArea(y, y, x, x);
  PlotPixel(pages_[active_], x, y, static_cast<uint8_t>(colour & kMaxColour));
}

int GraphicsKernel::getpixel(int x, int y) {
  RequireOpen();
  if (x < 0 || x >= kPageWidth_px || y < 0 || y >= kPageHeight_px) return 0;
  return pages_[active_].pixels[static_cast<size_t>(y) * kPageWidth_px + x];
}

void GraphicsKernel::line(int x1, int y1, int x2, int y2) {
  RequireOpen();
  MarkArea(std::min(y1, y2), std::max(y1, y2), std::min(x1, x2), std::max(x1, x2));
  DrawLine(pages_[active_], x1, y1, x2, y2, colour_);
}

namespace {

// A glyph at size 1 whose cell lies on the page, the common case: one pixel
// a dot, each row of the cell as one 8-byte word, the colour where the dots
// are and the page as it was elsewhere.
void DrawWholeCell(Page& page, int left, int top, const ConsoleFont::Glyph& glyph, uint8_t colour) {
  uint8_t* origin = page.pixels.data() + static_cast<size_t>(top) * kPageWidth_px + left;
  const uint64_t colour_word = 0x0101010101010101u * colour;
  for (int row = 0; row < ConsoleFont::kHeight_px; ++row) {
    if (glyph[row] == 0) continue;
    const uint64_t dots = kDotBytes[glyph[row]];
    uint64_t pixels;
    std::memcpy(&pixels, origin + row * kPageWidth_px, 8);
    pixels = (pixels & ~dots) | (colour_word & dots);
    std::memcpy(origin + row * kPageWidth_px, &pixels, 8);
  }
}

// Any other glyph: each dot a square of size x size pixels, cut at the
// page's edges.
void DrawScaledCell(Page& page, int64_t left, int top, const ConsoleFont::Glyph& glyph, int size, uint8_t colour) {
  for (int row = 0; row < ConsoleFont::kHeight_px; ++row) {
    for (int column = 0; column < ConsoleFont::kWidth_px; ++column) {
      if (!(glyph[row] & (0x80 >> column))) continue;
      for (int sy = 0; sy < size; ++sy) {
        for (int sx = 0; sx < size; ++sx) {
          const int64_t px = left + column * size + sx;
          const int64_t py = static_cast<int64_t>(top) + row * size + sy;
          if (px >= 0 && px < kPageWidth_px && py >= 0 && py < kPageHeight_px) {
            PlotPixel(page, static_cast<int>(px), static_cast<int>(py), colour);
          }
        }
      }
    }
  }
}

}  // namespace

void GraphicsKernel::outtextxy(int x, int y, std::string_view text) {
  RequireOpen();
  const int size = text_size_;
  const int64_t cell_px = static_cast<int64_t>(ConsoleFont::kWidth_px) * size;
  MarkArea(y, static_cast<int64_t>(y) + ConsoleFont::kHeight_px * size - 1, x,
           static_cast<int64_t>(x) + static_cast<int64_t>(text.size()) * cell_px - 1);
  for (size_t k = 0; k < text.size(); ++k) {
    const ConsoleFont::Glyph& glyph = font_->ForByte(static_cast<uint8_t>(text[k]));
    const int64_t left = static_cast<int64_t>(x) + static_cast<int64_t>(k) * cell_px;
    if (left >= kPageWidth_px) break;
    if (left + cell_px <= 0) continue;
    const bool whole_cell = size == 1 && left >= 0 && left + 8 <= kPageWidth_px && y >= 0 &&
                            y + 8 <= kPageHeight_px;
    if (whole_cell) {
      DrawWholeCell(pages_[active_], static_cast<int>(left), y, glyph, colour_);
    } else {
      DrawScaledCell(pages_[active_], left, y, glyph, size, colour_);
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
  fill_ = FillStyle(FillPattern(pattern), static_cast<uint8_t>(colour & kMaxColour));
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

void GraphicsKernel::FillInterior(std::span<const PolygonPoint> points) {
  RequireOpen();
  if (points.empty()) return;
  const auto [lowest, highest] = std::minmax_element(
      points.begin(), points.end(), [](const PolygonPoint& a, const PolygonPoint& b) { return a.y < b.y; });
  const auto [leftmost, rightmost] = std::minmax_element(
      points.begin(), points.end(), [](const PolygonPoint& a, const PolygonPoint& b) { return a.x < b.x; });
  MarkArea(lowest->y, highest->y, leftmost->x, rightmost->x);
  FillPolygon(pages_[active_], points, fill_);
}
