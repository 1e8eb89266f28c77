// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "bbsconfig_session.h"
#include "key_codes.h"
#include "mouse_commands.h"

namespace {

using Kind = MouseEvent::Kind;

TEST(ConsoleInput, KeysAndMouseEventsComeInTheOrderTheyArrived) {
  ScriptedDevice device;
  device.Type("a").Click(3, 4).Press(key::kUp).Wheel(Kind::kWheelDown).Type("b");
  Console console(device);
  std::vector<std::string> got;
  auto read = [&] {
    const Console::Input input = console.GetInput();
    got.push_back(input.mouse ? "mouse " + std::to_string(input.mouse->column) + "," +
                                    std::to_string(input.mouse->row)
                              : std::to_string(input.key));
  };
  for (int i = 0; i < 3; ++i) read();
  // Keys handed back in front come before the mouse event still waiting.
  console.PushKeysFront({'x', 'y'});
  for (int i = 0; i < 5; ++i) read();
  EXPECT_EQ(got, (std::vector<std::string>{"97", "mouse 3,4", "0", "120", "121", "72", "mouse 40,12",
                                           "98"}));

  // A caller that reads keys alone never sees the mouse.
  ScriptedDevice keys_only;
  keys_only.Click(1, 1).Type("a").Wheel(Kind::kWheelUp).Press(key::kDown).Click(1, 1);
  Console console2(keys_only);
  EXPECT_EQ(console2.GetKey(), 'a');
  EXPECT_EQ(console2.GetKey(), key::kExtended);
  EXPECT_EQ(console2.GetKey(), key::kDown);
  EXPECT_THROW(console2.GetKey(), ScriptEnded);
}

std::vector<KeyEvent> Decoded(std::string_view bytes, bool mouse_reports) {
  KeyDecoder decoder(true);
  decoder.SetMouseReports(mouse_reports);
  std::vector<KeyEvent> out;
  // Byte by byte, as a slow link may deliver a report.
  for (char c : bytes) decoder.Feed(static_cast<uint8_t>(c), 0, out);
  decoder.Tick(1000, out);
  return out;
}

TEST(MouseReports, OnlyAPlainLeftPressAndTheWheelBecomeEvents) {
  const KeyEvent x = KeyEvent::Character('x');
  auto press = [](int column, int row) { return KeyEvent::Mouse({Kind::kPress, column, row}); };
  struct Case {
    const char* name;
    std::string_view bytes;
    std::vector<KeyEvent> events;
  } cases[] = {
      {"left press", "\x1b[<0;15;12Mx", {press(15, 12), x}},
      {"its release", "\x1b[<0;15;12mx", {x}},
      {"wheel up", "\x1b[<64;1;2M", {KeyEvent::Mouse({Kind::kWheelUp, 1, 2})}},
      {"wheel down", "\x1b[<65;80;25M", {KeyEvent::Mouse({Kind::kWheelDown, 80, 25})}},
      {"wide terminal", "\x1b[<0;300;100M", {press(300, 100)}},
      {"right button", "\x1b[<2;15;12Mx", {x}},
      {"middle button", "\x1b[<1;15;12Mx", {x}},
      {"Ctrl and a click", "\x1b[<16;15;12Mx", {x}},
      {"drag", "\x1b[<32;15;12Mx", {x}},
      {"a number missing", "\x1b[<0;15Mx", {x}},
      {"no number", "\x1b[<;;Mx", {x}},
      {"row 0", "\x1b[<0;15;0Mx", {x}},
      {"a fourth number", "\x1b[<0;1;2;3Mx", {x}},
      {"urxvt's encoding", "\x1b[32;15;12Mx", {x}},
      {"X10's encoding", "\x1b[M 0,x", {x}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decoded(c.bytes, true), c.events) << c.name;
    // Not asked for, every report is swallowed; the keys stay.
    std::vector<KeyEvent> keys_only = c.events;
    std::erase_if(keys_only, [](const KeyEvent& e) { return e.kind == KeyEvent::Kind::kMouse; });
    EXPECT_EQ(Decoded(c.bytes, false), keys_only) << c.name;
  }
}

// Mouse events from the main screen, and what they lead to.
struct MouseCase {
  const char* name;
  std::function<void(ScriptedDevice&)> input;
  std::function<void(const Session&)> check;
};

TEST(Mouse, ClicksActAsTheLetterOfTheirRowAndTheWheelAsCursorKeys) {
  using D = ScriptedDevice;
  const Session untouched([](D&) {});
  const MouseCase cases[] = {
      {"a click on (R)ip toggles the mark", [](D& d) { d.Click(20, 12); },
       [](const Session& s) {
         EXPECT_EQ(s.h.editor.Config.RipBulletins, 1);
         EXPECT_EQ(s.h.Row(12), "[\u221A] Create (R)ip Bulletins");
       }},
      {"and a second click clears it", [](D& d) { d.Click(1, 12).Click(80, 12); },
       [](const Session& s) { EXPECT_EQ(s.h.editor.Config.RipBulletins, 0); }},
      {"a click on (D)rop File opens its screen", [](D& d) { d.Click(5, 8); },
       [](const Session& s) { EXPECT_EQ(s.h.Row(1), "[select drop-file type]"); }},
      {"a click on (Q)uit quits", [](D& d) { d.Click(1, 17); },
       [](const Session& s) { ASSERT_TRUE(s.end); EXPECT_EQ(s.end->exit_code, 0); }},
      {"a click on a drop-file row marks it", [](D& d) { d.Type("d").Click(30, 10); },
       [](const Session& s) {
         EXPECT_EQ(s.h.editor.Config.BbsType, "PCB14");
         EXPECT_EQ(s.h.Row(10).substr(0, 15), "[\u221A] (E) PCB14");
       }},
      {"the wheel moves the mark down", [](D& d) { d.Type("d").Wheel(Kind::kWheelDown); },
       [](const Session& s) { EXPECT_EQ(s.h.editor.Config.BbsType, "QUICK"); }},
      {"and up, round the end", [](D& d) {
         d.Type("d").Wheel(Kind::kWheelUp).Wheel(Kind::kWheelUp); },
       [](const Session& s) { EXPECT_EQ(s.h.editor.Config.BbsType, "2AM"); }},
      {"a click on a baud row picks it", [](D& d) { d.Type("l").Click(2, 15); },
       [](const Session& s) { EXPECT_EQ(s.h.editor.Config.LockBaud, "57600"); }},
      {"a click on a fossil option toggles it", [](D& d) { d.Type("f").Click(9, 6); },
       [](const Session& s) { EXPECT_EQ(s.h.editor.Config.Digi, 1); }},
      {"a click on (F)orce sets the port to 0", [](D& d) { d.Type("c==").Click(9, 10); },
       [](const Session& s) { EXPECT_EQ(s.h.editor.Config.ComPort, "0"); }},
      {"a click on a name row opens its line, where clicks type nothing", [](D& d) {
         d.Type("s").Click(3, 6).Type("Ann").Click(3, 7).Wheel(Kind::kWheelUp).Type("\r"); },
       [](const Session& s) {
         EXPECT_EQ(s.h.editor.Config.SysopFirst, "Ann");
         EXPECT_EQ(s.h.Row(6), "(F)irst Name [Ann]");
       }},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Session s(c.input);
    c.check(s);
  }

  // Nothing else reacts: titles, blank rows, the wheel off the lists.
  const Session elsewhere([](D& d) {
    d.Click(1, 1).Click(40, 14).Click(1, 25).Wheel(Kind::kWheelUp).Wheel(Kind::kWheelDown);
  });
  EXPECT_EQ(elsewhere.State(), untouched.State());
  // Nor the help panel, which only a key closes.
  const Session help([](D& d) { d.Press(key::kF1); });
  const Session help_clicked([](D& d) { d.Press(key::kF1).Click(20, 12).Wheel(Kind::kWheelDown); });
  EXPECT_EQ(help_clicked.State(), help.State());
}

TEST(Mouse, TheWrappedEndOfALongNameIsNoCommand) {
  const std::string name = std::string(68, 'x') + "(Q)uit without saving";
  const Session s([&](ScriptedDevice& d) {
    d.Type("bb" + name + "\r\x1b").Click(1, 8);
  });
  ASSERT_EQ(s.h.Row(8), "(Q)uit without saving]");
  EXPECT_FALSE(s.end) << "the click quit";
  // The row pushed down under it still works.
  const Session pushed([&](ScriptedDevice& d) { d.Type("bb" + name + "\r\x1b").Click(1, 9); });
  EXPECT_EQ(pushed.h.Row(1), "[select drop-file type]");
}

// A click finds its command in what the screen recorded while drawing,
// not in the text it shows nor in the help texts' labels.
TEST(Mouse, AClickTakesTheCommandTheScreenRecordedForItsRow) {
  TextScreen screen;
  screen.MoveCursor(1, 5);
  screen.Write("no parentheses at all");
  ShownScreen shown;
  shown.Start(HelpTopic::kMainScreen);
  shown.AddClickableRow(5, 'X');  // a letter no help page names
  shown.AddClickableRow(9, 'Y');
  shown.AddClickableRow(9, 'Z');  // drawn over: the last one counts
  auto click = [&](int row) { return KeysForMouse(screen, shown, {Kind::kPress, 10, row}); };
  EXPECT_EQ(click(5), std::vector<uint8_t>{'X'});
  EXPECT_EQ(click(9), std::vector<uint8_t>{'Z'});
  EXPECT_EQ(click(6), std::vector<uint8_t>{});
  EXPECT_EQ(click(0), std::vector<uint8_t>{});
  EXPECT_EQ(click(26), std::vector<uint8_t>{});
  // Below a full row the row shows the wrapped end of a long value.
  screen.MoveCursor(1, 8);
  screen.Write(std::string(kScreenColumns, 'w'));
  EXPECT_EQ(click(9), std::vector<uint8_t>{});
  // A new screen starts with no clickable row.
  shown.Start(HelpTopic::kFossils);
  EXPECT_EQ(click(5), std::vector<uint8_t>{});
  EXPECT_EQ(shown.Help(), &HelpPageOf(HelpTopic::kFossils));
}

}  // namespace
