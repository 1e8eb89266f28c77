// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "screen_painter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// xterm's control strings, written out, so that each expected byte shows.
TerminalControls XtermControls(bool colours = true) {
  TerminalControls c;
  auto number = [](const char* before, const char* after) {
    return [before, after](int n) { return before + std::to_string(n) + after; };
  };
  c.move_to = [](int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  };
  c.column_to = number("\x1b[", "G");
  c.row_to = number("\x1b[", "d");
  c.right = number("\x1b[", "C");
  c.left = number("\x1b[", "D");
  c.down = number("\x1b[", "B");
  c.up = number("\x1b[", "A");
  c.back_one = "\b";
  c.down_one = "\n";
  c.up_one = "\x1b[A";
  c.carriage_return = "\r";
  c.clear_screen = "\x1b[H\x1b[2J";
  c.clear_to_line_end = "\x1b[K";
  c.show_cursor = "\x1b[?25h";
  c.hide_cursor = "\x1b[?25l";
  c.normal = "\x1b[m";
  c.bold = "\x1b[1m";
  if (colours) c.foreground = number("\x1b[3", "m");
  return c;
}

void Put(TextScreen& screen, int column, int row, uint8_t colour, std::string_view text) {
  screen.MoveCursor(column, row);
  screen.SetForeground(colour);
  screen.Write(text);
}

// A title in cyan, a text, a mark in green written last.
TextScreen SmallScreen(bool marked) {
  TextScreen screen;
  Put(screen, 1, 1, kCyan, "Title");
  Put(screen, 1, 6, kLightGrey, "[ ] Option");
  Put(screen, 2, 6, kGreen, marked ? "\xFB" : " ");
  return screen;
}

TEST(ScreenPainter, FirstPaintClearsAndSendsOnlyTheColoursThatShow) {
  ScreenPainter painter(XtermControls());
  // Light grey is the terminal's own colour; the blank mark needs none,
  // and the cursor goes to rest beside it the shortest way: back to the
  // row's start and over what is there.
  EXPECT_EQ(painter.Paint(SmallScreen(false), {}),
            "\x1b[?25l\x1b[m\x1b[H\x1b[2J\x1b[36mTitle\r\x1b[6d\x1b[m[ ] Option\r[ ");
}

TEST(ScreenPainter, ChangesCostTheFewestBytes) {
  ScreenPainter painter(XtermControls());
  painter.Paint(SmallScreen(false), {});
  // The hidden cursor rests beside the mark: a toggle is a step back, the
  // colour and the glyph; back again needs no colour.
  EXPECT_EQ(painter.Paint(SmallScreen(true), {}), "\b\x1b[32m\xE2\x88\x9A");
  EXPECT_EQ(painter.Paint(SmallScreen(false), {}), "\b ");
  EXPECT_EQ(painter.Paint(SmallScreen(false), {}), "");

  // A shorter text: the rest of the row goes with one clear to its end.
  TextScreen shorter = SmallScreen(false);
  Put(shorter, 5, 6, kLightGrey, "      ");
  EXPECT_EQ(painter.Paint(shorter, {}), "\x1b[5G\x1b[K");

  // A typed character where the cursor shows is that character alone.
  TextScreen typing = SmallScreen(false);
  typing.SetCursorVisible(true);
  typing.MoveCursor(12, 6);
  painter.Paint(typing, {});
  typing.SetForeground(kLightGrey);
  typing.Write("x");
  EXPECT_EQ(painter.Paint(typing, {}), "x");
}

TEST(ScreenPainter, WithoutColoursMarksAndTextsStay) {
  ScreenPainter painter(XtermControls(false));
  const std::string first = painter.Paint(SmallScreen(false), {});
  EXPECT_EQ(first.find("\x1b[3"), std::string::npos) << first;
  EXPECT_EQ(painter.Paint(SmallScreen(true), {}), "\b\xE2\x88\x9A");
  EXPECT_EQ(painter.InColour(kGreen, "notice"), "notice");
}

TEST(ScreenPainter, ALineInColourAfterTheScreen) {
  ScreenPainter painter(XtermControls());
  EXPECT_EQ(painter.InColour(kGreen, "notice"), "\x1b[32mnotice\x1b[m");
  EXPECT_EQ(painter.InColour(kLightGrey, "notice"), "notice");
}

TEST(ScreenPainter, ANewScreenIsClearedWhenThatIsShorter) {
  ScreenPainter painter(XtermControls());
  TextScreen full;
  for (int row = 1; row <= kScreenRows; ++row) Put(full, 1, row, kLightGrey, std::string(70, 'a'));
  painter.Paint(full, {});
  const std::string next = painter.Paint(SmallScreen(false), {});
  EXPECT_EQ(next.rfind("\x1b[H\x1b[2J", 0), 0u) << next;
  EXPECT_LT(next.size(), 60u);
  // Forgotten (a resize, a return from a stop): painted whole again.
  painter.Forget();
  EXPECT_EQ(painter.Paint(SmallScreen(false), {}),
            "\x1b[?25l\x1b[m\x1b[H\x1b[2J\x1b[36mTitle\r\x1b[6d\x1b[m[ ] Option\r[ ");
}

}  // namespace
