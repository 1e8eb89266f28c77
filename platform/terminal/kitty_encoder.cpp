// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "kitty_encoder.h"

#include <algorithm>
#include <cstdio>

namespace {

// One image id and one placement id, so that each new image replaces the
// last; no answers (q=2), which would arrive as input; the cursor stays
// where it was (C=1), so nothing scrolls.
constexpr char kBeginImage[] = "\x1b_Ga=T,i=1,p=1,q=2,C=1,f=24,o=z,s=%d,v=%d,c=%d,r=%d,m=%d;";
constexpr char kEndChunk[] = "\x1b\\";
constexpr char kDeleteImage[] = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(const uint8_t* bytes, size_t count, std::string& out) {
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kBase64[group >> 18];
    out += kBase64[(group >> 12) & 63];
    out += kBase64[(group >> 6) & 63];
    out += kBase64[group & 63];
  }
  if (i < count) {
    const bool two = i + 1 < count;
    const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 | (two ? bytes[i + 1] << 8 : 0);
    out += kBase64[group >> 18];
    out += kBase64[(group >> 12) & 63];
    out += two ? kBase64[(group >> 6) & 63] : '=';
    out += '=';
  }
}

}  // namespace

void KittyEncoder::Encode(const uint8_t* indices, int width_px, int height_px,
                          const std::array<uint32_t, 16>& palette, int columns, int rows, std::string& out) {
  if (width_px <= 0 || height_px <= 0) return;
  deflater_.Deflate(indices, width_px, height_px, palette, compressed_);
  const size_t compressed_size = compressed_.size();

  // Base64 takes 3 bytes to 4 characters: a chunk of whole groups.
  constexpr size_t kChunkInput = kChunkBytes / 4 * 3;
  for (size_t at = 0; at < compressed_size; at += kChunkInput) {
    const size_t count = std::min<size_t>(kChunkInput, compressed_size - at);
    const int more = at + count < compressed_size ? 1 : 0;
    if (at == 0) {
      char begin[128];
      std::snprintf(begin, sizeof begin, kBeginImage, width_px, height_px, columns, rows, more);
      out += begin;
    } else {
      out += more ? "\x1b_Gm=1;" : "\x1b_Gm=0;";
    }
    AppendBase64(compressed_.data() + at, count, out);
    out += kEndChunk;
  }
}

std::string_view KittyEncoder::DeleteSequence() { return kDeleteImage; }
