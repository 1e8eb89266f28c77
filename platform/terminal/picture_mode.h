// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The kinds of picture a terminal can show promo's page as, and the
// colours its symbol cells can have: what the display choice, the picture
// and the frame writer agree on, apart from any library.

#include <cstdint>
#include <optional>
#include <string_view>

enum class PictureMode : uint8_t { kSymbols, kSixel, kKitty };

// The colours of the symbol cells: none (the terminal's own two), the 16
// ANSI colours, xterm's 256, or any 24-bit colour.
enum class ColourDepth : uint8_t { kNone, k16, k256, kDirect };

// "symbols", "sixel" or "kitty", as --terminal=MODE names them.
inline std::optional<PictureMode> PictureModeNamed(std::string_view name) {
  if (name == "symbols") return PictureMode::kSymbols;
  if (name == "sixel") return PictureMode::kSixel;
  if (name == "kitty") return PictureMode::kKitty;
  return std::nullopt;
}
