// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The PC's 16-colour palette numbers, which the text console and the
// graphics pages share. What each program uses each colour for lives with
// that program (bbsconfig/screen_colours.h, promo/show_colours.h).

#include <cstdint>

enum PcColour : uint8_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

// The ANSI colour number (0 to 15, as terminals count them) that shows
// each PC colour: the PC puts blue first and red third, ANSI the other way
// round, and the bright half of both starts at 8.
constexpr uint8_t AnsiColourOf(uint8_t pc_colour) {
  constexpr uint8_t kAnsiOfPcLow[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return static_cast<uint8_t>(kAnsiOfPcLow[pc_colour & 7] | (pc_colour & 8));
}
