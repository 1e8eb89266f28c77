// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The one PNG writer of the tools, libpng's.

#include <cstdint>
#include <string>

// Writes width x height pixels of 8-bit channels, row after row without
// gaps, as a PNG file: red, green, blue and, with alpha, alpha for each
// pixel. On failure, libpng's reason in why.
bool WritePngFile(const std::string& path, int width, int height, bool alpha, const uint8_t* pixels,
                  std::string& why);
