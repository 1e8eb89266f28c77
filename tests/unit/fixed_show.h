// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The show drawn the same way every time: stars from a fixed random
// source, no key pressed until the final frame's wait, a clock that only
// counts. The README's pictures, the benchmarks and the tests that pin
// every pixel of a frame all draw through here, so they cannot drift apart.

#include <cstdint>
#include <string>

#include "demo.h"
#include "graphics_kernel.h"
#include "scripted_device.h"

// A small linear congruential generator with a fixed starting state.
class FixedRandom : public RandomSource {
 public:
  int Random(int n) override { return static_cast<int>((state_ = state_ * 1103515245u + 12345u) >> 8) % n; }

 private:
  uint32_t state_ = 1987;
};

// The camera frames the README's picture lets run before the word settles.
constexpr int kFixedCameraFrames = 40;

// The demo and what it needs, for one drawing; the key that ends the show
// waits in the script, and the frames before it only look for keys.
struct FixedShow {
  explicit FixedShow(GraphicsKernel& kernel) : demo(kernel, console, random) { device.Type(" "); }
  ScriptedDevice device;
  Console console{device};
  FixedRandom random;
  Demo demo;

  // Opens the kernel with the font folder and draws that many camera
  // frames; the last is left on the active page, not yet shown. False
  // when the kernel could not open.
  bool DrawCameraFrames(const std::string& font_dir, int frames) {
    StartUp(demo, font_dir);
    if (!demo.scene.graphics.IsOpen()) return false;
    for (int frame = 0; frame < frames; ++frame) CameraFrame(demo);
    return true;
  }
  // The whole show to its end: kFixedCameraFrames camera frames, the
  // settling and the final frame, which is then the visual page.
  bool DrawFinalFrame(const std::string& font_dir) {
    if (!DrawCameraFrames(font_dir, kFixedCameraFrames)) return false;
    while (!SettleFrame(demo)) {
    }
    FinalFrame(demo);
    return true;
  }
};
