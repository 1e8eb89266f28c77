// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A 640 x 350 page of 16-colour palette indices, with a mark for each
// 32-pixel chunk of a row that may hold ink, so that whoever clears,
// copies or shows a page can skip the chunks that are all colour 0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int kPageWidth_px = 640;
constexpr int kPageHeight_px = 350;
constexpr size_t kPagePixels = static_cast<size_t>(kPageWidth_px) * kPageHeight_px;

// A row of a page in chunks of 32 pixels, one bit each of the row's ink
// mask, the leftmost chunk in bit 0.
constexpr int kInkChunk_px = 32;
constexpr int kInkChunksPerRow = kPageWidth_px / kInkChunk_px;
static_assert(kPageWidth_px % kInkChunk_px == 0 && kInkChunksPerRow <= 32, "a row's chunks fit one 32-bit mask");
constexpr uint32_t kWholeRowInk = (uint64_t{1} << kInkChunksPerRow) - 1;

// The ink bits of the chunks that columns left to right (both included,
// both on the page) touch.
constexpr uint32_t InkOfColumns(int left, int right) {
  const int first = left / kInkChunk_px, last = right / kInkChunk_px;
  return static_cast<uint32_t>(((uint64_t{2} << last) - 1) & ~((uint64_t{1} << first) - 1));
}

// Calls visit(first, last) for each run of set bits in a mask of fewer
// than 64 bits, left (bit 0) to right, so that neighbours go in one call.
template <typename Visit>
void ForEachRunOfBits(uint64_t mask, Visit visit) {
  while (mask != 0) {
    const int first = __builtin_ctzll(mask);
    const int length = __builtin_ctzll(~(mask >> first));  // the top bit is clear, so a 0 follows
    visit(first, first + length - 1);
    mask &= ~(((uint64_t{1} << length) - 1) << first);
  }
}

// The runs of neighbouring chunks in a row's ink mask.
template <typename Visit>
void ForEachChunkRun(uint32_t mask, Visit visit) {
  ForEachRunOfBits(mask & kWholeRowInk, visit);
}

// The lines of text the kernel wrote on a page with its font at size 1,
// as it wrote them: where a picture is made of characters as wide as the
// font's, the words are written as text rather than as pixels no cell can
// show. A line keeps the dots of each of its characters, so that whoever
// writes it can tell which of them later drawing covered.
struct PageText {
  // The page's width holds this many characters; the kernel keeps only
  // the characters that are on the page, x the left edge of the first.
  static constexpr int kMostCharacters = kPageWidth_px / 8;
  int16_t x = 0;
  int16_t y = 0;
  uint8_t colour = 0;
  uint8_t length = 0;
  // Code page 437 bytes, and each one's 8 rows of dots (bit 7 the
  // leftmost, the top row in the lowest byte).
  std::array<char, kMostCharacters> bytes{};
  std::array<uint64_t, kMostCharacters> dots{};
  std::string_view text() const { return {bytes.data(), length}; }
};

struct PageTexts {
  // The show writes two or three lines a page; lines beyond these stay
  // pixels only.
  static constexpr int kMost = 6;
  std::array<PageText, kMost> lines{};
  int count = 0;
};

struct alignas(64) Page {
  std::array<uint8_t, kPagePixels> pixels{};
  // For each row, the chunks that may hold a colour other than 0; every
  // pixel outside them is 0. A page starts with every chunk marked, which
  // is true of any page. The kernel, which draws its pages through the
  // rasteriser (which leaves the marks alone), keeps the marks to what it
  // drew, so that clearing a page and showing it look only there.
  std::array<uint32_t, kPageHeight_px> ink = [] {
    std::array<uint32_t, kPageHeight_px> all{};
    all.fill(kWholeRowInk);
    return all;
  }();
  // What the kernel wrote as text since the page was last cleared, in the
  // order it wrote it.
  PageTexts texts;
};
