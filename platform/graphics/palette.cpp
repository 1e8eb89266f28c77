#include "palette.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define EMBERFALL_HAVE_X86 1
#endif

void ConvertToArgbScalar(const uint8_t* indices, size_t count, uint32_t* argb) {
  for (size_t i = 0; i < count; ++i) argb[i] = kDefaultPalette[indices[i] & 0x0F];
}

#ifdef EMBERFALL_HAVE_X86
namespace {

// One byte-shuffle per colour channel looks up 16 pixels at once; the
// unpacks then interleave the channels into four registers of pixels.
__attribute__((target("ssse3"))) void ConvertToArgbSsse3(const uint8_t* indices, size_t count,
                                                          uint32_t* argb) {
  alignas(16) uint8_t blue[16], green[16], red[16];
  for (int i = 0; i < 16; ++i) {
    blue[i] = static_cast<uint8_t>(kDefaultPalette[i]);
    green[i] = static_cast<uint8_t>(kDefaultPalette[i] >> 8);
    red[i] = static_cast<uint8_t>(kDefaultPalette[i] >> 16);
  }
  const __m128i blue_table = _mm_load_si128(reinterpret_cast<const __m128i*>(blue));
  const __m128i green_table = _mm_load_si128(reinterpret_cast<const __m128i*>(green));
  const __m128i red_table = _mm_load_si128(reinterpret_cast<const __m128i*>(red));
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i index =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i)), low_nibble);
    const __m128i b = _mm_shuffle_epi8(blue_table, index);
    const __m128i g = _mm_shuffle_epi8(green_table, index);
    const __m128i r = _mm_shuffle_epi8(red_table, index);
    const __m128i bg_low = _mm_unpacklo_epi8(b, g);
    const __m128i bg_high = _mm_unpackhi_epi8(b, g);
    const __m128i ra_low = _mm_unpacklo_epi8(r, alpha);
    const __m128i ra_high = _mm_unpackhi_epi8(r, alpha);
    auto* out = reinterpret_cast<__m128i*>(argb + i);
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(bg_low, ra_low));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg_low, ra_low));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bg_high, ra_high));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bg_high, ra_high));
  }
  ConvertToArgbScalar(indices + i, count - i, argb + i);
}

}  // namespace
#endif

void ConvertToArgb(const uint8_t* indices, size_t count, uint32_t* argb) {
#ifdef EMBERFALL_HAVE_X86
  static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
  if (has_ssse3) {
    ConvertToArgbSsse3(indices, count, argb);
    return;
  }
#endif
  ConvertToArgbScalar(indices, count, argb);
}
