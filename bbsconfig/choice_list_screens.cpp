// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The two screens that pick one entry of a table: the drop-file type and
// the locked baud rate.
#include <vector>

#include "key_codes.h"
#include "screen_basics.h"

namespace {

constexpr int kFirstRow = 6;
constexpr int kDescriptionColumn = 22;

struct ChoiceRow {
  std::string_view value;  // what choosing the row stores
  std::string label;       // shown after the row's letter
  std::string_view description = {};  // shown at kDescriptionColumn
};

struct ChoiceList {
  std::string_view title;
  HelpTopic help;
  std::vector<ChoiceRow> rows;
  std::string BbsConfig::*setting = nullptr;
};

// Rows lettered from A; a letter or a cursor key stores its row's value
// at once, and the cursor keys wrap round; Esc returns.
ScreenEnd EditChoiceList(Editor& editor, const ChoiceList& list) {
  Console& console = editor.console;
  std::string& setting = editor.Config.*list.setting;
  const int row_count = static_cast<int>(list.rows.size());
  StartScreen(editor, list.title, list.help);
  // A hand-edited value that is none of the choices marks no row, and
  // stays as it is until a letter or a cursor key picks one.
  bool row_chosen = false;
  editor.Selection = 0;
  for (int i = 1; i <= row_count; ++i) {
    const ChoiceRow& row = list.rows[i - 1];
    const char letter = static_cast<char>('A' - 1 + i);
    console.MoveCursor(1, kFirstRow - 1 + i);
    WriteCommandLine(editor, letter, "[ ] (" + std::string(1, letter) + ") " + row.label);
    if (!row.description.empty()) {
      console.MoveCursor(kDescriptionColumn, kFirstRow - 1 + i);
      console.WriteLine(row.description);
    }
    if (row.value == setting) {
      editor.Selection = static_cast<int16_t>(i);
      row_chosen = true;
    }
  }
  do {
    console.SetTextColour(colour_role::kMark);
    for (int i = 1; i <= row_count; ++i) WriteMark(console, kFirstRow - 1 + i, i == editor.Selection);
    const ScreenKey key = ReadScreenKey(editor);
    // A scan code here is a cursor key or nothing, never a row's letter.
    if (!key.extended && key.command >= 'A' && key.command < 'A' + row_count) {
      editor.Selection = static_cast<int16_t>(key.command - 'A' + 1);
      row_chosen = true;
    }
    if (key.extended && key.command == key::kUp) --editor.Selection, row_chosen = true;
    if (key.extended && key.command == key::kDown) ++editor.Selection, row_chosen = true;
    if (row_chosen) {
      if (editor.Selection <= 0) editor.Selection = static_cast<int16_t>(row_count);
      if (editor.Selection > row_count) editor.Selection = 1;
      setting = std::string(list.rows[editor.Selection - 1].value);
    }
  } while (editor.LastKey != key::kEscape);
  return ScreenEnd::kBackToMainScreen;
}

}  // namespace

ScreenEnd SelectDropFileType(Editor& editor) {
  ChoiceList list{"[select drop-file type]", HelpTopic::kDropFile, {}, &BbsConfig::BbsType};
  for (const DropFileType& type : DropFileTypes) {
    list.rows.push_back({type.Code, std::string(type.Code), type.Description});
  }
  return EditChoiceList(editor, list);
}

ScreenEnd EditLockBaud(Editor& editor) {
  ChoiceList list{"[Locked Baud]", HelpTopic::kLockedBaud, {}, &BbsConfig::LockBaud};
  for (std::string_view rate : BaudChoices) list.rows.push_back({rate, "[" + std::string(rate) + "]"});
  return EditChoiceList(editor, list);
}
