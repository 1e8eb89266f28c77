// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "row_writers.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "cpu_features.h"
#include "page_scaler.h"
#include "palette_shuffle.h"

namespace {

// `out` may be `a`: each pixel is read before it is written.
void BlendRowsPlain(const uint32_t* a, const uint32_t* b, unsigned weight_of_b, size_t count, uint32_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = BlendPixel(a[i], b[i], weight_of_b);
}

#if defined(__x86_64__) || defined(__i386__)
// Each byte pair (a, b) times the weight pair (128 - w, w) in one
// multiply-add, for 8 pixels at a time; both weights fit a signed byte as
// a blend's weight is 1 to 127.
__attribute__((target("avx2"))) void BlendRowsAvx2(const uint32_t* a, const uint32_t* b, unsigned weight_of_b,
                                                    size_t count, uint32_t* out) {
  const __m256i weights = _mm256_set1_epi16(
      static_cast<int16_t>((kBlendWhole - weight_of_b) | (weight_of_b << 8)));
  const __m256i half = _mm256_set1_epi16(kBlendWhole / 2);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(x, y), weights);
    const __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(x, y), weights);
    const __m256i blended = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(low, half), 7),
                                                _mm256_srli_epi16(_mm256_add_epi16(high, half), 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), blended);
  }
  BlendRowsPlain(a + i, b + i, weight_of_b, count - i, out + i);
}

// A row copied out with stores that bypass the cache: what is written to
// the target is only ever read again by the display.
__attribute__((target("avx2"))) void StreamRowAvx2(uint32_t* out, const uint32_t* row, size_t count) {
  size_t i = 0;
  for (; i < count && (reinterpret_cast<uintptr_t>(out + i) & 31) != 0; ++i) out[i] = row[i];
  for (; i + 8 <= count; i += 8) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)));
  }
  for (; i < count; ++i) out[i] = row[i];
}

#endif

// A run from palette indices a pixel at a time.
void DrawRunPlain(const uint8_t* upper, const uint8_t* lower, unsigned weight_of_lower, size_t count,
                  const Palette32& palette, uint32_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t top = palette[upper[i] & 15];
    out[i] = lower == nullptr ? top : BlendPixel(top, palette[lower[i] & 15], weight_of_lower);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// A run of a target row at the page's own width, in one pass and without
// a row in between: the source row's indices looked up, blended with the
// row below's when there is one, and stored, streamed past the cache when
// the target allows it (16-byte aligned). The same sums as BlendPixel;
// 16 pixels at a time, the length of a run's piece, in 128-bit vectors
// (VEX-encoded, as the AVX2 code around it is).
template <bool kStream>
__attribute__((target("avx2"))) void DrawRunAvx2(const uint8_t* upper, const uint8_t* lower, unsigned weight_of_lower,
                                                 size_t count, const PaletteLookup& lookup, uint32_t* out) {
  __m128i table[4];
  for (int plane = 0; plane < 4; ++plane) {
    table[plane] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lookup.Plane(plane)));
  }
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i weights = _mm_set1_epi16(static_cast<int16_t>((kBlendWhole - weight_of_lower) | (weight_of_lower << 8)));
  const __m128i half = _mm_set1_epi16(kBlendWhole / 2);
  auto load = [&](const uint8_t* at) {
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), low_nibble);
  };
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i pixels[4];
    LookUp16Pixels(load(upper + i), table, pixels);
    if (lower != nullptr) {
      __m128i below[4];
      LookUp16Pixels(load(lower + i), table, below);
      for (int j = 0; j < 4; ++j) {
        const __m128i low = _mm_maddubs_epi16(_mm_unpacklo_epi8(pixels[j], below[j]), weights);
        const __m128i high = _mm_maddubs_epi16(_mm_unpackhi_epi8(pixels[j], below[j]), weights);
        pixels[j] = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(low, half), 7),
                                     _mm_srli_epi16(_mm_add_epi16(high, half), 7));
      }
    }
    auto* to = reinterpret_cast<__m128i*>(out + i);
    for (int j = 0; j < 4; ++j) {
      if constexpr (kStream) {
        _mm_stream_si128(to + j, pixels[j]);
      } else {
        _mm_storeu_si128(to + j, pixels[j]);
      }
    }
  }
  DrawRunPlain(upper + i, lower == nullptr ? nullptr : lower + i, weight_of_lower, count - i, lookup.palette(), out + i);
}

#elif defined(__wasm_simd128__)
// The same run in WebAssembly's 128-bit vectors, for the web page. With no
// multiply-add of byte pairs there, each byte is widened to 16 bits for the
// blend's sums, which fit: at most 255 * 128 + 64.
void DrawRunSimd128(const uint8_t* upper, const uint8_t* lower, unsigned weight_of_lower, size_t count,
                    const PaletteLookup& lookup, uint32_t* out) {
  v128_t table[4];
  for (int plane = 0; plane < 4; ++plane) table[plane] = wasm_v128_load(lookup.Plane(plane));
  const v128_t low_nibble = wasm_i8x16_splat(0x0F);
  const v128_t keep = wasm_i16x8_splat(static_cast<int16_t>(kBlendWhole - weight_of_lower));
  const v128_t take = wasm_i16x8_splat(static_cast<int16_t>(weight_of_lower));
  const v128_t half = wasm_i16x8_splat(kBlendWhole / 2);
  auto blend = [&](v128_t a, v128_t b) {
    return wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_add(wasm_i16x8_mul(a, keep), wasm_i16x8_mul(b, take)), half), 7);
  };
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    v128_t pixels[4];
    LookUp16Pixels(wasm_v128_and(wasm_v128_load(upper + i), low_nibble), table, pixels);
    if (lower != nullptr) {
      v128_t below[4];
      LookUp16Pixels(wasm_v128_and(wasm_v128_load(lower + i), low_nibble), table, below);
      for (int j = 0; j < 4; ++j) {
        const v128_t low = blend(wasm_u16x8_extend_low_u8x16(pixels[j]), wasm_u16x8_extend_low_u8x16(below[j]));
        const v128_t high = blend(wasm_u16x8_extend_high_u8x16(pixels[j]), wasm_u16x8_extend_high_u8x16(below[j]));
        pixels[j] = wasm_u8x16_narrow_i16x8(low, high);
      }
    }
    for (int j = 0; j < 4; ++j) wasm_v128_store(out + i + 4 * j, pixels[j]);
  }
  DrawRunPlain(upper + i, lower == nullptr ? nullptr : lower + i, weight_of_lower, count - i, lookup.palette(), out + i);
}

#endif

}  // namespace

bool PaletteRunIsFast() {
#if defined(__x86_64__) || defined(__i386__)
  return CpuHasAvx2();
#elif defined(__wasm_simd128__)
  return true;
#else
  return false;
#endif
}

void StreamRow(uint32_t* out, const uint32_t* row, size_t count) {
#if defined(__x86_64__) || defined(__i386__)
  if (CpuHasAvx2()) return StreamRowAvx2(out, row, count);
#endif
  std::memcpy(out, row, count * sizeof(uint32_t));
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void SpreadBlocks(const uint8_t* source, const uint16_t* starts,
                                                   const uint8_t* shuffles, size_t blocks, uint8_t* out) {
  for (size_t k = 0; k < blocks; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + starts[k]));
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffles + 16 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), _mm_shuffle_epi8(bytes, order));
  }
}
#endif

void FinishStreaming() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_sfence();
#endif
}

void BlendRows(const uint32_t* a, const uint32_t* b, unsigned weight_of_b, size_t count, uint32_t* out) {
#if defined(__x86_64__) || defined(__i386__)
  if (CpuHasAvx2()) return BlendRowsAvx2(a, b, weight_of_b, count, out);
#endif
  BlendRowsPlain(a, b, weight_of_b, count, out);
}

void DrawPaletteRun(const uint8_t* upper, const uint8_t* lower, unsigned weight_of_lower, size_t count,
                    const PaletteLookup& lookup, uint32_t* out) {
#if defined(__x86_64__) || defined(__i386__)
  if (CpuHasAvx2()) {
    if ((reinterpret_cast<uintptr_t>(out) & 15) == 0) {
      return DrawRunAvx2<true>(upper, lower, weight_of_lower, count, lookup, out);
    }
    return DrawRunAvx2<false>(upper, lower, weight_of_lower, count, lookup, out);
  }
#elif defined(__wasm_simd128__)
  return DrawRunSimd128(upper, lower, weight_of_lower, count, lookup, out);
#endif
  DrawRunPlain(upper, lower, weight_of_lower, count, lookup.palette(), out);
}
