// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The help panel that F1 opens over a screen: a framed box of code page
// 437 line characters with the screen's help page in it. Any key closes
// it and puts the screen back exactly as it was; a page longer than the
// box scrolls with the cursor keys.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen_colours.h"
#include "console.h"
#include "help_texts.h"

namespace help_panel {

// The box, in screen columns and rows counted from 1: the whole width,
// below the screen's title, so the sysop still sees which screen it
// explains, and above the last row, whose last cell would scroll the
// whole screen when written.
constexpr int kLeft = 1;
constexpr int kRight = kScreenColumns;
constexpr int kTop = 2;
constexpr int kBottom = 24;
// Text keeps one blank from the frame on each side; a paragraph under its
// label is indented further.
constexpr int kTextWidth = kRight - kLeft - 3;
constexpr int kParagraphIndent = 2;
constexpr int kBodyRows = kBottom - kTop - 1;

static_assert(kLeft >= 1 && kRight <= kScreenColumns && kTop >= 1 && kBottom < kScreenRows,
              "the panel must fit the 80 x 25 screen and spare its last cell");

}  // namespace help_panel

struct HelpLine {
  std::string text;  // printable ASCII, already indented
  uint8_t colour = colour_role::kHelpText;

  bool operator==(const HelpLine&) const = default;
};

// The words of a text on lines of at most width characters, broken only
// at blanks. A word longer than a line is cut, which the texts' own test
// rules out.
std::vector<std::string> WrapWords(std::string_view text, int width);

// The page as the panel lists it: each paragraph's label on a line of its
// own, its text wrapped and indented under it, a blank line between
// paragraphs.
std::vector<HelpLine> HelpPanelLines(const HelpPage& page);

// Draws the page over the screen, waits for a key and restores the
// screen. The closing key is used up, both codes of an extended one.
void ShowHelpPanel(Console& console, const HelpPage& page);
