// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The door tests' model of a caller's screen reads its SGR rules from the
// table the end-to-end screen reads: the same bytes give the same cells
// in both (ansi_bbs_screen.py's self-check feeds these very bytes).
#include <gtest/gtest.h>

#include "ansi_bbs_decoder.h"

namespace {

TEST(AnsiBbsDecoder, BlinkAndReverseAsTheSharedTableSays) {
  AnsiBbsDecoder screen;
  screen.Feed("\x1b[0;5;34;42mB\x1b[0;7;1;33;44mR\x1b[0mN");
  EXPECT_TRUE(screen.faults().empty()) << screen.faults().front();
  struct Expected {
    uint8_t glyph, foreground, background;
    bool blinks;
  };
  // Blue on green, blinking; bold yellow on blue reversed: blue on brown
  // (the brightness stays with the pen); then the plain pen.
  const Expected expected[] = {{'B', 1, 2, true}, {'R', 1, 6, false}, {'N', 7, 0, false}};
  for (int column = 0; column < 3; ++column) {
    const bbs_picture::Cell& cell = screen.cell(column, 0);
    EXPECT_EQ(cell.glyph, expected[column].glyph);
    EXPECT_EQ(cell.foreground, expected[column].foreground) << "column " << column;
    EXPECT_EQ(cell.background, expected[column].background) << "column " << column;
    EXPECT_EQ(screen.blinks(column, 0), expected[column].blinks) << "column " << column;
  }
}

TEST(AnsiBbsDecoder, ParametersOutsideTheTableAreFaults) {
  for (const char* bytes : {"\x1b[4mx", "\x1b[38;5;1mx", "\x1b[90mx", "\x1b[22mx"}) {
    AnsiBbsDecoder screen;
    screen.Feed(bytes);
    EXPECT_FALSE(screen.faults().empty()) << bytes + 1;
  }
}

}  // namespace
