// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "glyphs.h"

#include "projection.h"

namespace {

// Character 219 fills its whole cell, so drawing it in colour 0 wipes the scratch spot before a
// character is traced there.
constexpr uint8_t kFullBlock = 219;

// Pairs a character code with its triangles; the span carries its own length, since the arrays
// differ in size (one triangle for 'I', four for 'A').
struct Shape {
  uint8_t code;
  std::span<const GlyphTriangle> triangles;
};

// Each stroke is one triangle, so the letters are wedges; the corners are
// in glyph units on a grid 6 wide and 7 high.
constexpr GlyphTriangle kA[] = {{{{0, 0}, {1, 7}, {1, 0}}}, {{{5, 7}, {5, 2}, {6, 1}}},
                                {{{0, 0}, {5, 0}, {6, 1}}}, {{{0, 3}, {1, 4}, {5, 3}}}};
constexpr GlyphTriangle kD[] = {{{{0, 0}, {1, 7}, {1, 0}}}, {{{0, 6}, {1, 7}, {5, 6}}},
                                {{{5, 6}, {5, 2}, {6, 1}}}, {{{0, 0}, {5, 0}, {6, 1}}}};
constexpr GlyphTriangle kE[] = {{{{0, 0}, {1, 7}, {1, 0}}}, {{{0, 1}, {6, 0}, {6, 1}}},
                                {{{0, 3}, {5, 3}, {4, 4}}}, {{{0, 6}, {6, 7}, {6, 6}}}};
// The narrowest shape, x from 2 to 3, yet DrawWord gives it the same pitch as the others.
constexpr GlyphTriangle kI[] = {{{{3, 7}, {2, 1}, {3, 0}}}};
constexpr GlyphTriangle kK[] = {{{{0, 0}, {1, 7}, {1, 0}}}, {{{0, 3}, {6, 0}, {6, 1}}},
                                {{{0, 3}, {6, 7}, {6, 6}}}};
constexpr GlyphTriangle kL[] = {{{{0, 0}, {1, 6}, {1, 0}}}, {{{1, 6}, {5, 7}, {6, 6}}}};
constexpr GlyphTriangle kM[] = {{{{0, 0}, {0, 7}, {1, 0}}}, {{{0, 1}, {3, 6}, {1, 0}}},
                                {{{3, 6}, {6, 1}, {5, 0}}}, {{{6, 7}, {5, 0}, {6, 1}}}};
constexpr GlyphTriangle kN[] = {{{{0, 0}, {1, 7}, {1, 0}}}, {{{0, 7}, {6, 1}, {6, 0}}},
                                {{{6, 7}, {5, 0}, {6, 1}}}};
constexpr GlyphTriangle kR[] = {{{{0, 0}, {1, 7}, {1, 0}}}, {{{0, 3}, {6, 1}, {6, 2}}},
                                {{{0, 3}, {6, 7}, {6, 6}}}, {{{0, 0}, {5, 2}, {0, 1}}}};
constexpr GlyphTriangle kU[] = {{{{0, 0}, {1, 6}, {1, 0}}}, {{{1, 6}, {3, 7}, {5, 6}}},
                                {{{5, 6}, {5, 0}, {6, 0}}}};

// Capitals only: 'e' is not found here and takes the bitmap route in DrawGlyph.
constexpr Shape kShapes[] = {
    {'A', kA}, {'D', kD}, {'E', kE}, {'I', kI}, {'K', kK},
    {'L', kL}, {'M', kM}, {'N', kN}, {'R', kR}, {'U', kU},
};

// Scales glyph units to pixels, keeping the low 16 bits: 7 at size 8 gives 56, while 7 at size
// 5000 gives 35000, which wraps to -30536.
int16_t Times(int16_t value, int16_t size) {
  return static_cast<int16_t>(static_cast<uint16_t>(value * size));
}

}  // namespace

// The span points into constant tables, so it stays valid for the whole run.
std::span<const GlyphTriangle> FixedShape(uint8_t Ch) {
  for (const Shape& shape : kShapes) {
    if (shape.code == Ch) return shape.triangles;
  }
  return {};
}

// Both routes end in DrawFacet with one pair of angles, so after the first triangle the scene's
// stored cosines and tangents are reused.
void DrawGlyph(Scene& scene, double AngleX, double AngleY, uint8_t Ch, int16_t Size,
               int16_t OutlineColor, int16_t FillColor) {
  GraphicsKernel& graphics = scene.graphics;
  if (auto shape = FixedShape(Ch); !shape.empty()) {
    for (const GlyphTriangle& t : shape) {
      DrawFacet(scene, AngleX, AngleY, Times(t[0].x, Size), Times(t[0].y, Size),
                Times(t[1].x, Size), Times(t[1].y, Size), Times(t[2].x, Size), Times(t[2].y, Size),
                OutlineColor, FillColor);
    }
    return;
  }
  // Any other character is traced from the bitmap font: drawn at the
  // scratch spot, then one triangle for every lit dot.
  graphics.settextstyle(0, 0, 0);
  graphics.setcolor(0);
  graphics.outtextxy(kScratchX_px, kScratchY_px, std::string(1, static_cast<char>(kFullBlock)));
  graphics.setcolor(OutlineColor);
  // OutlineColor must not be 0 here, or the loop below finds no lit dot.
  graphics.outtextxy(kScratchX_px, kScratchY_px, std::string(1, static_cast<char>(Ch)));
  // Rows 0 to 6 and columns 1 to 7 are read, 7 dots each way, so traced letters are exactly one
  // pitch wide.
  for (int16_t i = 0; i <= 6; ++i) {
    for (int16_t j = 1; j <= 7; ++j) {
      if (graphics.getpixel(kScratchX_px + j, kScratchY_px + i) == 0) continue;
      // Half of the dot's square: i = 2, j = 3 at size 8 gives (24,16), (32,24), (32,16).
      DrawFacet(scene, AngleX, AngleY, Times(j, Size), Times(i, Size), Times(j + 1, Size),
                Times(i + 1, Size), Times(j + 1, Size), Times(i, Size), OutlineColor, FillColor);
    }
  }
}

// Moves the shared centre along for each letter, since DrawFacet places its corners by it; at size
// 8 the origins lie 56 pixels apart.
void DrawWord(Scene& scene, double AngleX, double AngleY, std::string Text, int16_t AngleXStep,
              int16_t AngleYStep, int16_t Size, int16_t OutlineColor, int16_t FillColor) {
  const int16_t remembered = scene.CenterX;
  for (char c : Text) {
    DrawGlyph(scene, AngleX, AngleY, static_cast<uint8_t>(c), Size, OutlineColor, FillColor);
    scene.CenterX = Add16(scene.CenterX, kLetterPitch * Size);
    // The first letter keeps the angles passed in; from 10 with a step of 3, four letters get 10,
    // 13, 16 and 19.
    AngleX += AngleXStep;
    AngleY += AngleYStep;
  }
  // The centre has also advanced past the last letter; the saved value puts it back for the
  // caller.
  scene.CenterX = remembered;
}
