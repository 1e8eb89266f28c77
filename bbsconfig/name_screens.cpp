// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The two screens that edit names: each shows its names, and a name's
// letter puts a prompt over its row and reads the new name.
#include <variant>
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
  const ConfigKey* key = FindTextKey(name);
  return key != nullptr && std::get<TextKey>(key->kind).may_be_empty;
}

// Why a new name is not taken, for the line under the names: the game
// would read the file that holds it as another setting too. Empty when
// the name may be stored.
std::string RefusalOfName(const BbsConfig& config, std::string BbsConfig::*name, const std::string& line) {
  BbsConfig changed = config;
  changed.*name = line;
  const auto difference = NewReadBackDifference(config, changed, FindTextKey(name));
  if (!difference) return {};
  const auto* flag = std::get_if<FlagKey>(&difference->key->kind);
  if (flag != nullptr && flag->flag == &BbsConfig::Digi) {
    return "Not changed: \"DIGI \" in a name turns the game's Digi board on.";
  }
  return "Not changed: the game would read " + std::string(difference->key->name) + " otherwise.";
}

ScreenEnd EditNames(Editor& editor, std::string_view title, HelpTopic help,
                    const std::vector<NameRow>& rows) {
  Console& console = editor.console;
  std::string notice;
  do {
    StartScreen(editor, title, help);
    console.MoveCursor(1, kFirstRow);
    for (const NameRow& row : rows) {
      WriteCommandLine(editor, row.letter, std::string(row.label) + "[" + editor.Config.*row.name + "]");
    }
    if (!notice.empty()) {
      console.MoveCursor(1, kFirstRow + static_cast<int>(rows.size()) + 1);
      console.WriteLine(notice);
      notice.clear();
    }
    const uint8_t command = ReadScreenKey(editor).command;
    for (size_t i = 0; i < rows.size(); ++i) {
      const NameRow& row = rows[i];
      if (command != row.letter) continue;
      const std::string line = PromptForLine(console, kFirstRow + static_cast<int>(i), row.prompt);
      if (line.empty() && !MayBeEmpty(row.name)) continue;
      notice = RefusalOfName(editor.Config, row.name, line);
      if (notice.empty()) editor.Config.*row.name = line;
    }
  } while (editor.LastKey != key::kEscape);
  return ScreenEnd::kBackToMainScreen;
}

}  // namespace

ScreenEnd EditSysopName(Editor& editor) {
  return EditNames(editor, "[SysOp Name]", HelpTopic::kSysopName,
                   {{'F', "(F)irst Name ", "[enter new first name]", &BbsConfig::SysopFirst},
                    {'L', "(L)ast Name  ", "[enter new last name]", &BbsConfig::SysopLast}});
}

ScreenEnd EditBbsName(Editor& editor) {
  return EditNames(editor, "[BBS Name]", HelpTopic::kBbsName,
                   {{'B', "(B)BS Name ", "[enter new BBS name]", &BbsConfig::BbsName}});
}
