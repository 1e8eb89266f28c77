// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The frame work of promo's own window, to set beside the web page's:
// camera frames of the fixed show drawn into an SDL window of a given size
// at sharp scaling, each timed from the end of the pacer's wait before it
// to the start of the next (drawing, the scaler's conversion and the
// hand-over to the display), as the web page times drawing, conversion
// and the canvas put from the end of its wait. Two ways, as the page is
// measured both ways too:
//   paced         at the show's rate, the pacer waiting through the
//                 window as promo's does: the wait is not timed, but what
//                 it leaves behind is, as the frame finds its memory out
//                 of the cache and the X server asleep
//   back-to-back  no wait at all, the frames following one another at
//                 once, which keeps everything they touch warm and awake
// Usage: window_frame_work WIDTH HEIGHT FRAMES paced|back-to-back
// Prints, for each camera frame after the first, its frame work and the
// part of it that was the page's showing (the conversion and the
// hand-over, in the window's Present), in microseconds, a frame a line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "demo.h"
#include "fixed_random.h"
#include "frame_pacer.h"
#include "graphics_kernel.h"
#include "scripted_device.h"
#include "sdl_window.h"

namespace {

// The window, with the time of each Present noted.
class TimedPresents : public GraphicsDisplay {
 public:
  explicit TimedPresents(SdlWindow& window) : window_(window) {}
  bool Open() override { return window_.Open(); }
  void Present(const Page& page) override {
    const int64_t began_us = window_.NowUs();
    window_.Present(page);
    last_present_us_ = window_.NowUs() - began_us;
  }
  void Close() override { window_.Close(); }
  std::string FailureReason() const override { return window_.FailureReason(); }
  int64_t last_present_us() const { return last_present_us_; }

 private:
  SdlWindow& window_;
  int64_t last_present_us_ = 0;
};

// The window's clock, printing each frame's figures as the wait after it
// begins; back to back it never waits (nor takes the window's events,
// which the waits do).
class TimedClock : public FrameClock {
 public:
  TimedClock(SdlWindow& window, const TimedPresents& presents, bool paced)
      : window_(window), presents_(presents), paced_(paced) {}
  int64_t NowUs() override { return window_.NowUs(); }
  void WaitUntil(int64_t at_us) override {
    const int64_t began_us = window_.NowUs();
    if (last_wait_end_us_ >= 0) {
      std::printf("%lld %lld\n", static_cast<long long>(began_us - last_wait_end_us_),
                  static_cast<long long>(presents_.last_present_us()));
    }
    if (paced_) window_.WaitUntil(at_us);
    last_wait_end_us_ = window_.NowUs();
  }

 private:
  SdlWindow& window_;
  const TimedPresents& presents_;
  bool paced_ = true;
  int64_t last_wait_end_us_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string_view way = argc == 5 ? argv[4] : "";
  if (way != "paced" && way != "back-to-back") {
    std::fputs("usage: window_frame_work WIDTH HEIGHT FRAMES paced|back-to-back\n", stderr);
    return 2;
  }
  SdlWindow window(SdlWindow::Options{ScaleMode::kSharp, std::atoi(argv[1]), std::atoi(argv[2])});
  TimedPresents presents(window);
  const int frames = std::atoi(argv[3]);
  GraphicsKernel kernel(&presents);
  ScriptedDevice device;
  Console console(device);
  FixedRandom random;
  Demo demo(kernel, console, random);
  StartUp(demo, kSystemFontDir);
  if (!kernel.IsOpen()) {
    std::fprintf(stderr, "window_frame_work: %s\n", kernel.FailureReason().c_str());
    return 1;
  }
  // The pacer waits in each camera frame right after the page flip shows
  // the frame before, so the time from one wait's end to the next wait is
  // one frame drawn and shown.
  TimedClock clock(window, presents, way == "paced");
  FramePacer pacer(clock, kShowFramesPerSecond);
  demo.pacer = &pacer;
  for (int frame = 0; frame <= frames; ++frame) CameraFrame(demo);
  kernel.restorecrtmode();
  return 0;
}
