#include "editor.h"

#include "key_codes.h"
#include "text_helpers.h"

namespace {
constexpr int kFirstRow = 6;
// Blanks behind a prompt cover what the row showed before.
constexpr int kPromptPadding = 40;

// Puts the prompt over the row and reads the new text one blank after it.
std::string PromptForLine(Console& console, int row, const std::string& prompt) {
  console.MoveCursor(1, row);
  console.WriteLine(prompt + Replicate(" ", kPromptPadding));
  console.MoveCursor(static_cast<int>(prompt.size()) + 2, row);
  return console.ReadLine();
}
}  // namespace

void EditSysopName(Editor& editor) {
  Console& console = editor.console;
  BbsConfig& config = editor.Config;
  do {
    console.ClearScreen();
    console.SetTextColour(colour_role::kTitle);
    console.WriteLine("[SysOp Name]");
    console.MoveCursor(1, kFirstRow);
    console.SetTextColour(colour_role::kText);
    console.WriteLine("(F)irst Name [" + config.SysopFirst + "]");
    console.WriteLine("(L)ast Name  [" + config.SysopLast + "]");
    ReadCommandKey(editor);
    if (editor.LastKey == 'F') {
      const std::string line = PromptForLine(console, kFirstRow, "[enter new first name]");
      if (!line.empty()) config.SysopFirst = line;
    }
    if (editor.LastKey == 'L') {
      // An empty line empties the last name: some sysops go by one name.
      config.SysopLast = PromptForLine(console, kFirstRow + 1, "[enter new last name]");
    }
  } while (editor.LastKey != key::kEscape);
  editor.LastKey = 1;
}

void EditBbsName(Editor& editor) {
  Console& console = editor.console;
  BbsConfig& config = editor.Config;
  do {
    console.ClearScreen();
    console.SetTextColour(colour_role::kTitle);
    console.WriteLine("[BBS Name]");
    console.MoveCursor(1, kFirstRow);
    console.SetTextColour(colour_role::kText);
    console.WriteLine("(B)BS Name [" + config.BbsName + "]");
    ReadCommandKey(editor);
    if (editor.LastKey == 'B') {
      const std::string line = PromptForLine(console, kFirstRow, "[enter new BBS name]");
      if (!line.empty()) config.BbsName = line;
    }
  } while (editor.LastKey != key::kEscape);
  editor.LastKey = 1;
}
