// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "row_changes.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "cpu_features.h"

uint64_t TakeChangedPiecesPlain(const uint8_t* now, uint8_t* last, uint32_t candidates) {
  uint64_t changed = 0;
  ForEachChunkRun(candidates, [&](int first, int last_chunk) {
    for (int k = first * kPiecesPerChunk; k < (last_chunk + 1) * kPiecesPerChunk; ++k) {
      const size_t at = static_cast<size_t>(k) * kPiece_px;
      if (std::memcmp(now + at, last + at, kPiece_px) != 0) {
        std::memcpy(last + at, now + at, kPiece_px);
        changed |= uint64_t{1} << k;
      }
    }
  });
  return changed;
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

static_assert(kInkChunk_px == 32 && kPiece_px == 16, "a chunk is one 32-byte vector of two pieces");

__attribute__((target("avx2"))) uint64_t Avx2Loop(const uint8_t* now, uint8_t* last, uint32_t candidates) {
  uint64_t changed = 0;
  for (uint32_t left = candidates & kWholeRowInk; left != 0; left &= left - 1) {
    const int k = __builtin_ctz(left);
    const size_t at = static_cast<size_t>(k) * kInkChunk_px;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(now + at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last + at));
    const auto differ = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
    // Stored whether or not it changed, without a branch: whether a chunk
    // changed is anyone's guess, and a guess gone wrong would throw away
    // the loads of the chunks after it, each a wait for memory.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(last + at), a);
    const uint64_t pieces = uint64_t{(differ & 0xFFFF) != 0} | uint64_t{(differ >> 16) != 0} << 1;
    changed |= pieces << (k * kPiecesPerChunk);
  }
  return changed;
}

}  // namespace
#endif

#if defined(__wasm_simd128__)
namespace {

// The same in WebAssembly's 128-bit vectors, a piece to a vector, for the
// web page: there memcmp goes a byte at a time.
uint64_t Simd128Loop(const uint8_t* now, uint8_t* last, uint32_t candidates) {
  static_assert(kPiece_px == 16, "a piece is one 16-byte vector");
  uint64_t changed = 0;
  for (uint32_t left = candidates & kWholeRowInk; left != 0; left &= left - 1) {
    const int k = __builtin_ctz(left);
    for (int piece = k * kPiecesPerChunk; piece < (k + 1) * kPiecesPerChunk; ++piece) {
      const size_t at = static_cast<size_t>(piece) * kPiece_px;
      const v128_t a = wasm_v128_load(now + at);
      const bool same = wasm_i8x16_all_true(wasm_i8x16_eq(a, wasm_v128_load(last + at)));
      wasm_v128_store(last + at, a);
      changed |= uint64_t{!same} << piece;
    }
  }
  return changed;
}

}  // namespace
#endif

uint64_t TakeChangedPiecesAvx2(const uint8_t* now, uint8_t* last, uint32_t candidates) {
#if defined(__x86_64__) || defined(__i386__)
  if (CpuHasAvx2()) return Avx2Loop(now, last, candidates);
#endif
  return TakeChangedPiecesPlain(now, last, candidates);
}

void FetchChunks(const uint8_t* row, uint32_t which) {
  for (which &= kWholeRowInk; which != 0; which &= which - 1) {
    __builtin_prefetch(row + static_cast<size_t>(__builtin_ctz(which)) * kInkChunk_px, 0);
  }
}

uint64_t TakeChangedPieces(const uint8_t* now, uint8_t* last, uint32_t candidates) {
  if (candidates == 0) return 0;
#if defined(__wasm_simd128__)
  return Simd128Loop(now, last, candidates);
#else
  return TakeChangedPiecesAvx2(now, last, candidates);
#endif
}
