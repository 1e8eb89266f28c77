// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The screens of the communication options: the driver flags and the
// forced com port.
#include "config_format.h"
#include "key_codes.h"
#include "screen_basics.h"
#include "text_helpers.h"

namespace {

// Shows two screens that change the driver flags and the com port directly in editor.Config. Each
// draws its fixed text once, then loops: show the present state, wait for a key, apply it at once.
// Esc is tested only after the key has been handled, so leaving keeps every change and there is no
// way to cancel.
constexpr int kFirstRow = 6;
constexpr int kComPortRow = 10;

struct FlagRow {
  uint8_t key;
  std::string_view text;
  uint8_t BbsConfig::*flag = nullptr;
};

// A row's place here is also its place on the screen: texts and marks both run down from kFirstRow
// in this order, so key 3 has its mark on row 8.
constexpr FlagRow kFossilRows[] = {
    {'1', "[ ] (1) Digital driver support", &BbsConfig::Digi},
    {'2', "[ ] (2) Use Fossil driver and have EFL initialise fossil to the locked baud.",
     &BbsConfig::Fossil},
    {'3', "[ ] (3) Use Fossil driver but don't have EFL reinitialise your fossil",
     &BbsConfig::XFossil},
};

}  // namespace

ScreenEnd EditFossils(Editor& editor) {
  Console& console = editor.console;
  BbsConfig& config = editor.Config;
  StartScreen(editor, "Fossil Support", HelpTopic::kFossils);
  console.MoveCursor(1, kFirstRow);
  for (const FlagRow& row : kFossilRows) WriteCommandLine(editor, row.key, row.text);
  do {
    console.SetTextColour(colour_role::kMark);
    int screen_row = kFirstRow;
    // All marks are drawn again after each key, so a flag that changed along with the toggled one
    // shows too.
    for (const FlagRow& row : kFossilRows) WriteMark(console, screen_row++, config.*row.flag == 1);
    const uint8_t command = ReadScreenKey(editor).command;
    for (const FlagRow& row : kFossilRows) {
      if (command == row.key) ToggleFlag(config, row.flag);
    }
  } while (editor.LastKey != key::kEscape);
  return ScreenEnd::kBackToMainScreen;
}

ScreenEnd EditComPort(Editor& editor) {
  Console& console = editor.console;
  BbsConfig& config = editor.Config;
  StartScreen(editor, "[com-port]", HelpTopic::kComPort);
  console.MoveCursor(1, kFirstRow);
  console.WriteLine("If you are using a bbs type that doesn't provide the com");
  console.WriteLine("port number in its door information file then you can specify if here.");
  editor.Selection = ComPortNumber(config.ComPort);
  do {
    console.MoveCursor(1, kComPortRow);
    console.SetTextColour(colour_role::kText);
    // The blanks at the end wipe what a longer earlier value left.
    WriteCommandLine(editor, 'F', "[ ] (F)orce Game to use Comport " + config.ComPort + " (+/-)   ");
    console.SetTextColour(colour_role::kMark);
    console.MoveCursor(2, kComPortRow);
    // The row was just written with empty brackets, so a port back at 0 loses its mark.
    if (ComPortNumber(config.ComPort) > 0) console.WriteLine(CheckMark);
    const uint8_t command = ReadScreenKey(editor).command;
    if (command == '-') --editor.Selection;
    if (command == '=') ++editor.Selection;
    // Minus at 0 gives -1 and comes back to 0, the value for a port that is not forced.
    if (editor.Selection < 0) editor.Selection = 0;
    if (command == 'F') editor.Selection = 0;
    config.ComPort = IntToStr(editor.Selection);
  } while (editor.LastKey != key::kEscape);
  return ScreenEnd::kBackToMainScreen;
}
