// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// Reading a font file, apart from reading a font: a build that has its
// font built in (the web page) then needs no zlib.
#include <zlib.h>

#include "console_font.h"

namespace {

// A real console font is a few kilobytes; anything far larger is no font.
constexpr size_t kMaxFontBytes = 4 << 20;

}  // namespace

std::optional<ConsoleFont> ConsoleFont::Load(const std::string& path) {
  // gzopen reads plain files as they are, so both forms load.
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string bytes;
  char buffer[16384];
  int count;
  while ((count = gzread(file, buffer, sizeof buffer)) > 0 && bytes.size() < kMaxFontBytes) {
    bytes.append(buffer, static_cast<size_t>(count));
  }
  const bool failed = count < 0;
  gzclose(file);
  if (failed) return std::nullopt;
  return FromBytes(bytes);
}
