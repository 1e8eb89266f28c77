// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The floor the bench sets beside promo's diff of symbol cells: on small
// screens whose cheapest bytes can be worked out by hand, and never above
// what SymbolWriter itself sends for the same change.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "cell_diff_floor.h"
#include "terminal_frame.h"

namespace {

constexpr uint32_t kRed = 0xAA0000;    // 38;2;170;0;0: SGR of 15 bytes
constexpr uint32_t kGreen = 0x00AA00;  // 38;2;0;170;0: also 15

// A 4 x 2 picture in the top-left corner of a 10-column terminal.
PictureLayout CornerLayout() {
  PictureLayout layout;
  layout.columns = 4;
  layout.rows = 2;
  layout.terminal_columns = 10;
  layout.terminal_rows = 5;
  return layout;
}

// One letter a cell: ' ' a black blank, 'r' and 'g' the letter in red or
// green on black.
std::vector<SymbolCell> Screen(const char* text) {
  std::vector<SymbolCell> cells;
  for (const char* c = text; *c; ++c) {
    if (*c == ' ') {
      cells.push_back({U' ', 0, 0});
    } else {
      cells.push_back({static_cast<char32_t>(*c), *c == 'g' ? kGreen : kRed, 0});
    }
  }
  return cells;
}

struct FloorCase {
  const char* name;
  const char* before;
  const char* after;
  size_t bytes;
  friend void PrintTo(const FloorCase& c, std::ostream* os) { *os << c.name; }
};

class CellDiffFloorTest : public testing::TestWithParam<FloorCase> {};

TEST_P(CellDiffFloorTest, FewestBytesByHand) {
  const FloorCase& c = GetParam();
  EXPECT_EQ(cell_diff_floor::FewestBytes(Screen(c.before), Screen(c.after), CornerLayout(), ColourDepth::kDirect, true),
            c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CellDiffFloorTest,
    testing::Values(FloorCase{"nothing changed", "r   g   ", "r   g   ", 0},
                    // ESC [ H, then the letter; the pen the frame starts with is free.
                    FloorCase{"one cell in the corner", "        ", "r       ", 4},
                    // Writing the unchanged middle letter again (1 byte) beats ESC [ C.
                    FloorCase{"writing again beats a step", " r      ", "rrr     ", 6},
                    // The middle one is green: ESC [ C beats two colour changes.
                    FloorCase{"a step beats a colour change", " g      ", "rgr     ", 8},
                    // Down a row to column 0: ESC [ 2 H, or ESC [ B and CR, 4 bytes.
                    FloorCase{"the next row", "        ", "r   r   ", 9},
                    FloorCase{"a colour change between two cells", "        ", "rg      ", 20},
                    // ESC [ H and the unchanged letter again (4 bytes) beat ESC [ 1 ; 2 H
                    // (6); the blank on black needs no change of the red pen.
                    FloorCase{"a blank after a letter", "rrr     ", "r r     ", 5}),
    CaseName<FloorCase>);

// SymbolWriter works within the floor's rules, so on any change it sends
// at least the floor, and every changed cell costs at least its character.
TEST(CellDiffFloorTest, NeverAboveTheWritersBytes) {
  std::mt19937 random(20270104);
  const char32_t symbols[] = {U' ', U'\u2588', U'\u2580', U'a', U'\u2596'};
  for (ColourDepth colours : {ColourDepth::kNone, ColourDepth::k16, ColourDepth::k256, ColourDepth::kDirect}) {
    const uint32_t palette[] = {0, 4, 12, 0x00AA00};
    for (int trial = 0; trial < 150; ++trial) {
      PictureLayout layout;
      layout.columns = 12;
      layout.rows = 5;
      // Filling the terminal's width: the writer's last cell of the first
      // frame is its last column, where its cursor is lost, as the floor's
      // is at the start.
      layout.terminal_columns = 12;
      layout.terminal_rows = 6;
      layout.row = 1;
      auto random_cell = [&] {
        return SymbolCell{symbols[random() % 5], palette[random() % 4], palette[random() % 4]};
      };
      std::vector<SymbolCell> before(60), after;
      for (SymbolCell& cell : before) cell = random_cell();
      before.back() = {U'a', 4, 12};
      after = before;
      const int change_percent = static_cast<int>(random() % 60);
      size_t changed_cells = 0;
      for (size_t i = 0; i < after.size(); ++i) {
        if (static_cast<int>(random() % 100) < change_percent) after[i] = random_cell();
        if (!(cell_diff_floor::Shown(after[i]) == cell_diff_floor::Shown(before[i]))) ++changed_cells;
      }
      if (colours == ColourDepth::kNone) changed_cells = 0;  // colour changes alone are no change there
      SymbolWriter writer(colours, true);
      std::string out;
      writer.Write(before, layout, out);
      out.clear();
      writer.Write(after, layout, out);
      const size_t floor = cell_diff_floor::FewestBytes(before, after, layout, colours, true);
      EXPECT_LE(floor, out.size()) << "trial " << trial;
      EXPECT_GE(floor, changed_cells) << "trial " << trial;
    }
  }
}

}  // namespace
