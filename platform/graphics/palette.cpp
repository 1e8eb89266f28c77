// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "palette.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define EMBERFALL_HAVE_X86 1
#endif

#include "cpu_features.h"

void ConvertIndicesPlain(const uint8_t* indices, size_t count, const Palette32& palette, uint32_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = palette[indices[i] & 0x0F];
}

#ifdef EMBERFALL_HAVE_X86
namespace {

// The palette split into its four bytes, one 16-entry table per byte, so
// that one byte shuffle looks up one byte of 16 pixels at once.
struct BytePlanes {
  explicit BytePlanes(const Palette32& palette) {
    for (int i = 0; i < 16; ++i) {
      for (int plane = 0; plane < 4; ++plane) bytes[plane][i] = static_cast<uint8_t>(palette[i] >> (8 * plane));
    }
  }
  alignas(16) uint8_t bytes[4][16] = {};
};

// The planes of the palette used last: a window converts row by row with
// one palette, so they are split once, not for every row.
const BytePlanes& PlanesOf(const Palette32& palette) {
  thread_local Palette32 split_from{};
  thread_local BytePlanes planes{split_from};
  if (palette != split_from) {
    split_from = palette;
    planes = BytePlanes(palette);
  }
  return planes;
}

__attribute__((target("ssse3"))) void Ssse3Loop(const uint8_t* indices, size_t count, const Palette32& palette,
                                                 uint32_t* out) {
  const BytePlanes& planes = PlanesOf(palette);
  __m128i table[4];
  for (int plane = 0; plane < 4; ++plane) {
    table[plane] = _mm_load_si128(reinterpret_cast<const __m128i*>(planes.bytes[plane]));
  }
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i index =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i)), low_nibble);
    const __m128i b0 = _mm_shuffle_epi8(table[0], index);
    const __m128i b1 = _mm_shuffle_epi8(table[1], index);
    const __m128i b2 = _mm_shuffle_epi8(table[2], index);
    const __m128i b3 = _mm_shuffle_epi8(table[3], index);
    const __m128i low01 = _mm_unpacklo_epi8(b0, b1);
    const __m128i high01 = _mm_unpackhi_epi8(b0, b1);
    const __m128i low23 = _mm_unpacklo_epi8(b2, b3);
    const __m128i high23 = _mm_unpackhi_epi8(b2, b3);
    auto* to = reinterpret_cast<__m128i*>(out + i);
    _mm_storeu_si128(to + 0, _mm_unpacklo_epi16(low01, low23));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(low01, low23));
    _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(high01, high23));
    _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(high01, high23));
  }
  ConvertIndicesPlain(indices + i, count - i, palette, out + i);
}

// The same as the SSSE3 loop on 32 pixels at a time. The unpacks work
// within each 128-bit half, so the halves are put in order at the end.
__attribute__((target("avx2"))) void Avx2Loop(const uint8_t* indices, size_t count, const Palette32& palette,
                                               uint32_t* out) {
  const BytePlanes& planes = PlanesOf(palette);
  __m256i table[4];
  for (int plane = 0; plane < 4; ++plane) {
    table[plane] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(planes.bytes[plane])));
  }
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i index =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + i)), low_nibble);
    const __m256i b0 = _mm256_shuffle_epi8(table[0], index);
    const __m256i b1 = _mm256_shuffle_epi8(table[1], index);
    const __m256i b2 = _mm256_shuffle_epi8(table[2], index);
    const __m256i b3 = _mm256_shuffle_epi8(table[3], index);
    const __m256i low01 = _mm256_unpacklo_epi8(b0, b1);
    const __m256i high01 = _mm256_unpackhi_epi8(b0, b1);
    const __m256i low23 = _mm256_unpacklo_epi8(b2, b3);
    const __m256i high23 = _mm256_unpackhi_epi8(b2, b3);
    // Each holds pixels k..k+3 in its low half and k+16..k+19 in its high.
    const __m256i p0 = _mm256_unpacklo_epi16(low01, low23);
    const __m256i p4 = _mm256_unpackhi_epi16(low01, low23);
    const __m256i p8 = _mm256_unpacklo_epi16(high01, high23);
    const __m256i p12 = _mm256_unpackhi_epi16(high01, high23);
    auto* to = reinterpret_cast<__m256i*>(out + i);
    _mm256_storeu_si256(to + 0, _mm256_permute2x128_si256(p0, p4, 0x20));
    _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(p8, p12, 0x20));
    _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(p0, p4, 0x31));
    _mm256_storeu_si256(to + 3, _mm256_permute2x128_si256(p8, p12, 0x31));
  }
  ConvertIndicesPlain(indices + i, count - i, palette, out + i);
}

}  // namespace
#endif

void ConvertIndicesSsse3(const uint8_t* indices, size_t count, const Palette32& palette, uint32_t* out) {
#ifdef EMBERFALL_HAVE_X86
  if (CpuHasSsse3()) return Ssse3Loop(indices, count, palette, out);
#endif
  ConvertIndicesPlain(indices, count, palette, out);
}

void ConvertIndicesAvx2(const uint8_t* indices, size_t count, const Palette32& palette, uint32_t* out) {
#ifdef EMBERFALL_HAVE_X86
  if (CpuHasAvx2()) return Avx2Loop(indices, count, palette, out);
#endif
  ConvertIndicesSsse3(indices, count, palette, out);
}

namespace {

using Conversion = void (*)(const uint8_t*, size_t, const Palette32&, uint32_t*);

struct Chosen {
  Conversion convert;
  const char* name;
};

Chosen Choose() {
#ifdef EMBERFALL_HAVE_X86
  if (CpuHasAvx2()) return {Avx2Loop, "AVX2"};
  if (CpuHasSsse3()) return {Ssse3Loop, "SSSE3"};
#endif
  return {ConvertIndicesPlain, "plain"};
}

const Chosen& ChosenConversion() {
  static const Chosen chosen = Choose();
  return chosen;
}

}  // namespace

void ConvertIndices(const uint8_t* indices, size_t count, const Palette32& palette, uint32_t* out) {
  ChosenConversion().convert(indices, count, palette, out);
}

const char* ConversionName() { return ChosenConversion().name; }
