// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "bbsconfig_session.h"
#include "key_codes.h"

namespace {

// Drives the configuration editor's screens with scripted keys, then checks both the stored
// settings and the rows left on the screen. A case builds a fresh harness, puts starting values
// into its Config where the defaults will not do, queues the keys, runs one screen function and
// reads the results back. The keys must be queued before the run, because the screen takes them
// from the script while it runs. The layout checks compare the whole screen with its colour tags,
// while the key checks read single rows without them. The extended-key cases go through a whole
// session from the main screen instead.
const char kMark[] = "\u221A";

// No type is set here, so the mark on row 7 and the last check also pin RBBS as the default. Esc
// alone must leave it as it was.
TEST(DropFileScreen, LayoutWithTheCurrentTypeMarked) {
  ScreenHarness h;
  h.device.Type("\x1b");
  EXPECT_EQ(h.RunEditor(SelectDropFileType), ScreenEnd::kBackToMainScreen);
  EXPECT_EQ(h.Text(), ScreenOf({
      {1, "{cyan}[select drop-file type]"},
      {6, "[{green} {grey}] (A) DOORSYS      - The DOOR.SYS format (Wildcat! 4.xx, GAP, etc)"},
      {7, std::string("[{green}") + kMark + "{grey}] (B) RBBS         - Rbbs version 16.1+  (uses DORINFOx.DEF) ANSI=1"},
      {8, "[{green} {grey}] (C) QUICK        - Quickbbs,Force      (uses DORINFOx.DEF) ANSI=2"},
      {9, "[{green} {grey}] (D) DORINFO1     - Remote Access,others(uses DORINFO1.DEF) ANSI=parameter"},
      {10, "[{green} {grey}] (E) PCB14        - Pcboard version 14"},
      {11, "[{green} {grey}] (F) PCB15        - Pcboard version 15"},
      {12, "[{green} {grey}] (G) PHOENIX      - Phoenix bbs"},
      {13, "[{green} {grey}] (H) SPITFIRE     - Spitfires drop file (SFDOORS.DAT)"},
      {14, "[{green} {grey}] (I) TRIBBS       - TriBBS drop file (TRIBBS.SYS)"},
      {15, "[{green} {grey}] (J) WWIV         - WWIV bbs (uses chain.txt)"},
      {16, "[{green} {grey}] (K) 2AM          - Jumper.dat"},
  }));
  EXPECT_EQ(h.editor.Config.BbsType, "RBBS");
}

// Keys into a list screen, from a starting value, to the stored value.
struct ListCase {
  const char* name;
  // May be a text that is on no row, to show how the screen treats a value it does not know.
  std::string start;
  std::function<void(ScriptedDevice&)> keys;
  std::string stored;
  // Counted from 1 at the top of the list, so 5 stands for screen row 10.
  int marked_row;  // 0: no row marked
};

// The pointer to member lets one runner serve lists that store into different settings. The rows
// argument must not exceed the rows the list draws: taking the mark out of an empty row would
// throw.
void RunListCases(ScreenEnd (*screen)(Editor&), std::string BbsConfig::*field,
                  const std::vector<ListCase>& cases, int rows) {
  for (const ListCase& c : cases) {
    ScreenHarness h;
    h.editor.Config.*field = c.start;
    // The starting row has to come from the stored value. If this leftover were used instead, the
    // wrap-around and unknown-value cases would land on other rows.
    h.editor.Selection = 7;  // left behind by another screen
    c.keys(h.device);
    // Most scripts here stop without Esc, so what is checked is the state after the last key, and
    // the screen's own return value is not looked at.
    h.Run([&] { screen(h.editor); });
    EXPECT_EQ(h.editor.Config.*field, c.stored) << c.name;
    for (int row = 6; row < 6 + rows; ++row) {
      // The mark is one character but three bytes in UTF-8, hence three bytes taken after the
      // opening bracket. A row without it gives a blank, the closing bracket and another blank.
      const bool marked = h.Row(row).substr(1, 3) == kMark;
      // For PCB14 the marked row is 5, so row 10 must carry the mark and the other ten must not.
      // With 0 the comparison would need row 5, which the loop never reaches, so a mark on any row
      // fails.
      EXPECT_EQ(marked, row - 5 == c.marked_row) << c.name << " row " << row;
    }
  }
}

TEST(DropFileScreen, Keys) {
  using D = ScriptedDevice;
  // Names match exactly, including case and blanks, so "rbbs" and " RBBS" count as unknown. An
  // unknown value marks nothing and survives Esc, but the first arrow gives it a place: down goes
  // to the first row and up to the last. The last argument is the list's length, which also makes
  // K the last letter that selects.
  RunListCases(SelectDropFileType, &BbsConfig::BbsType, {
      {"a letter takes effect at once", "RBBS", [](D& d) { d.Type("e"); }, "PCB14", 5},
      {"and Esc keeps it", "RBBS", [](D& d) { d.Type("E\x1b"); }, "PCB14", 5},
      {"capital K", "RBBS", [](D& d) { d.Type("K"); }, "2AM", 11},
      {"letters after K move nothing", "QUICK", [](D& d) { d.Type("LZ9 "); }, "QUICK", 3},
      {"up from the first row", "DOORSYS", [](D& d) { d.Press(key::kUp); }, "2AM", 11},
      {"down from the last row", "2AM", [](D& d) { d.Press(key::kDown); }, "DOORSYS", 1},
      {"left and right move nothing", "PCB15",
       [](D& d) { d.Press(key::kLeft).Press(key::kRight); }, "PCB15", 6},
      {"an unknown type stays on Esc", "rbbs", [](D& d) { d.Type("x\x1b"); }, "rbbs", 0},
      {"an unknown type, then down", "Custom", [](D& d) { d.Press(key::kDown); }, "DOORSYS", 1},
      {"an unknown type, then up", "", [](D& d) { d.Press(key::kUp); }, "2AM", 11},
      {"an unknown type, then a letter", " RBBS", [](D& d) { d.Type("g"); }, "PHOENIX", 7},
  }, 11);
}

// "not locked" is an ordinary row of this list and is stored as that text.
TEST(LockBaudScreen, LayoutAndKeys) {
  ScreenHarness h;
  h.editor.Config.LockBaud = "9600";
  h.device.Type("\x1b");
  EXPECT_EQ(h.RunEditor(EditLockBaud), ScreenEnd::kBackToMainScreen);
  EXPECT_EQ(h.Text(), ScreenOf({
      {1, "{cyan}[Locked Baud]"},
      {6, "[{green} {grey}] (A) [not locked]"},
      {7, "[{green} {grey}] (B) [300]"},
      {8, "[{green} {grey}] (C) [600]"},
      {9, "[{green} {grey}] (D) [1200]"},
      {10, "[{green} {grey}] (E) [2400]"},
      {11, "[{green} {grey}] (F) [4800]"},
      {12, std::string("[{green}") + kMark + "{grey}] (G) [9600]"},
      {13, "[{green} {grey}] (H) [19200]"},
      {14, "[{green} {grey}] (I) [38400]"},
      {15, "[{green} {grey}] (J) [57600]"},
  }));

  using D = ScriptedDevice;
  // With ten rows the letters end at J, so K, which selects on the drop-file list, does nothing
  // here.
  RunListCases(EditLockBaud, &BbsConfig::LockBaud, {
      {"Esc at once", "2400", [](D& d) { d.Type("\x1b"); }, "2400", 5},
      {"a is not locked", "2400", [](D& d) { d.Type("a"); }, "not locked", 1},
      {"J", "2400", [](D& d) { d.Type("J"); }, "57600", 10},
      {"K changes nothing", "300", [](D& d) { d.Type("K"); }, "300", 2},
      {"up from the first row", "not locked", [](D& d) { d.Press(key::kUp); }, "57600", 10},
      {"down from the last row", "57600", [](D& d) { d.Press(key::kDown); }, "not locked", 1},
      {"an unknown rate stays on Esc", "NOT LOCKED", [](D& d) { d.Type("\x1b"); }, "NOT LOCKED", 0},
      {"an unknown rate, then down", "14400", [](D& d) { d.Press(key::kDown); }, "not locked", 1},
  }, 10);
}

TEST(FossilScreen, LayoutAndToggles) {
  ScreenHarness h;
  h.device.Type("\x1b");
  h.RunEditor(EditFossils);
  EXPECT_EQ(h.Text(), ScreenOf({
      {1, "{cyan}Fossil Support"},
      {6, "[{green} {grey}] (1) Digital driver support"},
      {7, "[{green} {grey}] (2) Use Fossil driver and have EFL initialise fossil to the locked baud."},
      {8, "[{green} {grey}] (3) Use Fossil driver but don't have EFL reinitialise your fossil"},
  }));

  // The three options are stored as separate bytes, and the expected values are listed in the same
  // order as the starting ones.
  struct Case {
    const char* keys;
    uint8_t digi, fossil, xfossil;  // at the start
    uint8_t want_digi, want_fossil, want_xfossil;
  };
  // Options 2 and 3 exclude each other when one is turned on: "23" sets Fossil, then sets XFossil
  // and clears Fossil. Turning one off leaves the other alone, so with both on at the start, "2"
  // gives 0 and 1. Option 1 is independent of them. A stored 7 is not 1 and counts as off, so
  // toggling it gives 1.
  const Case cases[] = {
      {"2", 0, 0, 0, 0, 1, 0},    {"23", 0, 0, 0, 0, 0, 1}, {"233", 0, 0, 0, 0, 0, 0},
      {"1", 0, 1, 0, 1, 1, 0},    {"11", 1, 0, 1, 1, 0, 1}, {"2", 0, 1, 1, 0, 0, 1},
      {"3", 0, 1, 1, 0, 1, 0},    {"x9", 1, 1, 0, 1, 1, 0}, {"1", 7, 0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    ScreenHarness run;
    run.editor.Config.Digi = c.digi;
    run.editor.Config.Fossil = c.fossil;
    run.editor.Config.XFossil = c.xfossil;
    run.device.Type(c.keys);
    run.Run([&] { EditFossils(run.editor); });
    const BbsConfig& config = run.editor.Config;
    EXPECT_EQ(config.Digi, c.want_digi) << c.keys;
    EXPECT_EQ(config.Fossil, c.want_fossil) << c.keys;
    EXPECT_EQ(config.XFossil, c.want_xfossil) << c.keys;
    // Ties the marks to the stored bytes, so a toggle that changes the setting but not its row is
    // caught.
    for (auto [row, on] : {std::pair{6, c.want_digi}, {7, c.want_fossil}, {8, c.want_xfossil}}) {
      EXPECT_EQ(run.Row(row).substr(1, 3) == kMark, on == 1) << c.keys << " row " << row;
    }
  }
}

TEST(ComPortScreen, LayoutAndKeys) {
  ScreenHarness h;
  h.editor.Config.ComPort = "2";
  h.device.Type("\x1b");
  h.RunEditor(EditComPort);
  EXPECT_EQ(h.Text(), ScreenOf({
      {1, "{cyan}[com-port]"},
      {6, "If you are using a bbs type that doesn't provide the com"},
      {7, "port number in its door information file then you can specify if here."},
      {10, std::string("[{green}") + kMark + "{grey}] (F)orce Game to use Comport 2 (+/-)"},
  }));
  EXPECT_EQ(h.editor.Config.ComPort, "2");

  // Start, keys, result. The port stops at 0 going down, and F on a port other than 0 gives 0.
  // Text that is no number counts as 0 and is stored so even on Esc. A leading dollar sign means
  // hexadecimal: "$10" is 16, and one more is stored as 17 in decimal.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"0", "===", "3"}, {"0", "-", "0"},     {"3", "F", "0"},    {"2", "=", "3"},
      {"2", "+", "2"},   {"5", "f-", "0"},    {"junk", "\x1b", "0"}, {"junk", "=", "1"},
      {"12", "--x", "10"}, {"$10", "=", "17"},
  };
  for (auto [start, keys, want] : cases) {
    ScreenHarness run;
    run.editor.Config.ComPort = start;
    run.device.Type(keys);
    run.Run([&] { EditComPort(run.editor); });
    EXPECT_EQ(run.editor.Config.ComPort, want) << start << " " << keys;
    // After Esc the row is not drawn again; otherwise it shows the value.
    if (std::string(keys).back() == '\x1b') continue;
    const std::string row = run.Row(10);
    // Port 0 means the game is not forced to a port, so the mark goes with any other value.
    EXPECT_EQ(row.substr(1, 3) == kMark, std::string(want) != "0") << start << " " << keys;
    // The text after the number is part of the search so that 1 cannot pass for 10 or 17.
    EXPECT_NE(row.find(std::string("Comport ") + want + " (+/-)"), std::string::npos) << row;
  }
}

// Going from 10 to 9 makes the row one character shorter. Without wiping, the old closing
// parenthesis would stay at the end, which the exact comparison would show.
TEST(ComPortScreen, AShorterValueWipesTheLongerOne) {
  ScreenHarness h;
  h.editor.Config.ComPort = "10";
  h.device.Type("-");
  h.Run([&] { EditComPort(h.editor); });
  EXPECT_EQ(h.Row(10), std::string("[") + kMark + "] (F)orce Game to use Comport 9 (+/-)");
}

TEST(SysopNameScreen, PromptsAndEdits) {
  ScreenHarness h;
  h.device.Type("f");
  h.Run([&] { EditSysopName(h.editor); });
  EXPECT_EQ(h.Text(), ScreenOf({
      {1, "{cyan}[SysOp Name]"},
      {6, "[enter new first name]"},
      {7, "(L)ast Name  [Darnel]"},
  }));
  // Two past the 22 characters of the prompt, so the typed name does not touch it.
  EXPECT_EQ(h.console.Screen().CursorColumn(), 24);
  EXPECT_EQ(h.console.Screen().CursorRow(), 6);

  struct Case {
    const char* keys;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"f\r", "Erik", "Darnel"},                  // an empty first name keeps it
      {"l\r", "Erik", ""},                        // an empty last name empties it
      {"FAnna\rLde Vries\r", "Anna", "de Vries"},
      {"f  Bo \r", "  Bo ", "Darnel"},            // blanks are kept
      {"fJo\x1b\r", "Erik", "Darnel"},            // Esc clears, Enter gives nothing
      {"fJo\x1bMo\r", "Mo", "Darnel"},
      {"x19b\r", "Erik", "Darnel"},               // other keys only redraw
  };
  for (const Case& c : cases) {
    ScreenHarness run;
    // The added Esc leaves the screen only when no name is being typed; inside an entry it would
    // clear the text. A case that opens an entry must therefore close it with Enter first.
    run.device.Type(c.keys).Type("\x1b");
    EXPECT_EQ(run.RunEditor(EditSysopName), ScreenEnd::kBackToMainScreen);
    EXPECT_EQ(run.editor.Config.SysopFirst, c.first) << c.keys;
    EXPECT_EQ(run.editor.Config.SysopLast, c.last) << c.keys;
    // The row must be back to its normal form with the stored name, blanks included, and not still
    // show the prompt.
    EXPECT_EQ(run.Row(6), std::string("(F)irst Name [") + c.first + "]");
  }
}

TEST(BbsNameScreen, PromptsAndEdits) {
  ScreenHarness h;
  h.device.Type("b");
  h.Run([&] { EditBbsName(h.editor); });
  EXPECT_EQ(h.Row(6), "[enter new BBS name]");
  EXPECT_EQ(h.console.Screen().CursorColumn(), 22);

  // The literal is split after \x82 because a hex escape takes all the hex digits that follow, and
  // the c of "cole" is one. The byte must be stored unchanged.
  for (auto [keys, want] : {std::pair{"b\r", "Quiet Harbor BBS"}, {"BThe \x82" "cole\r", "The \x82" "cole"},
                            {"Ldb\r", "Quiet Harbor BBS"}}) {
    ScreenHarness run;
    run.device.Type(keys).Type("\x1b");
    run.RunEditor(EditBbsName);
    EXPECT_EQ(run.editor.Config.BbsName, want) << keys;
  }
}

TEST(BbsNameScreen, ALongNameTakes126CharactersAndWraps) {
  ScreenHarness h;
  h.device.Type("b" + std::string(200, 'w') + "\r\x1b");
  h.RunEditor(EditBbsName);
  EXPECT_EQ(h.editor.Config.BbsName, std::string(126, 'w'));
  // The label takes 12 of the 80 columns, which leaves 68 for the name. The other 58 of its 126
  // characters go to the next row, followed by the bracket.
  EXPECT_EQ(h.Row(6), "(B)BS Name [" + std::string(68, 'w'));
  EXPECT_EQ(h.Row(7), std::string(58, 'w') + "]");
}

// A key without a character arrives as 0 and its scan code, which the DOS
// program read as two keys: the scan code then acts as the character with
// its code wherever a screen takes characters, and a list takes it as a
// cursor key or nothing.
TEST(ExtendedKeys, TheScanCodeActsAsItsCharacterExceptOnTheLists) {
  constexpr uint8_t kF3 = key::kF1 + 2;   // 61, "="
  constexpr uint8_t kF8 = key::kF1 + 7;   // 66, "B"
  constexpr uint8_t kAltN = 49;           // "1"
  constexpr uint8_t kAltX = 45;           // "-"
  struct Case {
    const char* name;
    // May hold more than the key that opens the screen: "c==" opens the com port and raises it to
    // 2, so that lowering it to 1 can be told from doing nothing.
    const char* screen_key;  // from the main screen
    uint8_t scan_code;
    std::function<void(const Session&)> check;
  };
  const Case cases[] = {
      {"F8 is the BBS name screen's B", "b", kF8,
       [](const Session& s) { EXPECT_EQ(s.h.Row(6), "[enter new BBS name]"); }},
      {"F3 raises the com port as = does", "c", kF3,
       [](const Session& s) { EXPECT_EQ(s.h.editor.Config.ComPort, "1"); }},
      {"Alt-X lowers it as - does", "c==", kAltX,
       [](const Session& s) { EXPECT_EQ(s.h.editor.Config.ComPort, "1"); }},
      {"Alt-N toggles fossil option 1", "f", kAltN,
       [](const Session& s) { EXPECT_EQ(s.h.editor.Config.Digi, 1); }},
      {"Home is no row letter G on a list", "d", key::kHome,
       [](const Session& s) { EXPECT_EQ(s.h.editor.Config.BbsType, "RBBS"); }},
      {"nor PgDn a Q that quits", "l", key::kPageDown,
       [](const Session& s) {
         // The screen must still be waiting for keys; an unchanged rate alone would not show that.
         EXPECT_FALSE(s.end);
         EXPECT_EQ(s.h.editor.Config.LockBaud, "not locked");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Session s([&](ScriptedDevice& d) { d.Type(c.screen_key).Press(c.scan_code); });
    c.check(s);
  }
}

// A name the game would also read as another setting is refused where it
// is typed: "DIGI " anywhere in a line turns the Digi board on.
TEST(NameScreens, ANameThatTurnsTheDigiBoardOnIsRefused) {
  const std::string notice = "Not changed: \"DIGI \" in a name turns the game's Digi board on.";
  struct Case {
    ScreenEnd (*screen)(Editor&);
    const char* keys;
    std::string BbsConfig::*name;
    // One row lower on the SysOp screen, which lists two names where the BBS screen lists one.
    int notice_row;
  };
  // Covers upper and lower case and the middle, start and end of a name. In the last case the
  // typed trailing blank is kept, and it is what completes the refused text.
  for (const Case& c : {Case{EditBbsName, "bThe DIGI BOARD BBS\r", &BbsConfig::BbsName, 8},
                        Case{EditSysopName, "fdigi dan\r", &BbsConfig::SysopFirst, 9},
                        Case{EditSysopName, "lDarnel digi \r", &BbsConfig::SysopLast, 9}}) {
    ScreenHarness h;
    const std::string old_name = h.editor.Config.*c.name;
    // No Esc follows, so the notice is still on the screen when its row is read.
    h.device.Type(c.keys);
    h.Run([&] { c.screen(h.editor); });
    EXPECT_EQ(h.editor.Config.*c.name, old_name) << c.keys;
    EXPECT_EQ(h.Row(c.notice_row), notice) << c.keys;
    // The notice is gone at the next key, and a harmless name is taken.
    ScreenHarness again;
    // The x opens no entry on either screen; it just makes the screen draw again.
    again.device.Type(std::string(c.keys) + "x");
    again.Run([&] { c.screen(again.editor); });
    EXPECT_EQ(again.Row(c.notice_row), "") << c.keys;
  }
  // DIGITAL has no blank after its first four letters, so the name is stored.
  ScreenHarness h;
  h.device.Type("bThe DIGITAL BBS\r\x1b");
  h.RunEditor(EditBbsName);
  EXPECT_EQ(h.editor.Config.BbsName, "The DIGITAL BBS");
}

}  // namespace
