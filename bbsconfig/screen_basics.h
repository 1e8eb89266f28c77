// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What every screen of bbsconfig does the same way: its title, its
// command keys and its check marks.

#include <cstdint>
#include <string_view>

#include "screen_colours.h"
#include "editor.h"

// Character 251 of code page 437, the check mark of every screen.
constexpr uint8_t CheckMark = 251;

// What an editor screen leaves in LastKey as it returns: no key has this
// code, and the main loop takes it as the sign to draw its screen again.
constexpr uint8_t kBackToMainScreen = 1;

// Clears the screen, writes the title on row 1 in the title colour and
// leaves the text colour set.
void StartScreen(Console& console, std::string_view title);

// Reads a key, upper-cases it and keeps it in LastKey. F1 shows the
// screen's help in between and is never returned; a click or the wheel
// gives the keys it stands for.
uint8_t ReadCommandKey(Editor& editor);

// Writes the mark or a blank, as a line of its own, at column 2.
void WriteMark(Console& console, int row, bool marked);
