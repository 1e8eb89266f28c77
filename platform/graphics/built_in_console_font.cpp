// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "built_in_console_font.h"

#include <cstddef>

// Written by embed_font.cmake.
extern const unsigned char kBuiltInFontBytes[];
extern const size_t kBuiltInFontBytesSize;

std::optional<ConsoleFont> BuiltInConsoleFont(const std::string& /*path*/) {
  return ConsoleFont::FromBytes(
      std::string(reinterpret_cast<const char*>(kBuiltInFontBytes), kBuiltInFontBytesSize));
}
