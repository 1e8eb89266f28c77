// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The graphics kernel's display in a web page: the visual page drawn into
// the page's <canvas> at the monitor's 4:3 shape by the window's own
// scaler, only the rows that changed handed to the canvas, each frame
// shown at the browser's next animation frame, and the page's keys as PC
// keys. Where the show waits it yields to the browser, so the page never
// blocks. After the graphics close, text is written into the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics_kernel.h"
#include "key_source.h"
#include "page_scaler.h"

class WebPage : public GraphicsDisplay, public KeySource {
 public:
  struct Options {
    ScaleMode scale = ScaleMode::kSharp;
    // The canvas holds the page's own 640 x 350 pixels, which the browser
    // stretches to 4:3 (for a check of the pixels read back).
    bool page_pixels = false;
    // Frames follow one another at once, not at the browser's animation
    // frames: for a measure of the frame work with everything it touches
    // kept warm, to set beside the window's measured the same way.
    bool back_to_back = false;
  };

  explicit WebPage(Options options) : options_(options) {}

  bool Open() override;
  void Present(const Page& page) override;
  // Yields to the browser until the animation frame at which at_us is due.
  void WaitUntil(int64_t at_us) override;
  // Back to text: the canvas gives way to the page's text screen.
  void Close() override;
  std::string FailureReason() const override { return failure_; }

  void TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) override;

  // Text in code page 437, in a colour of the PC's palette, on the page's
  // text screen.
  void WriteText(std::string_view text, uint8_t colour, bool line_end);
  // Tells the page the show is over, and how.
  void Ended(int exit_code);
  // Pages shown so far: the kernel shows one as it opens, and each page
  // flip one more.
  int PagesShown() const { return pages_shown_; }

 private:
  // Sizes the canvas to the page's stage when that changed; true when it
  // did, and every row is to be drawn again.
  bool FitCanvas();
  void Draw(const Page& page);
  // Takes the page's queued key presses as PC keys.
  void TakeQueuedKeys();

  Options options_;
  std::optional<PageScaler> scaler_;
  std::vector<uint32_t> pixels_;
  Palette32 palette_{};
  const Page* last_page_ = nullptr;
  std::vector<KeyEvent> keys_;
  std::string failure_;
  bool open_ = false;
  int pages_shown_ = 0;
  int frames_since_yield_ = 0;
  // When the frame now being drawn began: the end of the wait before it.
  std::optional<int64_t> frame_start_us_;
};
