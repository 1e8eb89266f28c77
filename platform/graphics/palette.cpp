// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "palette.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Turns palette indices into 32-bit pixels, many at a time where the processor allows it. A
// palette is split into four byte tables, the vector loops look up whole blocks of indices in
// them, and a plain loop finishes what is left of a row. The way is chosen once per process from
// the CPU's features. Free calls reuse a split cached per thread, while a PaletteLookup carries
// its own, and both go through the same loops.
#define EMBERFALL_HAVE_X86 1
#endif

#include "cpu_features.h"
#include "palette_shuffle.h"

void ConvertIndicesPlain(const uint8_t* indices, size_t count, const Palette32& palette, uint32_t* out) {
  // The mask keeps the lookup inside 16 entries whatever the byte holds: 0x1F reads entry 15.
  for (size_t i = 0; i < count; ++i) out[i] = palette[indices[i] & 0x0F];
}

namespace {

// The palette split into its four bytes, one 16-entry table per byte, so
// that one byte shuffle looks up one byte of 16 pixels at once.
using BytePlanes = uint8_t[4][16];

void SplitIntoPlanes(const Palette32& palette, BytePlanes& planes) {
  for (int i = 0; i < 16; ++i) {
    // Plane 0 takes the lowest byte: an entry 0x00AA5500 gives 0x00, 0x55, 0xAA and 0x00 in planes
    // 0 to 3.
    for (int plane = 0; plane < 4; ++plane) planes[plane][i] = static_cast<uint8_t>(palette[i] >> (8 * plane));
  }
}

}  // namespace

#ifdef EMBERFALL_HAVE_X86
namespace {

// The planes of the palette used last: a caller converting row by row
// with one palette has it split once, not for every row.
const BytePlanes& PlanesOf(const Palette32& palette) {
  struct Split {
    Palette32 from{};
    // The vector loops read each plane with an aligned 16-byte load, which can fault at other
    // addresses.
    alignas(16) BytePlanes planes = {};
  };
  // One split per thread needs no lock. The returned reference shows another palette's planes once
  // the same thread asks for one.
  thread_local Split split;
  thread_local bool done = false;
  if (!done || palette != split.from) {
    split.from = palette;
    SplitIntoPlanes(palette, split.planes);
    done = true;
  }
  return split.planes;
}

// Runs only where SSSE3 has been checked for. The planes must lie on 16-byte boundaries, but
// indices and out may start anywhere, so a row can be converted from any column.
__attribute__((target("ssse3"))) void Ssse3Planes(const uint8_t* indices, size_t count, const BytePlanes& planes,
                                                   const Palette32& palette, uint32_t* out) {
  __m128i table[4];
  for (int plane = 0; plane < 4; ++plane) {
    table[plane] = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[plane]));
  }
  // Drops the high four bits, so that a block gives the same pixels as the plain loop.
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
  // The last 0 to 15 pixels go one by one, so nothing past count is read or written: of 40, 32 go
  // in blocks and 8 here.
  ConvertIndicesPlain(indices + i, count - i, palette, out + i);
}

// The same as the SSSE3 loop on 32 pixels at a time.
__attribute__((target("avx2"))) void Avx2Planes(const uint8_t* indices, size_t count, const BytePlanes& planes,
                                                 const Palette32& palette, uint32_t* out) {
  __m256i table[4];
  for (int plane = 0; plane < 4; ++plane) {
    // AVX2 shuffles bytes within each 128-bit half separately, so both halves need the whole
    // table.
    table[plane] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(planes[plane])));
  }
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i index =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + i)), low_nibble);
    __m256i pixels[4];
    LookUp32Pixels(index, table, pixels);
    auto* to = reinterpret_cast<__m256i*>(out + i);
    for (int j = 0; j < 4; ++j) _mm256_storeu_si256(to + j, pixels[j]);
  }
  ConvertIndicesPlain(indices + i, count - i, palette, out + i);
}

void Ssse3Loop(const uint8_t* indices, size_t count, const Palette32& palette, uint32_t* out) {
  Ssse3Planes(indices, count, PlanesOf(palette), palette, out);
}

void Avx2Loop(const uint8_t* indices, size_t count, const Palette32& palette, uint32_t* out) {
  Avx2Planes(indices, count, PlanesOf(palette), palette, out);
}

}  // namespace
#endif

void ConvertIndicesSsse3(const uint8_t* indices, size_t count, const Palette32& palette, uint32_t* out) {
#ifdef EMBERFALL_HAVE_X86
  // The check at each call makes this usable on any processor; without SSSE3 the result is the
  // same, only slower.
  if (CpuHasSsse3()) return Ssse3Loop(indices, count, palette, out);
#endif
  ConvertIndicesPlain(indices, count, palette, out);
}

void ConvertIndicesAvx2(const uint8_t* indices, size_t count, const Palette32& palette, uint32_t* out) {
#ifdef EMBERFALL_HAVE_X86
  if (CpuHasAvx2()) return Avx2Loop(indices, count, palette, out);
#endif
  // Steps down one level at a time, so a CPU without AVX2 still gets SSSE3 if it has it.
  ConvertIndicesSsse3(indices, count, palette, out);
}

namespace {

enum class Way { kPlain, kSsse3, kAvx2 };

Way ChosenWay() {
  // Initialised on the first call, once even when threads race, and fixed from then on.
  static const Way way = [] {
#ifdef EMBERFALL_HAVE_X86
    if (CpuHasAvx2()) return Way::kAvx2;
    if (CpuHasSsse3()) return Way::kSsse3;
#endif
    return Way::kPlain;
  }();
  return way;
}

}  // namespace

void ConvertIndices(const uint8_t* indices, size_t count, const Palette32& palette, uint32_t* out) {
  switch (ChosenWay()) {
#ifdef EMBERFALL_HAVE_X86
    case Way::kAvx2: return Avx2Loop(indices, count, palette, out);
    case Way::kSsse3: return Ssse3Loop(indices, count, palette, out);
#endif
    default: return ConvertIndicesPlain(indices, count, palette, out);
  }
}

const char* ConversionName() {
  switch (ChosenWay()) {
    case Way::kAvx2: return "AVX2";
    case Way::kSsse3: return "SSSE3";
    default: return "plain";
  }
}

PaletteLookup::PaletteLookup(const Palette32& palette) : palette_(palette) { SplitIntoPlanes(palette, planes_); }

// Uses the planes split in the constructor and leaves the thread's cached split alone, so
// switching between several lookups never splits a palette again. The palette itself is still
// needed for the pixels left over after the last block.
void PaletteLookup::Convert(const uint8_t* indices, size_t count, uint32_t* out) const {
  switch (ChosenWay()) {
#ifdef EMBERFALL_HAVE_X86
    case Way::kAvx2: return Avx2Planes(indices, count, planes_, palette_, out);
    case Way::kSsse3: return Ssse3Planes(indices, count, planes_, palette_, out);
#endif
    default: return ConvertIndicesPlain(indices, count, palette_, out);
  }
}
