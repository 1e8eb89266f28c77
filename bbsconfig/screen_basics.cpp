// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "screen_basics.h"

#include "help_panel.h"
#include "key_codes.h"
#include "mouse_commands.h"

void StartScreen(Console& console, std::string_view title) {
  console.ClearScreen();
  console.SetTextColour(colour_role::kTitle);
  console.WriteLine(title);
  console.SetTextColour(colour_role::kText);
}

uint8_t ReadCommandKey(Editor& editor) {
  Console& console = editor.console;
  for (;;) {
    const Console::Input input = console.GetInput();
    if (input.mouse) {
      // A click or the wheel stands for keys, read next as if typed.
      console.PushKeysFront(KeysForMouse(console.Screen(), *input.mouse));
      continue;
    }
    editor.LastKey = UpperKey(input.key);
    // F1 arrives as 0 and scan code 59, which no screen takes: the help
    // takes both, so the screen never sees them and reads the next key.
    // So does ?, which no screen takes either, for terminals that keep F1
    // for their own help (xfce4-terminal).
    if (editor.LastKey == key::kExtended && console.PeekKey() == key::kF1) {
      console.GetKey();
      ShowScreenHelp(console);
      continue;
    }
    if (editor.LastKey == '?') {
      ShowScreenHelp(console);
      continue;
    }
    return editor.LastKey;
  }
}

void WriteMark(Console& console, int row, bool marked) {
  console.MoveCursor(2, row);
  console.WriteLine(marked ? CheckMark : static_cast<uint8_t>(' '));
}
