// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What each PC colour is used for in promo's show, in one table.

#include <cstdint>

#include "pc_colours.h"

// A word of block letters: the outline of each triangle and its fill.
struct WordColours {
  uint8_t outline;
  uint8_t fill;
};

namespace colour_role {

// The captions and the star field, then the word in each phase of the show
// (steered by the camera, settling, and the final frame).
constexpr uint8_t kCaption = kLightBlue;
constexpr uint8_t kStar = kWhite;
constexpr WordColours kCameraWord = {kLightGreen, kGreen};
constexpr WordColours kSettleWord = {kLightRed, kRed};
constexpr WordColours kFinalWord = {kLightMagenta, kMagenta};
// The line promo prints in the terminal once the window has closed, and
// the colour it leaves the terminal's text in after it.
constexpr uint8_t kClosingLine = kCyan;
constexpr uint8_t kTextAfter = kLightGrey;

}  // namespace colour_role
