// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The PC's 16-colour palette numbers, which the text console and the
// graphics pages share, and the one table of what each colour is used for
// on the screens of both programs.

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

// A word of block letters: the outline of each triangle and its fill.
struct WordColours {
  uint8_t outline;
  uint8_t fill;
};

namespace colour_role {

// bbsconfig: every screen's title, its texts and its check marks.
constexpr uint8_t kTitle = kCyan;
constexpr uint8_t kText = kLightGrey;
constexpr uint8_t kMark = kGreen;
// bbsconfig's help panel (F1), drawn over a screen in colours none of the
// screens use, so it never reads as part of them: the frame with its
// heading, each paragraph's row or key, and the paragraphs.
constexpr uint8_t kHelpFrame = kYellow;
constexpr uint8_t kHelpLabel = kLightCyan;
constexpr uint8_t kHelpText = kWhite;

// promo: the captions and the star field, then the word in each phase of
// the show (steered by the camera, settling, and the final frame).
constexpr uint8_t kCaption = kLightBlue;
constexpr uint8_t kStar = kWhite;
constexpr WordColours kCameraWord = {kLightGreen, kGreen};
constexpr WordColours kSettleWord = {kLightRed, kRed};
constexpr WordColours kFinalWord = {kLightMagenta, kMagenta};
// The line promo prints in the terminal once the window has closed.
constexpr uint8_t kClosingLine = kCyan;

}  // namespace colour_role
