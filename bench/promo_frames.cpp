// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// Draws and converts a fixed number of camera frames, as the benchmark's
// camera frame does, and nothing else: run under
// `valgrind --tool=callgrind` it counts the instructions a frame takes,
// a figure that, unlike a time, does not move with the machine's load.
// With "floor", the same count of the frame's floor instead (page_floor.h).
// Usage: promo_frames [FRAMES [floor]]
#include <cstdlib>
#include <string>
#include <vector>

#include "demo.h"
#include "fixed_show.h"
#include "graphics_kernel.h"
#include "page_floor.h"
#include "page_scaler.h"
#include "palette.h"
#include "scripted_device.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 360;
  GraphicsKernel kernel;
  ScriptedDevice device;  // no keys: the show runs on
  Console console(device);
  FixedRandom random;
  Demo demo(kernel, console, random);
  StartUp(demo, kSystemFontDir);
  if (kernel.graphresult() != 0) return 1;
  std::vector<uint32_t> frame(kPagePixels);
  if (argc > 2 && std::string(argv[2]) == "floor") {
    std::vector<uint8_t> page(kPagePixels);
    for (int i = 0; i < frames; ++i) {
      page_floor::Frame(page.data(), page.size(), static_cast<uint8_t>(i), kDefaultPalette, frame.data());
    }
    return frame[0] == 0x12345678;
  }
  PageScaler scaler(ScaleMode::kSharp, kPageWidth_px, kPageHeight_px);
  for (int i = 0; i < frames; ++i) {
    CameraFrame(demo);
    scaler.Draw(kernel.page(kernel.activepage()), kDefaultPalette, reinterpret_cast<uint8_t*>(frame.data()),
                kPageWidth_px * sizeof(uint32_t));
  }
  return frame[0] == 0x12345678;  // keeps the conversion from being left out
}
