// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The 16-entry palette lookup by byte shuffles, written once for each of
// its widths (x86's 128 and 256 bits, WebAssembly's 128): a palette split
// into four byte planes (byte b of colour i is planes[b][i]) looks up one
// byte of every pixel with one shuffle, and the four bytes are then
// interleaved into pixels. Inlined into the caller, the
// lookup takes on its instruction set (VEX encoding in AVX2 code).

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// 16 indices (each 0 to 15) into four vectors of 4 pixels, in order.
__attribute__((target("ssse3"), always_inline)) inline void LookUp16Pixels(__m128i indices, const __m128i planes[4],
                                                                         __m128i pixels[4]) {
  const __m128i b0 = _mm_shuffle_epi8(planes[0], indices);
  const __m128i b1 = _mm_shuffle_epi8(planes[1], indices);
  const __m128i b2 = _mm_shuffle_epi8(planes[2], indices);
  const __m128i b3 = _mm_shuffle_epi8(planes[3], indices);
  const __m128i low01 = _mm_unpacklo_epi8(b0, b1), high01 = _mm_unpackhi_epi8(b0, b1);
  const __m128i low23 = _mm_unpacklo_epi8(b2, b3), high23 = _mm_unpackhi_epi8(b2, b3);
  pixels[0] = _mm_unpacklo_epi16(low01, low23);
  pixels[1] = _mm_unpackhi_epi16(low01, low23);
  pixels[2] = _mm_unpacklo_epi16(high01, high23);
  pixels[3] = _mm_unpackhi_epi16(high01, high23);
}

// 32 indices into four vectors of 8 pixels, in order: the same steps in
// each 128-bit half, the planes repeated in both, and as the unpacks work
// within each half, the halves then put in order.
__attribute__((target("avx2"), always_inline)) inline void LookUp32Pixels(__m256i indices, const __m256i planes[4],
                                                                        __m256i pixels[4]) {
  const __m256i b0 = _mm256_shuffle_epi8(planes[0], indices);
  const __m256i b1 = _mm256_shuffle_epi8(planes[1], indices);
  const __m256i b2 = _mm256_shuffle_epi8(planes[2], indices);
  const __m256i b3 = _mm256_shuffle_epi8(planes[3], indices);
  const __m256i low01 = _mm256_unpacklo_epi8(b0, b1), high01 = _mm256_unpackhi_epi8(b0, b1);
  const __m256i low23 = _mm256_unpacklo_epi8(b2, b3), high23 = _mm256_unpackhi_epi8(b2, b3);
  // Each holds pixels k..k+3 in its low half and k+16..k+19 in its high.
  const __m256i p0 = _mm256_unpacklo_epi16(low01, low23);
  const __m256i p4 = _mm256_unpackhi_epi16(low01, low23);
  const __m256i p8 = _mm256_unpacklo_epi16(high01, high23);
  const __m256i p12 = _mm256_unpackhi_epi16(high01, high23);
  pixels[0] = _mm256_permute2x128_si256(p0, p4, 0x20);
  pixels[1] = _mm256_permute2x128_si256(p8, p12, 0x20);
  pixels[2] = _mm256_permute2x128_si256(p0, p4, 0x31);
  pixels[3] = _mm256_permute2x128_si256(p8, p12, 0x31);
}

#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>

// The same lookup in WebAssembly's 128-bit vectors, whose swizzle is the
// byte shuffle (an index of 16 or more gives 0, so indices are 0 to 15).
inline void LookUp16Pixels(v128_t indices, const v128_t planes[4], v128_t pixels[4]) {
  const v128_t b0 = wasm_i8x16_swizzle(planes[0], indices);
  const v128_t b1 = wasm_i8x16_swizzle(planes[1], indices);
  const v128_t b2 = wasm_i8x16_swizzle(planes[2], indices);
  const v128_t b3 = wasm_i8x16_swizzle(planes[3], indices);
  const v128_t low01 = wasm_i8x16_shuffle(b0, b1, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const v128_t high01 = wasm_i8x16_shuffle(b0, b1, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const v128_t low23 = wasm_i8x16_shuffle(b2, b3, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const v128_t high23 = wasm_i8x16_shuffle(b2, b3, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  pixels[0] = wasm_i16x8_shuffle(low01, low23, 0, 8, 1, 9, 2, 10, 3, 11);
  pixels[1] = wasm_i16x8_shuffle(low01, low23, 4, 12, 5, 13, 6, 14, 7, 15);
  pixels[2] = wasm_i16x8_shuffle(high01, high23, 0, 8, 1, 9, 2, 10, 3, 11);
  pixels[3] = wasm_i16x8_shuffle(high01, high23, 4, 12, 5, 13, 6, 14, 7, 15);
}

#endif
