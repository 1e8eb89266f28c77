// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The two screens that edit names: each shows its names, and a name's
// letter puts a prompt over its row and reads the new name.
#include <vector>

#include "config_format.h"
#include "key_codes.h"
#include "screen_basics.h"
#include "text_helpers.h"

namespace {

constexpr int kFirstRow = 6;
// Blanks behind a prompt cover what the row showed before.
constexpr int kPromptPadding = 40;

struct NameRow {
  uint8_t letter;
  std::string_view label;   // the row shows label, "[", the name, "]"
  std::string_view prompt;
  std::string BbsConfig::*name = nullptr;
};

// Puts the prompt over the row and reads the new text one blank after it.
std::string PromptForLine(Console& console, int row, std::string_view prompt) {
  console.MoveCursor(1, row);
  console.WriteLine(std::string(prompt) + Replicate(" ", kPromptPadding));
  console.MoveCursor(static_cast<int>(prompt.size()) + 2, row);
  return console.ReadLine();
}

// An empty line keeps a name that may not be empty (the settings file's
// rule); some sysops go by one name, so a last name may be emptied.
bool MayBeEmpty(std::string BbsConfig::*name) {
  for (const ConfigKey& key : kConfigKeys) {
    if (key.text == name) return key.may_be_empty;
  }
  return false;
}

const ConfigKey* KeyOf(std::string BbsConfig::*name) {
  for (const ConfigKey& key : kConfigKeys) {
    if (key.text == name) return &key;
  }
  return nullptr;
}

// Why a new name is not taken, for the line under the names: the game
// would read the file that holds it as another setting too. Empty when
// the name may be stored.
std::string RefusalOfName(const BbsConfig& config, std::string BbsConfig::*name, const std::string& line) {
  BbsConfig changed = config;
  changed.*name = line;
  const auto difference = NewReadBackDifference(config, changed, KeyOf(name));
  if (!difference) return {};
  if (difference->key->flag == &BbsConfig::Digi) {
    return "Not changed: \"DIGI \" in a name turns the game's Digi board on.";
  }
  return "Not changed: the game would read " + std::string(difference->key->name) + " otherwise.";
}

void EditNames(Editor& editor, std::string_view title, const std::vector<NameRow>& rows) {
  Console& console = editor.console;
  std::string notice;
  do {
    StartScreen(console, title);
    console.MoveCursor(1, kFirstRow);
    for (const NameRow& row : rows) {
      console.WriteLine(std::string(row.label) + "[" + editor.Config.*row.name + "]");
    }
    if (!notice.empty()) {
      console.MoveCursor(1, kFirstRow + static_cast<int>(rows.size()) + 1);
      console.WriteLine(notice);
      notice.clear();
    }
    ReadCommandKey(editor);
    for (size_t i = 0; i < rows.size(); ++i) {
      const NameRow& row = rows[i];
      if (editor.LastKey != row.letter) continue;
      const std::string line = PromptForLine(console, kFirstRow + static_cast<int>(i), row.prompt);
      if (line.empty() && !MayBeEmpty(row.name)) continue;
      notice = RefusalOfName(editor.Config, row.name, line);
      if (notice.empty()) editor.Config.*row.name = line;
    }
  } while (editor.LastKey != key::kEscape);
  editor.LastKey = kBackToMainScreen;
}

}  // namespace

void EditSysopName(Editor& editor) {
  EditNames(editor, "[SysOp Name]",
            {{'F', "(F)irst Name ", "[enter new first name]", &BbsConfig::SysopFirst},
             {'L', "(L)ast Name  ", "[enter new last name]", &BbsConfig::SysopLast}});
}

void EditBbsName(Editor& editor) {
  EditNames(editor, "[BBS Name]", {{'B', "(B)BS Name ", "[enter new BBS name]", &BbsConfig::BbsName}});
}
