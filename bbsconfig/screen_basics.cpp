// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "screen_basics.h"

#include "help_panel.h"
#include "key_codes.h"
#include "mouse_commands.h"

void StartScreen(Editor& editor, std::string_view title, HelpTopic help) {
  Console& console = editor.console;
  editor.shown.Start(help);
  console.ClearScreen();
  console.SetTextColour(colour_role::kTitle);
  console.WriteLine(title);
  console.SetTextColour(colour_role::kText);
}

ScreenKey ReadScreenKey(Editor& editor) {
  Console& console = editor.console;
  for (;;) {
    const Console::Input input = console.GetInput();
    if (input.mouse) {
      // A click or the wheel stands for keys, read next as if typed.
      console.PushKeysFront(KeysForMouse(console.Screen(), editor.shown, *input.mouse));
      continue;
    }
    if (input.key != key::kExtended) {
      // ? opens the help as F1 does, for terminals that keep F1 for their
      // own help (xfce4-terminal); no screen takes it as a command.
      if (input.key == '?') {
        if (const HelpPage* page = editor.shown.Help()) ShowHelpPanel(console, *page);
        continue;
      }
      editor.LastKey = UpperKey(input.key);
      return {editor.LastKey, false};
    }
    // The scan code follows at once: the queue holds both codes or neither.
    const uint8_t scan_code = console.GetKey();
    // F1 is no screen's command: the help takes it, and the screen reads
    // the next key.
    if (scan_code == key::kF1) {
      if (const HelpPage* page = editor.shown.Help()) ShowHelpPanel(console, *page);
      continue;
    }
    editor.LastKey = UpperKey(scan_code);
    return {editor.LastKey, true};
  }
}

void WriteCommandLine(Editor& editor, uint8_t command, std::string_view text) {
  editor.shown.AddClickableRow(editor.console.Screen().CursorRow(), command);
  editor.console.WriteLine(text);
}

void WriteMark(Console& console, int row, bool marked) {
  console.MoveCursor(2, row);
  console.WriteLine(marked ? CheckMark : static_cast<uint8_t>(' '));
}
