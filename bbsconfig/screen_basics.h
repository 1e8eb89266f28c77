// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What every screen of bbsconfig does the same way: its title and help
// page, its command keys and rows, and its check marks.

#include <cstdint>
#include <string_view>

#include "screen_colours.h"
#include "editor.h"

// Character 251 of code page 437, the check mark of every screen.
constexpr uint8_t CheckMark = 251;

// Ctrl-A, whose code is 1, draws the main screen again. The DOS program
// told its main loop that an editor screen had returned by leaving the
// code 1 in LastKey, so the key with that code asked for the same redraw;
// the screens now say so by what they return, and the key keeps its use.
constexpr uint8_t kRedrawKey = 1;

// A key as the screens take it, read whole: a character, or a key without
// one (cursor keys, Del, F2 and the like) with its scan code.
struct ScreenKey {
  // What the key stands for as a command: the character upper-cased, or
  // the scan code, upper-cased alike. The DOS program read the two codes
  // of such a key as two keys, the first of which did nothing, so its
  // scan code acts as the character with the same code: Del (83) is "S",
  // Ins (82) "R", PgDn (81) "Q", while the cursor keys (72, 80, 75, 77:
  // "H", "P", "K", "M") name no command of the screens that take letters.
  uint8_t command = 0;
  bool extended = false;
};

// Clears the screen, writes the title on row 1 in the title colour and
// leaves the text colour set. The screen names its help page, and starts
// with no clickable row.
void StartScreen(Editor& editor, std::string_view title, HelpTopic help);

// Reads a key and keeps its command in LastKey. F1 shows the screen's help
// in between and is never returned; a click or the wheel gives the keys it
// stands for.
ScreenKey ReadScreenKey(Editor& editor);

// Writes a line at the cursor that a click takes as the command key.
void WriteCommandLine(Editor& editor, uint8_t command, std::string_view text);

// Writes the mark or a blank, as a line of its own, at column 2.
void WriteMark(Console& console, int row, bool marked);
