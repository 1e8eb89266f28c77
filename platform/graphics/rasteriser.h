// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Drawing on a 640 x 350 page of 16-colour palette indices: pixels, lines
// and filled polygons, clipped to the page. No font and no state beyond
// what each call is given, so anything can draw on a page with these.

#include <array>
#include <cstdint>
#include <span>

#include "page.h"

struct PolygonPoint {
  int16_t x = 0;
  int16_t y = 0;
  bool operator==(const PolygonPoint&) const = default;
};

// Fill patterns by number; 1 is solid, 9 the interleave the demo fills with.
constexpr int kSolidFill = 1;
constexpr int kInterleaveFill = 9;
// The interleave pattern, one byte a row, bit 7 leftmost, tied to screen
// coordinates: two dots on, two off, shifted by two on every other row,
// so that it reads as a fine mesh of the fill colour over black.
constexpr std::array<uint8_t, 8> kInterleavePattern = {0xCC, 0x33, 0xCC, 0x33,
                                                       0xCC, 0x33, 0xCC, 0x33};

// The fill pattern of a number; the twelve patterns of the PC kernel.
std::array<uint8_t, 8> FillPattern(int pattern);

// A fill style as the colour of each pixel of its 8 x 8 pattern; pattern
// dots that are off paint colour 0, as the PC kernel's did.
struct FillStyle {
  FillStyle() = default;
  FillStyle(const std::array<uint8_t, 8>& pattern, uint8_t colour);
  std::array<std::array<uint8_t, 8>, 8> rows{};
};

inline void PlotPixel(Page& page, int x, int y, uint8_t colour) {
  if (x >= 0 && x < kPageWidth_px && y >= 0 && y < kPageHeight_px) {
    page.pixels[static_cast<size_t>(y) * kPageWidth_px + x] = colour;
  }
}

// Both ends included; the same pixels whichever way round it is given.
void DrawLine(Page& page, int x1, int y1, int x2, int y2, uint8_t colour);
// The interior of a polygon (the last point may repeat the first) in the
// fill style, by the even-odd rule.
void FillPolygon(Page& page, std::span<const PolygonPoint> points, const FillStyle& fill);
