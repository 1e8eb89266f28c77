// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Block letters: ten capitals with fixed shapes of one to four triangles,
// every other character traced from the kernel's bitmap font, and words
// laid out a fixed pitch apart, each letter at its own pair of angles.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "scene.h"

struct GlyphCorner {
  int16_t x;
  int16_t y;
};
using GlyphTriangle = std::array<GlyphCorner, 3>;

// The triangles of a fixed-shape letter, in drawing order; empty for any
// other character.
std::span<const GlyphTriangle> FixedShape(uint8_t Ch);

// Where the bitmap fallback draws a character to read its dots back.
constexpr int kScratchX_px = 600;
constexpr int kScratchY_px = 1;
// Glyph units from one letter's origin to the next.
constexpr int kLetterPitch = 7;

void DrawGlyph(Scene& scene, double AngleX, double AngleY, uint8_t Ch, int16_t Size,
               int16_t OutlineColor, int16_t FillColor);

void DrawWord(Scene& scene, double AngleX, double AngleY, std::string Text, int16_t AngleXStep,
              int16_t AngleYStep, int16_t Size, int16_t OutlineColor, int16_t FillColor);
