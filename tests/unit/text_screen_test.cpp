// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "text_screen.h"

#include <gtest/gtest.h>

#include "screen_snapshot.h"

namespace {

// Whether every cell of a row is a blank in the given colours.
bool RowIsBlankIn(const TextScreen& screen, int row, uint8_t attribute) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    if (screen.At(column, row) != Cell{' ', attribute}) return false;
  }
  return true;
}

}  // namespace

TEST(TextScreen, WritingWrapsAtColumn80AndScrollsPastRow25) {
  TextScreen screen;
  screen.MoveCursor(75, 1);
  screen.Write("0123456789");
  EXPECT_EQ(screen.RowText(1), std::string(74, ' ') + "012345");
  EXPECT_EQ(screen.RowText(2), "6789");
  EXPECT_EQ(screen.CursorColumn(), 5);
  EXPECT_EQ(screen.CursorRow(), 2);

  // The 80th character of row 25 scrolls at once, as the PC's did.
  screen.MoveCursor(1, 25);
  screen.SetForeground(kGreen);
  screen.Write(std::string(80, 'x'));
  EXPECT_EQ(screen.RowText(24), std::string(80, 'x'));
  EXPECT_EQ(screen.RowText(25), "");
  EXPECT_EQ(screen.RowText(1), "6789");  // row 2 moved up
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorColumn(), 1);
  // The new bottom row is blank in the current colour.
  EXPECT_TRUE(RowIsBlankIn(screen, 25, kGreen));
}

TEST(TextScreen, ExactlyEightyCharactersThenLineBreakLeavesABlankRow) {
  TextScreen screen;
  screen.Write(std::string(80, 'a'));
  screen.NewLine();
  screen.Write("b");
  EXPECT_EQ(screen.RowText(2), "");
  EXPECT_EQ(screen.RowText(3), "b");
}

TEST(TextScreen, CursorMovesAndColours) {
  TextScreen screen;
  screen.MoveCursor(10, 5);
  for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}}) {
    screen.MoveCursor(column, row);
    EXPECT_EQ(screen.CursorColumn(), 10);
    EXPECT_EQ(screen.CursorRow(), 5);
  }
  screen.SetForeground(kCyan);
  screen.Write(static_cast<uint8_t>(251));
  screen.SetForeground(kLightGrey);
  screen.Write("!");
  EXPECT_EQ(RowSnapshot(screen, 5), std::string(9, ' ') + "{cyan}\u221A{grey}!");

  // A clear blanks the screen in the current colour.
  screen.SetForeground(kCyan);
  screen.Clear();
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_TRUE(RowIsBlankIn(screen, 25, kCyan));
  EXPECT_EQ(screen.ToString(), std::string(25, '\n'));

  screen.CursorBack();  // top-left: stays
  EXPECT_EQ(screen.CursorColumn(), 1);
  screen.MoveCursor(1, 3);
  screen.CursorBack();
  EXPECT_EQ(screen.CursorColumn(), 80);
  EXPECT_EQ(screen.CursorRow(), 2);
}

TEST(TextScreen, ControlBytesShowAsTheirPictures) {
  TextScreen screen;
  screen.Write(std::string("\x01\x03\x0D\x1B\x7F", 5));
  EXPECT_EQ(screen.RowText(1), "\u263A\u2665\u266A\u2190\u2302");
}
