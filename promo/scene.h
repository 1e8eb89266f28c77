// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What the demo's drawing shares: the graphics kernel, the projection
// centre and the fill colour last given to the kernel.

#include <cstdint>

#include "graphics_kernel.h"

struct Scene {
  explicit Scene(GraphicsKernel& kernel, int16_t center_x = 0, int16_t center_y = 0)
      : graphics(kernel), CenterX(center_x), CenterY(center_y) {}

  GraphicsKernel& graphics;
  // The screen pixel on which a letter's glyph origin lands.
  int16_t CenterX = 0;
  int16_t CenterY = 0;
  // The fill colour DrawFacet last set; 0 until it first sets one.
  int16_t LastFillColor = 0;
  // The cosines and tangents of the angles DrawFacet last mapped with:
  // every triangle of a letter shares its letter's angles.
  struct AngleTerms {
    bool known = false;
    double angle_x = 0, angle_y = 0;
    double cos_a = 0, cos_b = 0, tan_a = 0, tan_b = 0;
  } LastAngles;
};

// A 16-bit sum, wrapping as the PC's did.
constexpr int16_t Add16(int16_t a, int32_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
}
