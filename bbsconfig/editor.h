// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The state every screen of bbsconfig works on, and the screens.

#include <cstdint>
#include <string>

#include "config_file.h"
#include "console.h"
#include "settings.h"
#include "shown_screen.h"

inline constexpr char kOwnershipNotice[] =
    "Emberfall is copyright Erik Darnel. All rights reserved.";

struct Editor {
  Console& console;
  BbsConfig Config = DefaultConfig();
  // The last key read, upper-cased (for a key without a character, its
  // scan code).
  uint8_t LastKey = 0;
  // The marked row of a list screen, or the com-port editor's counter.
  int16_t Selection = 0;
  std::string ConfigPath = kConfigFileName;
  // The file as it was loaded, so that a save can tell whether another
  // program changed it since.
  LoadedFile Loaded{};
  // The help page and the clickable rows of the screen on show.
  ShownScreen shown{};
};

// What a screen's key loop ended with: an editor screen returns to the
// main screen, which draws itself afresh; the main screen ends the
// program, with or without saving first.
enum class ScreenEnd : uint8_t { kBackToMainScreen, kQuit, kSave };

// The main screen's line when E finds the file changed by another program
// since it was loaded: O overwrites it, any other key goes back.
inline constexpr char kChangedOnDiskNotice[] =
    "The file was changed by another program since it was loaded. (O)verwrite it?";
// The line when another program holds the settings lock: the changes stay
// on the screen, and E may be tried again.
inline constexpr char kLockedNotice[] = "Another program holds the settings lock: nothing was written.";

// The whole program: load, main screen, key loop. Ends by throwing
// ProgramEnd (quit, save, Ctrl-Break, a run-time error).
[[noreturn]] void RunBbsConfig(Editor& editor);

void DrawMainScreen(Editor& editor);
[[noreturn]] void MainLoop(Editor& editor);
[[noreturn]] void ExitWithNotice(Editor& editor);

// The editor screens: each owns the screen and the keys until Esc, with
// its changes stored in Config at every key.
ScreenEnd SelectDropFileType(Editor& editor);
ScreenEnd EditFossils(Editor& editor);
ScreenEnd EditLockBaud(Editor& editor);
ScreenEnd EditComPort(Editor& editor);
ScreenEnd EditSysopName(Editor& editor);
ScreenEnd EditBbsName(Editor& editor);
