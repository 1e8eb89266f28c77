// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What libchafa made of each cell of symbols it has seen, by the cell's
// 8 x 8 palette numbers: a cell is worked out from its own pixels alone,
// and a picture of 16 flat colours shows the same cells over and over.
// One flat table, so that a frame can start fetching the memory of all
// its lookups at once: the table is megabytes, mostly out of the caches
// between frames, and lookups that each waited for memory in turn took
// an eighth of promo's time in a terminal of 240 x 67.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "terminal_picture.h"

class SeenCells {
 public:
  // A cell's 8 x 8 palette numbers, 4 bits each, a row in each word.
  using Key = std::array<uint32_t, 8>;
  // The key of the cell whose top-left number is at first, in a picture
  // stride_px numbers wide (numbers 0 to 15).
  static Key KeyOf(const uint8_t* first, int stride_px);

  // Room for most cells.
  explicit SeenCells(size_t most);

  size_t size() const { return size_; }
  size_t most() const { return most_; }
  void Clear();
  // Starts fetching the memory a lookup of key reads.
  void Prefetch(const Key& key) const;
  const SymbolCell* Find(const Key& key) const;
  // Adds a key not in the table yet; nothing once the table holds most.
  void Insert(const Key& key, const SymbolCell& cell);

 private:
  struct Entry {
    Key key{};
    SymbolCell cell{};
    // The entry holds a cell while this is the table's generation, so that
    // clearing the table is one step rather than a pass over megabytes.
    uint32_t generation = 0;
  };
  size_t SlotOf(const Key& key) const;

  std::vector<Entry> entries_;
  size_t mask_ = 0;
  size_t most_ = 0;
  size_t size_ = 0;
  uint32_t generation_ = 1;
};
