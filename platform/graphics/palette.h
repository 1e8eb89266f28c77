// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The PC's default 16-colour palette and the conversion of palette
// indices into 32-bit pixels of any byte order: the 16 colours are given
// as the target's own pixel values, so the same lookup serves an ARGB
// texture, an XRGB window surface or an ABGR one.

#include <array>
#include <cstddef>
#include <cstdint>

using Palette32 = std::array<uint32_t, 16>;

// 0xAARRGGBB, the order of SDL's ARGB8888 and of a 24-bit X visual.
constexpr Palette32 kDefaultPalette = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

// The ways of looking indices up: by AVX2, by SSSE3 or by a plain loop.
// kFastest is the best this processor has; a way it lacks falls back to
// the next below it, so that the tests and the benchmarks can name each.
enum class ConversionWay { kFastest, kAvx2, kSsse3, kPlain };

// A palette made ready for converting many short runs, as a window's
// scaler does: split once into the byte tables the vector ways look up
// from, and the way chosen once.
class PaletteLookup {
 public:
  explicit PaletteLookup(const Palette32& palette = kDefaultPalette, ConversionWay way = ConversionWay::kFastest);
  const Palette32& palette() const { return palette_; }
  // Looks every index up in the palette (indices are taken modulo 16).
  void Convert(const uint8_t* indices, size_t count, uint32_t* out) const;
  // Byte b (0 the lowest) of each of the 16 colours, for a byte shuffle.
  const uint8_t* Plane(int b) const { return planes_[b]; }

 private:
  Palette32 palette_{};
  // The way this processor can take of the one asked for.
  ConversionWay way_ = ConversionWay::kPlain;
  // Byte b of colour i is planes_[b][i].
  alignas(16) uint8_t planes_[4][16] = {};
};
