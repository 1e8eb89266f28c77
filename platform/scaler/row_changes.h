// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What changed in a page row since it was last shown. A row is compared
// with a copy of what was shown in pieces of 16 pixels, one bit of the
// row's mask each: a camera frame changes a star here and a letter there,
// so most of a row that changed is still as it was, and only the target
// columns that take from the pieces that changed need writing again. At
// the page's own width a piece is one cache line of a 32-bit target. Only
// ink chunks with ink on either page can differ; in the others both are 0.

#include <cstddef>
#include <cstdint>

#include "page.h"

constexpr int kPiece_px = 16;
constexpr int kPiecesPerChunk = kInkChunk_px / kPiece_px;
constexpr int kPiecesPerRow = kPageWidth_px / kPiece_px;
static_assert(kInkChunk_px % kPiece_px == 0 && kPiecesPerRow < 64, "a row's pieces fit one 64-bit mask");
constexpr uint64_t kWholeRowPieces = (uint64_t{1} << kPiecesPerRow) - 1;

// The mask of the pieces within the ink chunks `candidates` in which row
// `now` differs from row `last`, and `last` brought up to date in them:
// one pass over those chunks of both rows, and no copy of what stayed. By
// the fastest way this processor has.
uint64_t TakeChangedPieces(const uint8_t* now, uint8_t* last, uint32_t candidates);
// Each way on its own, for the tests; AVX2 falls back to the plain loop
// on a processor without it.
uint64_t TakeChangedPiecesPlain(const uint8_t* now, uint8_t* last, uint32_t candidates);
uint64_t TakeChangedPiecesAvx2(const uint8_t* now, uint8_t* last, uint32_t candidates);

// Asks for the chunks `which` of a row to be brought into the cache, for
// a comparison a few rows on: their loads then overlap instead of waiting
// one after another.
void FetchChunks(const uint8_t* row, uint32_t which);
