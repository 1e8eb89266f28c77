#pragma once
// The graphics kernel: two 640 x 350 pages of 16-colour palette indices,
// the drawing operations the demo uses, under the kernel's own lower-case
// names, and a display that shows the visual page. Without a display the
// kernel draws in memory only, for tests and benchmarks.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console_font.h"
#include "key_decoder.h"

constexpr int kPageWidth_px = 640;
constexpr int kPageHeight_px = 350;
constexpr int kPageCount = 2;
constexpr size_t kPagePixels = static_cast<size_t>(kPageWidth_px) * kPageHeight_px;

struct alignas(64) Page {
  std::array<uint8_t, kPagePixels> pixels{};
};

struct PolygonPoint {
  int16_t x = 0;
  int16_t y = 0;
  bool operator==(const PolygonPoint&) const = default;
};

// Fill patterns by number; 1 is solid, 9 the interleave the demo fills with.
constexpr int kSolidFill = 1;
constexpr int kInterleaveFill = 9;
// The interleave pattern, one byte a row, bit 7 leftmost, tied to screen
// coordinates: two dots on, two off, shifted by two on every other row,
// so that it reads as a fine mesh of the fill colour over black.
constexpr std::array<uint8_t, 8> kInterleavePattern = {0xCC, 0x33, 0xCC, 0x33,
                                                       0xCC, 0x33, 0xCC, 0x33};

// What shows the pages: a window, or nothing.
class GraphicsDisplay {
 public:
  virtual ~GraphicsDisplay() = default;
  // False when no window can be had (no display, no video driver).
  virtual bool Open() = 0;
  // Shows a page; paces itself to a steady frame rate.
  virtual void Present(const Page& page) = 0;
  virtual void Close() = 0;
};

inline constexpr char kNotInitializedMessage[] =
    "BGI Error: Graphics not initialized (use InitGraph)";
inline constexpr char kFontFileName[] = "Uni2-VGA8.psf.gz";

class GraphicsKernel {
 public:
  // The kernel does not own the display; nullptr draws in memory only.
  explicit GraphicsKernel(GraphicsDisplay* display = nullptr) : display_(display) {}
  virtual ~GraphicsKernel() = default;

  // Loads the font from driver_path, else the current folder, and opens
  // the display. On failure graphresult() is negative and every later
  // drawing operation ends the program with the BGI error.
  void initgraph(int& driver, int& mode, const std::string& driver_path);
  int graphresult() const { return result_; }
  void restorecrtmode();

  virtual void setactivepage(int page);
  virtual void setvisualpage(int page);
  virtual void cleardevice();
  virtual void setcolor(int colour);
  virtual void putpixel(int x, int y, int colour);
  virtual int getpixel(int x, int y);
  virtual void line(int x1, int y1, int x2, int y2);
  virtual void outtextxy(int x, int y, std::string_view text);
  virtual void settextstyle(int font, int direction, int size);
  virtual void setfillstyle(int pattern, int colour);
  virtual void fillpoly(std::span<const PolygonPoint> points);
  // The interior alone, in the fill style: what fillpoly paints before
  // it draws the outline.
  void FillInterior(std::span<const PolygonPoint> points);

  // For tests, benchmarks and the display.
  const Page& page(int number) const { return pages_[number & 1]; }
  int activepage() const { return active_; }
  int visualpage() const { return visual_; }
  int getcolor() const { return colour_; }
  bool IsOpen() const { return open_; }

 private:
  void RequireOpen() const;
  void Plot(int x, int y, uint8_t colour) {
    if (x >= 0 && x < kPageWidth_px && y >= 0 && y < kPageHeight_px) {
      pages_[active_].pixels[static_cast<size_t>(y) * kPageWidth_px + x] = colour;
    }
  }
  void FillSpan(int y, int x_begin, int x_end);
  void FillTriangle(PolygonPoint a, PolygonPoint b, PolygonPoint c);
  void SetFill(const std::array<uint8_t, 8>& pattern, uint8_t colour);

  GraphicsDisplay* display_ = nullptr;
  std::array<Page, kPageCount> pages_{};
  std::optional<ConsoleFont> font_;
  bool open_ = false;
  int result_ = 0;
  int active_ = 0;
  int visual_ = 0;
  uint8_t colour_ = 15;
  // The fill style as the colour of each pixel of the 8 x 8 pattern.
  std::array<std::array<uint8_t, 8>, 8> fill_rows_{};
  int text_size_ = 1;
};

// The fill pattern of a number; the twelve patterns of the PC kernel.
std::array<uint8_t, 8> FillPattern(int pattern);
