// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What each PC colour is used for on bbsconfig's screens, in one table so
// that a screen never picks a colour of its own.

#include <cstdint>

#include "pc_colours.h"

namespace colour_role {

// Every screen's title, its texts and its check marks.
constexpr uint8_t kTitle = kCyan;
constexpr uint8_t kText = kLightGrey;
constexpr uint8_t kMark = kGreen;
// The help panel (F1), drawn over a screen in colours none of the screens
// use, so it never reads as part of them: the frame with its heading, each
// paragraph's row or key, and the paragraphs.
constexpr uint8_t kHelpFrame = kYellow;
constexpr uint8_t kHelpLabel = kLightCyan;
constexpr uint8_t kHelpText = kWhite;

}  // namespace colour_role
