// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "editor.h"

#include <optional>
#include <utility>

#include "program_end.h"
#include "screen_basics.h"

namespace {
constexpr int kFirstSettingRow = 6;
constexpr int kRipRow = 12;
constexpr int kQuitRow = 17;
constexpr int kNoticeRow = 20;

// A line under the menu; the key that answers it. Only a typed letter
// answers: a key without a character (End's scan code is an O) goes back
// with the rest.
uint8_t AskOnMainScreen(Editor& editor, const char* line) {
  Console& console = editor.console;
  console.SetTextColour(colour_role::kText);
  console.MoveCursor(1, kNoticeRow);
  console.WriteLine(line);
  const ScreenKey key = ReadScreenKey(editor);
  return key.extended ? 0 : key.command;
}

// Saves under the settings lock, which is taken only while saving, so that
// a --set never interleaves with it; nullopt when another program held it
// all the while, and nothing was written.
std::optional<SaveOutcome> SaveLocked(Editor& editor, const LoadedFile* loaded) {
  const ConfigFileLock lock(editor.ConfigPath);
  if (lock.timed_out()) return std::nullopt;
  return SaveConfig(editor.Config, editor.ConfigPath, RealFileCalls(), loaded);
}

// E: the settings are written only over the file that was loaded, unless
// the sysop, told that another program changed it, chooses to overwrite;
// otherwise back to the main screen, every change kept.
ScreenEnd SaveAndExit(Editor& editor) {
  std::optional<SaveOutcome> outcome = SaveLocked(editor, &editor.Loaded);
  if (outcome == SaveOutcome::kChangedOnDisk && AskOnMainScreen(editor, kChangedOnDiskNotice) == 'O') {
    outcome = SaveLocked(editor, nullptr);
  }
  if (outcome == SaveOutcome::kSaved) ExitWithNotice(editor);
  if (!outcome) AskOnMainScreen(editor, kLockedNotice);
  return ScreenEnd::kBackToMainScreen;
}
}  // namespace

void DrawMainScreen(Editor& editor) {
  Console& console = editor.console;
  const BbsConfig& config = editor.Config;
  StartScreen(editor, "Emberfall BBS configuration.", HelpTopic::kMainScreen);
  console.MoveCursor(1, kFirstSettingRow);
  const std::string separator = config.SysopLast.empty() ? "" : " ";
  WriteCommandLine(editor, 'S', "(S)ysOp Name [" + config.SysopFirst + separator + config.SysopLast + "]");
  WriteCommandLine(editor, 'B', "(B)BS Name [" + config.BbsName + "]");
  WriteCommandLine(editor, 'D', "(D)rop File [" + config.BbsType + "]");
  WriteCommandLine(editor, 'F', "(F)ossils");
  WriteCommandLine(editor, 'C',
                   "Force (C)omport " + (config.ComPort == "0" ? std::string() : config.ComPort));
  WriteCommandLine(editor, 'L', "(L)ocked-Baud [" + config.LockBaud + "]");
  console.MoveCursor(1, kRipRow);
  WriteCommandLine(editor, 'R', "[ ] Create (R)ip Bulletins");
  console.MoveCursor(1, kQuitRow);
  WriteCommandLine(editor, 'Q', "(Q)uit without saving");
  WriteCommandLine(editor, 'E', "(E)xit and save");
}

void ExitWithNotice(Editor& editor) {
  editor.console.ClearScreen();
  editor.console.WriteLine(kOwnershipNotice);
  throw ProgramEnd{0, std::string(kOwnershipNotice) + "\n"};
}

namespace {

// What a command of the main screen leads to; nothing for a key that
// leaves the main screen as it is (R's mark is drawn on the next pass).
std::optional<ScreenEnd> RunCommand(Editor& editor, uint8_t command) {
  switch (command) {
    case 'Q': return ScreenEnd::kQuit;
    case 'E': return ScreenEnd::kSave;
    case 'D': return SelectDropFileType(editor);
    case 'F': return EditFossils(editor);
    case 'S': return EditSysopName(editor);
    case 'B': return EditBbsName(editor);
    case 'L': return EditLockBaud(editor);
    case 'C': return EditComPort(editor);
    case 'R': ToggleFlag(editor.Config, &BbsConfig::RipBulletins); return std::nullopt;
    case kRedrawKey: return ScreenEnd::kBackToMainScreen;
    default: return std::nullopt;
  }
}

}  // namespace

void MainLoop(Editor& editor) {
  Console& console = editor.console;
  for (;;) {
    console.SetTextColour(colour_role::kMark);
    WriteMark(console, kRipRow, editor.Config.RipBulletins == 1);
    std::optional<ScreenEnd> end = RunCommand(editor, ReadScreenKey(editor).command);
    if (end == ScreenEnd::kQuit) ExitWithNotice(editor);
    if (end == ScreenEnd::kSave) end = SaveAndExit(editor);
    if (end == ScreenEnd::kBackToMainScreen) DrawMainScreen(editor);
  }
}

void RunBbsConfig(Editor& editor) {
  LoadedConfig loaded = LoadConfigFile(editor.ConfigPath);
  editor.Config = loaded.config;
  editor.Loaded = std::move(loaded.file);
  DrawMainScreen(editor);
  MainLoop(editor);
}
