// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The frame work of promo's own window, to set beside the web page's:
// camera frames of the fixed show drawn into an SDL window of a given size
// at sharp scaling, each timed from its start to the end of the next page
// flip's showing of it (drawing, the scaler's conversion and the hand-over
// to the display), as the web page times drawing, conversion and the
// canvas put. No pacer: the frames follow one another at once.
// Usage: window_frame_work WIDTH HEIGHT FRAMES
// Prints the frame work of each frame after the first in microseconds,
// one a line.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "demo.h"
#include "fixed_random.h"
#include "graphics_kernel.h"
#include "sdl_window.h"
#include "scripted_device.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: window_frame_work WIDTH HEIGHT FRAMES\n", stderr);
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
  using Clock = std::chrono::steady_clock;
  // A camera frame shows the page the frame before it drew, then draws its
  // own: from the start of one to the start of the next is one frame drawn
  // and shown.
  auto start = Clock::now();
  for (int frame = 0; frame <= frames; ++frame) {
    CameraFrame(demo);
    const auto now = Clock::now();
    if (frame > 0) {
      std::printf("%.1f\n", std::chrono::duration<double, std::micro>(now - start).count());
    }
    start = now;
  }
  kernel.restorecrtmode();
  return 0;
}
