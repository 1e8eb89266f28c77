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
// The help panel (F1), set apart from the screen under it by its frame
// and labels in colours none of the screens use: the frame with its
// heading, and each paragraph's row or key. The paragraphs are in the
// terminal's own colours, as the screens' text is, so that they read on a
// light theme as on a dark one (bright white vanished on white). The
// labels are in magenta, which reads on both (xterm's: a contrast of 4.7
// on white and 4.5 on black); light cyan all but vanished on white (1.3).
constexpr uint8_t kHelpFrame = kYellow;
constexpr uint8_t kHelpLabel = kMagenta;
constexpr uint8_t kHelpText = kLightGrey;

}  // namespace colour_role
