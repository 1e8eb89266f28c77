// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Whether the user asked for output without colour: NO_COLOR set and not
// empty, the convention of no-color.org. Both programs' consoles ask.

#include <cstdlib>

inline bool NoColourAsked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}
