// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The random source that draws the same show every time: the tests that
// pin every pixel of a frame, the README's pictures, the benchmarks and
// the web page's check of its own frames all take their stars and shake
// from here, so that they cannot drift apart.

#include <cstdint>

#include "demo.h"

// A small linear congruential generator with a fixed starting state.
class FixedRandom : public RandomSource {
 public:
  int Random(int n) override { return static_cast<int>((state_ = state_ * 1103515245u + 12345u) >> 8) % n; }

 private:
  uint32_t state_ = 1987;
};

// The camera frames the README's picture lets run before the word settles.
constexpr int kFixedCameraFrames = 40;
