#pragma once
// What the demo's drawing shares: the graphics kernel, the projection
// centre and the fill colour last given to the kernel.

#include <cstdint>

#include "graphics_kernel.h"

struct Scene {
  GraphicsKernel& graphics;
  // The screen pixel on which a letter's glyph origin lands.
  int16_t CenterX = 0;
  int16_t CenterY = 0;
  // The fill colour DrawFacet last set; 0 until it first sets one.
  int16_t LastFillColor = 0;
};

// A 16-bit sum, wrapping as the PC's did.
constexpr int16_t Add16(int16_t a, int32_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
}
