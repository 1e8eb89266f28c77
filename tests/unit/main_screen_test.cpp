// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "key_codes.h"
#include "config_format.h"
#include "screen_harness.h"
#include "test_files.h"

namespace {

// Colour names in braces mark where the drawing colour changes. The unset mark on row 12 is a
// blank drawn in green, so its colour is checked even though nothing shows.
const std::string kDefaultMainScreen = ScreenOf({
    {1, "{cyan}Emberfall BBS configuration."},
    {6, "(S)ysOp Name [Erik Darnel]"},
    {7, "(B)BS Name [Quiet Harbor BBS]"},
    {8, "(D)rop File [RBBS]"},
    {9, "(F)ossils"},
    {10, "Force (C)omport"},
    {11, "(L)ocked-Baud [not locked]"},
    {12, "[{green} {grey}] Create (R)ip Bulletins"},
    {17, "(Q)uit without saving"},
    {18, "(E)xit and save"},
});

// The folder does not exist, so no settings file can be loaded and the built-in defaults appear.
// No key is scripted, so the program never reaches an exit and Run reports no end.
TEST(MainScreen, DefaultsAndColours) {
  ScreenHarness h;
  h.editor.ConfigPath = "/nonexistent-folder/EFLBBS.CFG";
  EXPECT_FALSE(h.Run([&] { RunBbsConfig(h.editor); }));
  EXPECT_EQ(h.Text(), kDefaultMainScreen);
  // The cursor rests on the row below the last option, although rows 17 and 18 are drawn further
  // down.
  EXPECT_EQ(h.console.Screen().CursorRow(), 13);
  EXPECT_EQ(h.console.Screen().CursorColumn(), 1);
}

// An empty last name must leave no blank before the bracket, and "00" is shown as a port rather
// than taken for unset.
TEST(MainScreen, ValuesAsTheyAreShown) {
  ScreenHarness h;
  h.editor.Config.SysopLast = "";
  h.editor.Config.ComPort = "00";
  h.editor.Config.RipBulletins = 1;
  DrawMainScreen(h.editor);
  // MainLoop does not draw on entry, so a test that starts here instead of at RunBbsConfig has to
  // call DrawMainScreen first.
  h.Run([&] { MainLoop(h.editor); });
  EXPECT_EQ(h.Row(6), "(S)ysOp Name [Erik]");
  EXPECT_EQ(h.Row(10), "Force (C)omport 00");
  EXPECT_EQ(h.Row(12), "[\u221A] Create (R)ip Bulletins");
}

// On 80 columns the 12 characters of "(B)BS Name [" leave room for 68 N, and the other 32 go to
// row 8, pushing the drop file down to row 9. The baud line then starts on row 12 with 65 L and
// continues with 35 on row 13. The bulletins option keeps its fixed row 12 and covers the first 26
// columns, leaving 54 L visible.
TEST(MainScreen, ALongValueWrapsButTheFixedRowsStay) {
  ScreenHarness h;
  h.editor.Config.BbsName = std::string(100, 'N');
  h.editor.Config.LockBaud = std::string(100, 'L');
  DrawMainScreen(h.editor);
  h.Run([&] { MainLoop(h.editor); });
  EXPECT_EQ(h.Row(7), "(B)BS Name [" + std::string(68, 'N'));
  EXPECT_EQ(h.Row(8), std::string(32, 'N') + "]");
  EXPECT_EQ(h.Row(9), "(D)rop File [RBBS]");
  EXPECT_EQ(h.Row(12), "[ ] Create (R)ip Bulletins" + std::string(54, 'L'));
  EXPECT_EQ(h.Row(13), std::string(35, 'L') + "]");
  EXPECT_EQ(h.Row(17), "(Q)uit without saving");
}

// A key on the main screen and what it leads to.
struct KeyCase {
  // Names the row in failure messages, as all rows run inside one test.
  const char* name;
  std::function<void(ScriptedDevice&)> keys;
  const char* top_row;  // row 1 afterwards
  int rip;              // RipBulletins afterwards
  int exit_code;        // -1: still running
};

// Keys without a character act through their PC scan codes read as letters: Ins is R, Del is S and
// PgDn is Q. The PgDn row types r first, which shows that quitting leaves the changed setting in
// memory.
TEST(MainScreen, CommandKeys) {
  const KeyCase cases[] = {
      {"r toggles", [](ScriptedDevice& d) { d.Type("r"); }, "Emberfall BBS configuration.", 1, -1},
      {"R twice", [](ScriptedDevice& d) { d.Type("Rr"); }, "Emberfall BBS configuration.", 0, -1},
      {"Ins is R", [](ScriptedDevice& d) { d.Press(key::kInsert); }, "Emberfall BBS configuration.", 1, -1},
      {"Del is S", [](ScriptedDevice& d) { d.Press(key::kDelete); }, "[SysOp Name]", 0, -1},
      {"PgDn is Q", [](ScriptedDevice& d) { d.Type("r").Press(key::kPageDown); }, kOwnershipNotice, 1, 0},
      {"q quits", [](ScriptedDevice& d) { d.Type("q"); }, kOwnershipNotice, 0, 0},
      {"cursor keys do nothing", [](ScriptedDevice& d) {
         // These scan codes read as H, P, K and M, none of which is a command.
         d.Press(key::kUp).Press(key::kDown).Press(key::kLeft).Press(key::kRight); },
       "Emberfall BBS configuration.", 0, -1},
      {"lower-case commands", [](ScriptedDevice& d) { d.Type("d"); }, "[select drop-file type]", 0, -1},
      {"f", [](ScriptedDevice& d) { d.Type("f"); }, "Fossil Support", 0, -1},
      {"b", [](ScriptedDevice& d) { d.Type("b"); }, "[BBS Name]", 0, -1},
      {"l", [](ScriptedDevice& d) { d.Type("l"); }, "[Locked Baud]", 0, -1},
      {"c", [](ScriptedDevice& d) { d.Type("c"); }, "[com-port]", 0, -1},
      {"an editor returns to a fresh main screen", [](ScriptedDevice& d) { d.Type("f\x1b"); },
       "Emberfall BBS configuration.", 0, -1},
  };
  for (const KeyCase& c : cases) {
    ScreenHarness h;
    h.editor.ConfigPath = "/nonexistent-folder/EFLBBS.CFG";
    // The keys are queued before Run, which plays them to the program.
    c.keys(h.device);
    auto end = h.Run([&] { RunBbsConfig(h.editor); });
    EXPECT_EQ(h.Row(1), c.top_row) << c.name;
    EXPECT_EQ(h.editor.Config.RipBulletins, c.rip) << c.name;
    // Quitting gives exit code 0, so a program still running needs a value apart from it.
    EXPECT_EQ(end ? end->exit_code : -1, c.exit_code) << c.name;
  }
}

// The smudge goes on row 22, which the main screen leaves empty, after the drawing. It can
// therefore vanish only through a redraw.
TEST(MainScreen, CtrlARedrawsTheScreenOtherKeysDoNot) {
  for (const char* key : {"\x01", "x"}) {
    ScreenHarness h;
    DrawMainScreen(h.editor);
    h.console.MoveCursor(1, 22);
    h.console.WriteText("smudge");
    h.device.Type(key);
    h.Run([&] { MainLoop(h.editor); });
    EXPECT_EQ(h.Row(22), key[0] == 1 ? "" : "smudge");
  }
}

TEST(MainScreen, QuitNeverWritesExitAlwaysDoes) {
  char pattern[] = "/tmp/bbsconfig-main-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern must be a writable array and names the new
  // folder from here on.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/EFLBBS.CFG";
  {
    ScreenHarness h;
    h.editor.ConfigPath = path;
    // The r makes a change first, so that quitting has something to discard.
    h.device.Type("rq");
    auto end = h.Run([&] { RunBbsConfig(h.editor); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->last_words, std::string(kOwnershipNotice) + "\n");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  {
    ScreenHarness h;
    h.editor.ConfigPath = path;
    // Nothing was edited here, yet E still creates the file.
    h.device.Type("E");
    auto end = h.Run([&] { RunBbsConfig(h.editor); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exit_code, 0);
    EXPECT_EQ(std::filesystem::file_size(path), 516u);
    EXPECT_EQ(h.Text(), ScreenOf({{1, std::string("{green}") + kOwnershipNotice}}));
  }
  std::filesystem::remove_all(pattern);
}

// E over a file another program changed since it was loaded asks first:
// any key but O goes back with nothing written, O overwrites.
TEST(MainScreen, ExitAsksBeforeOverwritingAFileChangedSinceItWasLoaded) {
  char pattern[] = "/tmp/bbsconfig-main-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/EFLBBS.CFG";
  const std::string theirs = "BBSNAME Theirs\r\n";
  for (const char* keys : {"E", "Ex", "EO"}) {
    // Written anew on each pass, because the pass before left other contents behind.
    Spit(path, "BBSNAME Mine\r\n");
    ScreenHarness h;
    h.editor.ConfigPath = path;
    // The load has to come before the second Spit: loaded.file describes the file as this editor
    // saw it, and E judges the change against that.
    LoadedConfig loaded = LoadConfigFile(path);
    h.editor.Config = loaded.config;
    h.editor.Config.SysopFirst = "Edited";
    h.editor.Loaded = loaded.file;
    Spit(path, theirs);  // a second sysop, while this one edits
    DrawMainScreen(h.editor);
    h.device.Type(keys);
    auto end = h.Run([&] { MainLoop(h.editor); });
    // O is the one answer that ends the program, with this editor's settings replacing the other
    // program's line.
    if (std::string(keys) == "EO") {
      ASSERT_TRUE(end) << keys;
      EXPECT_EQ(end->exit_code, 0);
      EXPECT_EQ(Slurp(path), FormatConfig(h.editor.Config));
      continue;
    }
    // A bare E is still waiting at the question and x has declined it. Neither ends the program or
    // touches the file.
    EXPECT_FALSE(end) << keys;
    EXPECT_EQ(Slurp(path), theirs) << keys;
    // Asked, then back on the main screen with the notice gone.
    EXPECT_EQ(h.Row(20), std::string(keys) == "E" ? kChangedOnDiskNotice : "") << keys;
    // The question sits on row 20 and leaves the rest of the main screen standing, so this holds
    // for both scripts.
    EXPECT_EQ(h.Row(17), "(Q)uit without saving") << keys;
  }
  std::filesystem::remove_all(pattern);
}

// At the question a key without a character goes back whole: End, whose
// scan code is an O, does not overwrite, and Del's (an S) opens no screen.
TEST(MainScreen, AKeyWithoutACharacterAtTheOverwriteQuestionGoesBack) {
  char pattern[] = "/tmp/bbsconfig-main-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/EFLBBS.CFG";
  for (uint8_t scan_code : {key::kEnd, key::kDelete}) {
    Spit(path, "BBSNAME Mine\r\n");
    ScreenHarness h;
    h.editor.ConfigPath = path;
    LoadedConfig loaded = LoadConfigFile(path);
    h.editor.Config = loaded.config;
    h.editor.Loaded = loaded.file;
    Spit(path, "BBSNAME Theirs\r\n");
    DrawMainScreen(h.editor);
    h.device.Type("E").Press(scan_code);
    // The cast makes the message show a number, since a uint8_t would print as a character.
    EXPECT_FALSE(h.Run([&] { MainLoop(h.editor); })) << int(scan_code);
    EXPECT_EQ(Slurp(path), "BBSNAME Theirs\r\n") << int(scan_code);
    // Had Del been passed on as an S, the heading here would be "[SysOp Name]".
    EXPECT_EQ(h.Row(1), "Emberfall BBS configuration.") << int(scan_code);
    // An empty row shows that the key was taken as an answer and closed the question, not merely
    // ignored.
    EXPECT_EQ(h.Row(20), "") << int(scan_code);
  }
  std::filesystem::remove_all(pattern);
}

}  // namespace
