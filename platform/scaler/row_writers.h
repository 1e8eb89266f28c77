// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The loops that write a window's rows: blending, copying out, and at the
// page's own width the whole way from palette indices to the target in one
// pass. Each picks the fastest way this processor has. What goes to the
// target is stored past the cache: the display, in another process, reads
// it next, and a store that first had to fetch its line from there cost
// more than drawing the frame.

#include <cstddef>
#include <cstdint>

#include "palette.h"

// Blends two rows pixel by pixel as BlendPixel does; `out` may be `a`.
void BlendRows(const uint32_t* a, const uint32_t* b, unsigned weight_of_b, size_t count, uint32_t* out);
// Copies a row into the target.
void StreamRow(uint32_t* out, const uint32_t* row, size_t count);
// A run of target pixels straight from the palette indices of its source
// row, blended with those of the row below when `lower` is not null. Fast
// only with AVX2 or WebAssembly's SIMD; without them, a pixel at a time.
void DrawPaletteRun(const uint8_t* upper, const uint8_t* lower, unsigned weight_of_lower, size_t count,
                    const PaletteLookup& lookup, uint32_t* out);
// Whether DrawPaletteRun has its vector form here (AVX2, or WebAssembly's
// SIMD in the web page); without it, making a row and copying it out is
// faster.
bool PaletteRunIsFast();
// Orders the stores above before whatever the display reads next.
void FinishStreaming();

#if defined(__x86_64__) || defined(__i386__)
// 16 target columns a block from the 16 source bytes where each block's
// sources start (`starts`), in the order `shuffles` gives; SSSE3.
void SpreadBlocks(const uint8_t* source, const uint16_t* starts, const uint8_t* shuffles, size_t blocks, uint8_t* out);
#endif
