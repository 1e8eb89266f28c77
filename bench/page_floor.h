// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The camera frame's floor, written apart from promo's own code so that it
// does not move when that code does: a memset of the page (the least
// drawing a frame can be) and the whole page turned into 32-bit pixels by
// the fewest AVX2 instructions: three byte shuffles (blue, green, red from
// 16-byte tables; alpha is the same for every colour) and the unpacks that
// weave them into pixels, 32 pixels a round.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace page_floor {

__attribute__((target("avx2"))) inline void ToPixels(const uint8_t* in, size_t count,
                                                     const std::array<uint32_t, 16>& palette, uint32_t* out) {
  alignas(16) uint8_t blue[16], green[16], red[16];
  const uint8_t alpha = static_cast<uint8_t>(palette[0] >> 24);
  for (int i = 0; i < 16; ++i) {
    if (static_cast<uint8_t>(palette[i] >> 24) != alpha) std::abort();  // three shuffles need one alpha
    blue[i] = static_cast<uint8_t>(palette[i]);
    green[i] = static_cast<uint8_t>(palette[i] >> 8);
    red[i] = static_cast<uint8_t>(palette[i] >> 16);
  }
  const __m256i b_table = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(blue)));
  const __m256i g_table = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(green)));
  const __m256i r_table = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(red)));
  const __m256i a = _mm256_set1_epi8(static_cast<char>(alpha));
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i b = _mm256_shuffle_epi8(b_table, index);
    const __m256i g = _mm256_shuffle_epi8(g_table, index);
    const __m256i r = _mm256_shuffle_epi8(r_table, index);
    const __m256i bg_low = _mm256_unpacklo_epi8(b, g), bg_high = _mm256_unpackhi_epi8(b, g);
    const __m256i ra_low = _mm256_unpacklo_epi8(r, a), ra_high = _mm256_unpackhi_epi8(r, a);
    // Each 128-bit lane holds pixels of its own half: 0-3, 4-7, 8-11,
    // 12-15 in the low lanes, 16-31 in the high ones.
    const __m256i p0 = _mm256_unpacklo_epi16(bg_low, ra_low), p1 = _mm256_unpackhi_epi16(bg_low, ra_low);
    const __m256i p2 = _mm256_unpacklo_epi16(bg_high, ra_high), p3 = _mm256_unpackhi_epi16(bg_high, ra_high);
    __m256i* to = reinterpret_cast<__m256i*>(out + i);
    _mm256_storeu_si256(to, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(to + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
  }
  for (; i < count; ++i) out[i] = palette[in[i] & 15];
}

// Whether ToPixels agrees with a plain look-up of every index below 16:
// a wrong floor would measure nothing.
inline bool ToPixelsIsRight() {
  std::array<uint32_t, 16> palette{};
  for (int i = 0; i < 16; ++i) palette[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x0B0705 + 0x102030);
  uint8_t in[77];
  uint32_t out[77];
  for (int i = 0; i < 77; ++i) in[i] = static_cast<uint8_t>(i * 11 % 16);
  ToPixels(in, 77, palette, out);
  for (int i = 0; i < 77; ++i) {
    if (out[i] != palette[in[i]]) return false;
  }
  return true;
}

// The floor of one frame: the page set and turned into pixels.
inline void Frame(uint8_t* page, size_t count, uint8_t value, const std::array<uint32_t, 16>& palette,
                  uint32_t* out) {
  std::memset(page, value & 15, count);
  ToPixels(page, count, palette, out);
}

}  // namespace page_floor
