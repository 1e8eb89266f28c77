#pragma once
// The PC's default 16-colour palette and the conversion of a page of
// palette indices into the 32-bit pixels a window shows.

#include <array>
#include <cstddef>
#include <cstdint>

// 0xAARRGGBB, the order of SDL's ARGB8888 and of a 24-bit X visual.
constexpr std::array<uint32_t, 16> kDefaultPalette = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

// Looks every index up in the palette (indices are taken modulo 16).
void ConvertToArgb(const uint8_t* indices, size_t count, uint32_t* argb);
// The plain loop, kept for comparison and for processors without SSSE3.
void ConvertToArgbScalar(const uint8_t* indices, size_t count, uint32_t* argb);
