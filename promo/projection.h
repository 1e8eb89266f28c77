// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// One triangle under two angles: the glyph's x axis turned by AngleX, its
// y axis leaned by AngleY, placed at the projection centre and filled.

#include <cstdint>

#include "scene.h"

// sin x / cos x; finite (0) where the cosine is exactly zero.
double Tan(double x);

// To the nearest whole number, halves away from zero (2.5 to 3, -2.5 to -3).
int32_t RoundHalfAway(double value);

// Where a corner in glyph coordinates lands on the screen.
PolygonPoint ProjectCorner(const Scene& scene, double AngleX, double AngleY, int16_t X, int16_t Y);

void DrawFacet(Scene& scene, double AngleX, double AngleY, int16_t X1, int16_t Y1, int16_t X2,
               int16_t Y2, int16_t X3, int16_t Y3, int16_t OutlineColor, int16_t FillColor);
