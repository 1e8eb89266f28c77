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

// A line under the menu, and back to the main screen at the next key
// unless it is the one the line offers.
uint8_t AskOnMainScreen(Editor& editor, const char* line) {
  Console& console = editor.console;
  console.SetTextColour(colour_role::kText);
  console.MoveCursor(1, kNoticeRow);
  console.WriteLine(line);
  return ReadCommandKey(editor);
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
// the sysop, told that another program changed it, chooses to overwrite.
void SaveAndExit(Editor& editor) {
  std::optional<SaveOutcome> outcome = SaveLocked(editor, &editor.Loaded);
  if (outcome == SaveOutcome::kChangedOnDisk && AskOnMainScreen(editor, kChangedOnDiskNotice) == 'O') {
    outcome = SaveLocked(editor, nullptr);
  }
  if (outcome == SaveOutcome::kSaved) ExitWithNotice(editor);
  if (!outcome) AskOnMainScreen(editor, kLockedNotice);
  editor.LastKey = kBackToMainScreen;
}
}  // namespace

void DrawMainScreen(Editor& editor) {
  Console& console = editor.console;
  const BbsConfig& config = editor.Config;
  StartScreen(console, "Emberfall BBS configuration.");
  console.MoveCursor(1, kFirstSettingRow);
  const std::string separator = config.SysopLast.empty() ? "" : " ";
  console.WriteLine("(S)ysOp Name [" + config.SysopFirst + separator + config.SysopLast + "]");
  console.WriteLine("(B)BS Name [" + config.BbsName + "]");
  console.WriteLine("(D)rop File [" + config.BbsType + "]");
  console.WriteLine("(F)ossils");
  console.WriteLine("Force (C)omport " + (config.ComPort == "0" ? std::string() : config.ComPort));
  console.WriteLine("(L)ocked-Baud [" + config.LockBaud + "]");
  console.MoveCursor(1, kRipRow);
  console.WriteLine("[ ] Create (R)ip Bulletins");
  console.MoveCursor(1, kQuitRow);
  console.WriteLine("(Q)uit without saving");
  console.WriteLine("(E)xit and save");
}

void ExitWithNotice(Editor& editor) {
  editor.console.ClearScreen();
  editor.console.WriteLine(kOwnershipNotice);
  throw ProgramEnd{0, std::string(kOwnershipNotice) + "\n"};
}

void MainLoop(Editor& editor) {
  Console& console = editor.console;
  for (;;) {
    console.SetTextColour(colour_role::kMark);
    WriteMark(console, kRipRow, editor.Config.RipBulletins == 1);
    ReadCommandKey(editor);
    // Each test sees LastKey as the one before left it.
    if (editor.LastKey == 'Q') ExitWithNotice(editor);
    if (editor.LastKey == 'E') SaveAndExit(editor);
    if (editor.LastKey == 'D') SelectDropFileType(editor);
    if (editor.LastKey == 'F') EditFossils(editor);
    if (editor.LastKey == 'S') EditSysopName(editor);
    if (editor.LastKey == 'B') EditBbsName(editor);
    if (editor.LastKey == 'L') EditLockBaud(editor);
    if (editor.LastKey == 'C') EditComPort(editor);
    if (editor.LastKey == 'R') ToggleFlag(editor.Config, &BbsConfig::RipBulletins);
    if (editor.LastKey == kBackToMainScreen) DrawMainScreen(editor);
  }
}

void RunBbsConfig(Editor& editor) {
  LoadedConfig loaded = LoadConfigFile(editor.ConfigPath);
  editor.Config = loaded.config;
  editor.Loaded = std::move(loaded.file);
  DrawMainScreen(editor);
  MainLoop(editor);
}
