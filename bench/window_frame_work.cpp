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
//                 it leaves behind is, as the drawing finds its memory out
//                 of the cache and the display asleep
//   back-to-back  no wait at all, the frames following one another at
//                 once, which keeps everything they touch warm
// Usage: window_frame_work WIDTH HEIGHT FRAMES paced|back-to-back
// Prints the frame work of each camera frame after the first in
// microseconds, one a line.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "demo.h"
#include "fixed_random.h"
#include "frame_pacer.h"
#include "graphics_kernel.h"
#include "scripted_device.h"
#include "sdl_window.h"

namespace {

// The window's clock, noting when each wait began and ended; back to back
// it never waits (nor takes the window's events, which the waits do).
class TimedClock : public FrameClock {
 public:
  TimedClock(SdlWindow& window, bool paced) : window_(window), paced_(paced) {}
  int64_t NowUs() override { return window_.NowUs(); }
  void WaitUntil(int64_t at_us) override {
    const int64_t began_us = window_.NowUs();
    if (last_wait_end_us_ >= 0) std::printf("%lld\n", static_cast<long long>(began_us - last_wait_end_us_));
    if (paced_) window_.WaitUntil(at_us);
    last_wait_end_us_ = window_.NowUs();
  }

 private:
  SdlWindow& window_;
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
  const int frames = std::atoi(argv[3]);
  GraphicsKernel kernel(&window);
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
  TimedClock clock(window, way == "paced");
  FramePacer pacer(clock, kShowFramesPerSecond);
  demo.pacer = &pacer;
  for (int frame = 0; frame <= frames; ++frame) CameraFrame(demo);
  kernel.restorecrtmode();
  return 0;
}
