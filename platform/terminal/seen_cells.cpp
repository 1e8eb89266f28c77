// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "seen_cells.h"

#include <bit>
#include <cstring>

namespace {

constexpr int kCell_px = 8;

// Eight numbers of 0 to 15, a byte each, as eight nibbles of one word.
uint32_t Nibbles(uint64_t row) {
  row &= 0x0F0F0F0F0F0F0F0Full;
  row = (row | row >> 4) & 0x00FF00FF00FF00FFull;
  row = (row | row >> 8) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(row | row >> 16);
}

}  // namespace

SeenCells::Key SeenCells::KeyOf(const uint8_t* first, int stride_px) {
  Key key;
  for (int y = 0; y < kCell_px; ++y) {
    uint64_t row = 0;
    std::memcpy(&row, first + static_cast<size_t>(y) * stride_px, sizeof row);
    key[y] = Nibbles(row);
  }
  return key;
}

SeenCells::SeenCells(size_t most) : most_(most) {
  // At most half the slots full, so that a lookup finds its key or an
  // empty slot in a step or two.
  entries_.resize(std::bit_ceil(2 * most + 1));
  mask_ = entries_.size() - 1;
}

void SeenCells::Clear() {
  size_ = 0;
  if (++generation_ != 0) return;
  // Once in four thousand million clearings the generations start again.
  for (Entry& entry : entries_) entry.generation = 0;
  generation_ = 1;
}

size_t SeenCells::SlotOf(const Key& key) const {
  // Multiply and shift over the key's rows in pairs; the cells differ in
  // a few pixels.
  uint64_t hash = 0x9E3779B97F4A7C15ull;
  for (int y = 0; y < kCell_px; y += 2) {
    hash = (hash ^ (key[y] | static_cast<uint64_t>(key[y + 1]) << 32)) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  return static_cast<size_t>(hash) & mask_;
}

void SeenCells::Prefetch(const Key& key) const {
  const Entry* entry = &entries_[SlotOf(key)];
  __builtin_prefetch(entry);
  // An entry may cross into the next cache line.
  __builtin_prefetch(reinterpret_cast<const char*>(entry) + sizeof(Entry) - 1);
}

const SymbolCell* SeenCells::Find(const Key& key) const {
  for (size_t slot = SlotOf(key);; slot = (slot + 1) & mask_) {
    const Entry& entry = entries_[slot];
    if (entry.generation != generation_) return nullptr;
    if (entry.key == key) return &entry.cell;
  }
}

void SeenCells::Insert(const Key& key, const SymbolCell& cell) {
  if (size_ >= most_) return;
  size_t slot = SlotOf(key);
  while (entries_[slot].generation == generation_) slot = (slot + 1) & mask_;
  entries_[slot] = {key, cell, generation_};
  ++size_;
}
