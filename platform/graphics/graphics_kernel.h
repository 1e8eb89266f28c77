// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The graphics kernel: two 640 x 350 pages of 16-colour palette indices,
// the drawing operations the demo uses, under the kernel's own lower-case
// names, and a display that shows the visual page. Without a display the
// kernel draws in memory only, for tests and benchmarks.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console_font.h"
#include "frame_pacer.h"
#include "rasteriser.h"

constexpr int kPageCount = 2;

// What shows the pages: a window, or nothing.
// A display is also the clock a show is paced by (see frame_pacer.h): its
// wait for the next frame is where it does its own work meanwhile (a
// terminal's input and output, a window's events).
class GraphicsDisplay : public FrameClock {
 public:
  ~GraphicsDisplay() override = default;
  // False when no window can be had (no display, no video driver).
  virtual bool Open() = 0;
  // Shows a page at once; the pace is the show's.
  virtual void Present(const Page& page) = 0;
  int64_t NowUs() override;
  void WaitUntil(int64_t at_us) override;
  virtual void Close() = 0;
  // After a failed Open, why, in one line for the user.
  virtual std::string FailureReason() const { return {}; }
};

inline constexpr char kNotInitializedMessage[] =
    "BGI Error: Graphics not initialized (use InitGraph)";
inline constexpr char kFontFileName[] = "Uni2-VGA8.psf.gz";
// The Debian package the font comes with, named when the font is missing
// (emberfall-promo only recommends it: see debian/control).
inline constexpr char kFontPackage[] = "console-setup-linux";
// Where the system keeps its console fonts, as set when building.
extern const char kSystemFontDir[];

// Reads the font file at a path; nothing when it is missing or no font.
using FontLoader = std::function<std::optional<ConsoleFont>(const std::string& path)>;

class GraphicsKernel {
 public:
  // The kernel does not own the display; nullptr draws in memory only.
  // Tests that draw no text give a loader that needs no font file.
  explicit GraphicsKernel(GraphicsDisplay* display = nullptr, FontLoader load_font = ConsoleFont::Load)
      : display_(display), load_font_(std::move(load_font)) {}
  virtual ~GraphicsKernel() = default;

  // Loads the font from driver_path, else the current folder, and opens
  // the display. On failure graphresult() is negative and every later
  // drawing operation ends the program with the BGI error.
  void initgraph(int& driver, int& mode, const std::string& driver_path);
  int graphresult() const { return result_; }
  // After a failed initgraph, why, in one line for the user: the font
  // missing from both places, or the display's own reason.
  const std::string& FailureReason() const { return failure_; }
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
  // Keeps a line of text at size 1 in the active page's record of its
  // texts, as far as it lies on the page.
  void RecordText(int x, int y, std::string_view text);
  // Notes that columns left to right (both included) of rows first to
  // last of the active page may now hold colour: a page's ink marks cover
  // everything drawn on it since it was last cleared.
  void MarkArea(int64_t first, int64_t last, int64_t left, int64_t right) {
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, kPageHeight_px - 1);
    left = std::max<int64_t>(left, 0);
    right = std::min<int64_t>(right, kPageWidth_px - 1);
    if (first > last || left > right) return;
    const uint32_t ink = InkOfColumns(static_cast<int>(left), static_cast<int>(right));
    uint32_t* rows = pages_[active_].ink.data();
    for (int64_t y = first; y <= last; ++y) rows[y] |= ink;
  }

  GraphicsDisplay* display_ = nullptr;
  FontLoader load_font_;
  std::array<Page, kPageCount> pages_{};
  std::optional<ConsoleFont> font_;
  bool open_ = false;
  int result_ = 0;
  std::string failure_;
  int active_ = 0;
  int visual_ = 0;
  uint8_t colour_ = 15;
  FillStyle fill_;
  int text_size_ = 1;
};
