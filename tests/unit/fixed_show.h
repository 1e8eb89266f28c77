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
#include "fixed_random.h"
#include "graphics_kernel.h"
#include "scripted_device.h"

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
