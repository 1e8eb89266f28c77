#include "editor.h"

#include "key_codes.h"
#include "text_helpers.h"

namespace {
constexpr int kFirstRow = 6;
constexpr int kComPortRow = 10;
constexpr int kBaudCount = static_cast<int>(BaudChoices.size());

uint8_t Toggled(uint8_t flag) { return flag == 1 ? 0 : 1; }
}  // namespace

void EditFossils(Editor& editor) {
  Console& console = editor.console;
  BbsConfig& config = editor.Config;
  console.ClearScreen();
  console.SetTextColour(colour_role::kTitle);
  console.WriteLine("Fossil Support");
  console.MoveCursor(1, kFirstRow);
  console.SetTextColour(colour_role::kText);
  console.WriteLine("[ ] (1) Digital driver support");
  console.WriteLine("[ ] (2) Use Fossil driver and have EFL initialise fossil to the locked baud.");
  console.WriteLine("[ ] (3) Use Fossil driver but don't have EFL reinitialise your fossil");
  do {
    console.SetTextColour(colour_role::kMark);
    WriteMark(console, kFirstRow, config.Digi == 1);
    WriteMark(console, kFirstRow + 1, config.Fossil == 1);
    WriteMark(console, kFirstRow + 2, config.XFossil == 1);
    ReadCommandKey(editor);
    if (editor.LastKey == '1') config.Digi = Toggled(config.Digi);
    // Options 2 and 3 exclude each other only when one is turned on.
    if (editor.LastKey == '2') {
      if (config.Fossil == 1) {
        config.Fossil = 0;
      } else {
        config.Fossil = 1;
        if (config.XFossil == 1) config.XFossil = 0;
      }
    }
    if (editor.LastKey == '3') {
      if (config.XFossil == 1) {
        config.XFossil = 0;
      } else {
        config.XFossil = 1;
        if (config.Fossil == 1) config.Fossil = 0;
      }
    }
  } while (editor.LastKey != key::kEscape);
  editor.LastKey = 1;
}

void EditLockBaud(Editor& editor) {
  Console& console = editor.console;
  BbsConfig& config = editor.Config;
  console.ClearScreen();
  console.SetTextColour(colour_role::kTitle);
  console.WriteLine("[Locked Baud]");
  console.SetTextColour(colour_role::kText);
  // A hand-edited rate that is none of the choices marks no row, and
  // stays as it is until a letter or a cursor key picks one.
  bool row_chosen = false;
  editor.Selection = 0;
  for (int i = 1; i <= kBaudCount; ++i) {
    console.MoveCursor(1, kFirstRow - 1 + i);
    console.WriteLine("[ ] (" + std::string(1, static_cast<char>(64 + i)) + ") [" +
                      std::string(BaudChoices[i - 1]) + "]");
    if (BaudChoices[i - 1] == config.LockBaud) {
      editor.Selection = static_cast<int16_t>(i);
      row_chosen = true;
    }
  }
  do {
    console.SetTextColour(colour_role::kMark);
    for (int i = 1; i <= kBaudCount; ++i) WriteMark(console, kFirstRow - 1 + i, i == editor.Selection);
    ReadCommandKey(editor);
    if (editor.LastKey >= 'A' && editor.LastKey <= 'J') {
      editor.Selection = static_cast<int16_t>(editor.LastKey - 64);
      row_chosen = true;
    }
    if (editor.LastKey == key::kExtended) {
      ReadCommandKey(editor);
      if (editor.LastKey == key::kUp) --editor.Selection, row_chosen = true;
      if (editor.LastKey == key::kDown) ++editor.Selection, row_chosen = true;
    }
    if (row_chosen) {
      if (editor.Selection <= 0) editor.Selection = kBaudCount;
      if (editor.Selection > kBaudCount) editor.Selection = 1;
      config.LockBaud = std::string(BaudChoices[editor.Selection - 1]);
    }
  } while (editor.LastKey != key::kEscape);
  editor.LastKey = 1;
}

void EditComPort(Editor& editor) {
  Console& console = editor.console;
  BbsConfig& config = editor.Config;
  console.ClearScreen();
  console.SetTextColour(colour_role::kTitle);
  console.WriteLine("[com-port]");
  console.SetTextColour(colour_role::kText);
  console.MoveCursor(1, kFirstRow);
  console.WriteLine("If you are using a bbs type that doesn't provide the com");
  console.WriteLine("port number in its door information file then you can specify if here.");
  editor.Selection = ComPortNumber(config.ComPort);
  do {
    console.MoveCursor(1, kComPortRow);
    console.SetTextColour(colour_role::kText);
    // The blanks at the end wipe what a longer earlier value left.
    console.WriteLine("[ ] (F)orce Game to use Comport " + config.ComPort + " (+/-)   ");
    console.SetTextColour(colour_role::kMark);
    console.MoveCursor(2, kComPortRow);
    if (ComPortNumber(config.ComPort) > 0) console.WriteLine(CheckMark);
    ReadCommandKey(editor);
    if (editor.LastKey == '-') --editor.Selection;
    if (editor.LastKey == '=') ++editor.Selection;
    if (editor.Selection < 0) editor.Selection = 0;
    if (editor.LastKey == 'F') editor.Selection = 0;
    config.ComPort = IntToStr(editor.Selection);
  } while (editor.LastKey != key::kEscape);
  editor.LastKey = 1;
}
