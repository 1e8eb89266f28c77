// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "palette.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define EMBERFALL_HAVE_X86 1
#endif

#include "cpu_features.h"
#include "palette_shuffle.h"

namespace {

// Also finishes the pixels the vector loops leave over, so it takes any count, zero included. The
// mask keeps the subscript within the 16 entries: index 0x1F reads colour 15.
void PlainLoop(const uint8_t* indices, size_t count, const Palette32& palette, uint32_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = palette[indices[i] & 0x0F];
}

// The palette split into its four bytes, one 16-entry table per byte, so
// that one byte shuffle looks up one byte of 16 pixels at once.
using BytePlanes = uint8_t[4][16];

void SplitIntoPlanes(const Palette32& palette, BytePlanes& planes) {
  for (int i = 0; i < 16; ++i) {
    // Plane 0 takes the lowest byte: colour 6 of the default palette, 0xFFAA5500, puts 0x00, 0x55,
    // 0xAA and 0xFF into entry 6 of planes 0 to 3.
    for (int plane = 0; plane < 4; ++plane) planes[plane][i] = static_cast<uint8_t>(palette[i] >> (8 * plane));
  }
}

#ifdef EMBERFALL_HAVE_X86
__attribute__((target("ssse3"))) void Ssse3Planes(const uint8_t* indices, size_t count, const BytePlanes& planes,
                                                   const Palette32& palette, uint32_t* out) {
  __m128i table[4];
  for (int plane = 0; plane < 4; ++plane) {
    // An aligned load, which faults on an address that is not a multiple of 16; planes_ is
    // declared alignas(16) for this.
    table[plane] = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[plane]));
  }
  // The byte shuffle gives 0 for an index byte with its top bit set, so without this mask index
  // 0x80 would give pixel 0 instead of colour 0.
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i index =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i)), low_nibble);
    __m128i pixels[4];
    LookUp16Pixels(index, table, pixels);
    auto* to = reinterpret_cast<__m128i*>(out + i);
    for (int j = 0; j < 4; ++j) _mm_storeu_si128(to + j, pixels[j]);
  }
  PlainLoop(indices + i, count - i, palette, out + i);
}

// The same as the SSSE3 loop on 32 pixels at a time.
__attribute__((target("avx2"))) void Avx2Planes(const uint8_t* indices, size_t count, const BytePlanes& planes,
                                                 const Palette32& palette, uint32_t* out) {
  __m256i table[4];
  for (int plane = 0; plane < 4; ++plane) {
    // The 256-bit shuffle looks up within each 128-bit half separately, so both halves need the
    // whole table.
    table[plane] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(planes[plane])));
  }
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  size_t i = 0;
  // With 70 indices this runs twice and leaves i at 64; the plain loop then converts the last 6,
  // so nothing is read or written past count.
  for (; i + 32 <= count; i += 32) {
    const __m256i index =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + i)), low_nibble);
    __m256i pixels[4];
    LookUp32Pixels(index, table, pixels);
    auto* to = reinterpret_cast<__m256i*>(out + i);
    for (int j = 0; j < 4; ++j) _mm256_storeu_si256(to + j, pixels[j]);
  }
  PlainLoop(indices + i, count - i, palette, out + i);
}
#endif

// The way asked for, or the best below it that this processor has.
ConversionWay AvailableWay(ConversionWay asked) {
#ifdef EMBERFALL_HAVE_X86
  // Without AVX2, both requests fall through to the SSSE3 test below.
  if ((asked == ConversionWay::kFastest || asked == ConversionWay::kAvx2) && CpuHasAvx2()) return ConversionWay::kAvx2;
  if (asked != ConversionWay::kPlain && CpuHasSsse3()) return ConversionWay::kSsse3;
#else
  (void)asked;
#endif
  return ConversionWay::kPlain;
}

}  // namespace

PaletteLookup::PaletteLookup(const Palette32& palette, ConversionWay way)
    : palette_(palette), way_(AvailableWay(way)) {
  SplitIntoPlanes(palette, planes_);
}

// AvailableWay has already turned kFastest into a concrete way, so the default case is reached
// only for kPlain. The caller provides room for count pixels at out; neither buffer needs vector
// alignment.
void PaletteLookup::Convert(const uint8_t* indices, size_t count, uint32_t* out) const {
  switch (way_) {
#ifdef EMBERFALL_HAVE_X86
    case ConversionWay::kAvx2: return Avx2Planes(indices, count, planes_, palette_, out);
    case ConversionWay::kSsse3: return Ssse3Planes(indices, count, planes_, palette_, out);
#endif
    default: return PlainLoop(indices, count, palette_, out);
  }
}
