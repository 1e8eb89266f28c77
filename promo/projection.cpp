// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "projection.h"

#include <cmath>

namespace {
// The value of pi the angles are turned into radians with.
constexpr double kPi = 3.14159265359;
}  // namespace

double Tan(double x) {
  const double cosine = std::cos(x);
  // Only ever multiplied by a term holding this same zero cosine.
  if (cosine == 0.0) return 0.0;
  return std::sin(x) / cosine;
}

int32_t RoundHalfAway(double value) { return static_cast<int32_t>(std::round(value)); }

namespace {

// The cosines and tangents of one pair of angles, worked out once for all
// the corners they map; the pixels are the same as corner by corner.
struct CornerMap {
  explicit CornerMap(const Scene::AngleTerms& terms)
      : cos_a(terms.cos_a), cos_b(terms.cos_b), tan_a(terms.tan_a), tan_b(terms.tan_b) {}
  PolygonPoint operator()(const Scene& scene, int16_t X, int16_t Y) const {
    // The products in this order: where a cosine is exactly zero, its
    // cross term is zero rather than the full coordinate.
    const double screen_x = X * cos_a + (Y * cos_b) * tan_b;
    const double screen_y = Y * cos_b + (X * cos_a) * tan_a;
    return {Add16(scene.CenterX, RoundHalfAway(screen_x)),
            Add16(scene.CenterY, RoundHalfAway(screen_y))};
  }
  double cos_a, cos_b, tan_a, tan_b;
};

Scene::AngleTerms TermsOf(double AngleX, double AngleY) {
  const double a = (AngleX * kPi) / 180;
  const double b = (AngleY * kPi) / 180;
  return {true, AngleX, AngleY, std::cos(a), std::cos(b), Tan(a), Tan(b)};
}

// The terms of these angles, from the scene's last ones where they match.
const Scene::AngleTerms& TermsFor(Scene& scene, double AngleX, double AngleY) {
  Scene::AngleTerms& last = scene.LastAngles;
  if (!last.known || last.angle_x != AngleX || last.angle_y != AngleY) last = TermsOf(AngleX, AngleY);
  return last;
}

}  // namespace

PolygonPoint ProjectCorner(const Scene& scene, double AngleX, double AngleY, int16_t X, int16_t Y) {
  return CornerMap(TermsOf(AngleX, AngleY))(scene, X, Y);
}

void DrawFacet(Scene& scene, double AngleX, double AngleY, int16_t X1, int16_t Y1, int16_t X2,
               int16_t Y2, int16_t X3, int16_t Y3, int16_t OutlineColor, int16_t FillColor) {
  const CornerMap map(TermsFor(scene, AngleX, AngleY));
  const PolygonPoint first = map(scene, X1, Y1);
  const PolygonPoint second = map(scene, X2, Y2);
  const PolygonPoint third = map(scene, X3, Y3);
  const PolygonPoint polygon[4] = {first, second, third, first};
  // Setting the fill style costs the PC kernel time; it is done only when
  // the colour changes.
  if (FillColor != scene.LastFillColor) {
    scene.graphics.setfillstyle(kInterleaveFill, FillColor);
    scene.LastFillColor = FillColor;
  }
  scene.graphics.setcolor(OutlineColor);
  scene.graphics.fillpoly(polygon);
}
