#pragma once
// The state every screen of bbsconfig works on, and the screens.

#include <cstdint>
#include <string>

#include "config_file.h"
#include "console.h"
#include "settings.h"

// Character 251 of code page 437, the check mark of every screen.
constexpr uint8_t CheckMark = 251;

inline constexpr char kOwnershipNotice[] =
    "Emberfall is copyright Erik Darnel. All rights reserved.";

struct Editor {
  Console& console;
  BbsConfig Config = DefaultConfig();
  // The last key read, upper-cased; a screen leaves 1 in it on return,
  // which makes the main screen draw itself again.
  uint8_t LastKey = 0;
  // The marked row of a list screen, or the com-port editor's counter.
  int16_t Selection = 0;
  std::string ConfigPath = kConfigFileName;
};

// The whole program: load, main screen, key loop. Ends by throwing
// ProgramEnd (quit, save, Ctrl-Break, a run-time error).
[[noreturn]] void RunBbsConfig(Editor& editor);

void DrawMainScreen(Editor& editor);
[[noreturn]] void MainLoop(Editor& editor);
[[noreturn]] void ExitWithNotice(Editor& editor);

void SelectDropFileType(Editor& editor);
void EditFossils(Editor& editor);
void EditLockBaud(Editor& editor);
void EditComPort(Editor& editor);
void EditSysopName(Editor& editor);
void EditBbsName(Editor& editor);

// Reads a key, upper-cases it and keeps it in LastKey.
uint8_t ReadCommandKey(Editor& editor);
// Writes the mark or a blank, as a line of its own, at column 2.
void WriteMark(Console& console, int row, bool marked);
