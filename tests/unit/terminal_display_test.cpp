// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The pieces of promo's terminal display: where the picture sits, how the
// page shrinks, what a frame of symbols sends, the terminal's answers kept
// apart from keys, the images libchafa makes, and the choice of display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "case_name.h"
#include "display_choice.h"
#include "fixed_show.h"
#include "key_codes.h"
#include "palette.h"
#include "seen_cells.h"
#include "symbol_cells.h"
#include "terminal_frame.h"
#include "terminal_input.h"
#include "terminal_picture.h"

namespace {

// ---- Layout -------------------------------------------------------------

struct LayoutCase {
  const char* name;
  TerminalSize size;
  PictureMode mode;
  PictureLayout expected;  // too_small, column, row, columns, rows, cell, pixels
  friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, PictureIsCentredAtFourToThree) {
  const LayoutCase& c = GetParam();
  PictureLayout got = LayOutPicture(c.size, c.mode);
  PictureLayout want = c.expected;
  want.terminal_columns = c.size.columns;
  want.terminal_rows = c.size.rows;
  EXPECT_EQ(got, want) << "at " << got.column << "," << got.row << " " << got.columns << "x" << got.rows
                       << " cells of " << got.cell_width_px << "x" << got.cell_height_px << ", "
                       << got.width_px << "x" << got.height_px << " px";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LayoutTest,
    testing::Values(
        // Cells at 1:2: 25 rows are 50 units high, so 66.7 columns wide.
        LayoutCase{"symbols 80x25", {80, 25, 0, 0}, PictureMode::kSymbols,
                   {false, 6, 0, 67, 25, 1, 2, 536, 200}},
        LayoutCase{"symbols 200x60", {200, 60, 0, 0}, PictureMode::kSymbols,
                   {false, 20, 0, 160, 60, 1, 2, 1280, 480}},
        // Narrower than 4:3: the width sets the size, centred down.
        LayoutCase{"symbols tall 40x40", {40, 40, 0, 0}, PictureMode::kSymbols,
                   {false, 0, 12, 40, 15, 1, 2, 320, 120}},
        // The pixel size the terminal tells wins over the 1:2 guess.
        LayoutCase{"symbols square cells", {80, 25, 800, 500}, PictureMode::kSymbols,
                   {false, 6, 0, 67, 25, 10, 20, 536, 200}},
        // Sixels keep the last row free, so the cursor below never scrolls.
        LayoutCase{"sixel 80x25 of 8x17", {80, 25, 640, 425}, PictureMode::kSixel,
                   {false, 6, 0, 68, 24, 8, 17, 544, 408}},
        LayoutCase{"sixel without pixels", {64, 25, 0, 0}, PictureMode::kSixel,
                   {false, 0, 0, 64, 24, 10, 20, 640, 480}},
        // Kitty uses every row and needs no more than 640 pixels across.
        LayoutCase{"kitty 200x60 of 10x20", {200, 60, 2000, 1200}, PictureMode::kKitty,
                   {false, 20, 0, 160, 60, 4, 8, 640, 480}},
        LayoutCase{"too narrow", {19, 25, 0, 0}, PictureMode::kSymbols, {true, 0, 0, 0, 0, 0, 0, 0, 0}},
        LayoutCase{"too low", {80, 7, 0, 0}, PictureMode::kSixel, {true, 0, 0, 0, 0, 0, 0, 0, 0}},
        LayoutCase{"smallest that shows", {20, 8, 0, 0}, PictureMode::kSymbols,
                   {false, 0, 0, 20, 8, 1, 2, 160, 64}}),
    CaseName<LayoutCase>);

// ---- Scaling ------------------------------------------------------------

TEST(TerminalPageScalerTest, ShrinkingKeepsLonePixelsInTheirColour) {
  Page page{};
  // One star, and a one-pixel line of text colour, both thinner than the
  // pixels they shrink into.
  page.pixels[100 * kPageWidth_px + 333] = 15;
  for (int x = 0; x < kPageWidth_px; ++x) page.pixels[201 * kPageWidth_px + x] = 9;
  TerminalPageScaler scaler;
  scaler.SetSize(320, 100);
  std::vector<uint32_t> out;
  scaler.Scale(page, kDefaultPalette, out);
  ASSERT_EQ(out.size(), 320u * 100u);
  int white = 0, blue_rows = 0;
  for (uint32_t pixel : out) white += pixel == kDefaultPalette[15];
  for (int y = 0; y < 100; ++y) blue_rows += out[static_cast<size_t>(y) * 320] == kDefaultPalette[9];
  EXPECT_EQ(white, 1);
  EXPECT_EQ(blue_rows, 1);
  EXPECT_EQ(out[(100 * 100 / 350) * 320 + 333 / 2], kDefaultPalette[15]);
}

TEST(TerminalPageScalerTest, GrowingRepeatsPixelsAndUsesTheGivenColours) {
  Page page{};
  page.pixels[0] = 2;
  page.pixels[1] = 10;
  std::array<uint32_t, 16> palette{};
  for (int i = 0; i < 16; ++i) palette[i] = 0xFF000000u | static_cast<uint32_t>(i);
  TerminalPageScaler scaler;
  scaler.SetSize(1280, 700);
  std::vector<uint32_t> out;
  scaler.Scale(page, palette, out);
  const std::vector<uint32_t> first_row(out.begin(), out.begin() + 5);
  EXPECT_EQ(first_row, (std::vector<uint32_t>{palette[2], palette[2], palette[10], palette[10], palette[0]}));
  EXPECT_EQ(out[1280], palette[2]);  // the row doubled too
  EXPECT_EQ(out[2 * 1280], palette[0]);
}

TEST(TerminalPageScalerTest, GrowingAtAnyRatioIsNearestNeighbour) {
  // A camera frame grown to widths the page's 640 do not divide, and
  // exactly: each picture pixel is the page pixel it falls on.
  GraphicsKernel kernel;
  FixedShow show(kernel);
  ASSERT_TRUE(show.DrawCameraFrames(kSystemFontDir, 3));
  const Page& page = kernel.page(kernel.visualpage());
  for (const auto& [width, height] : {std::pair{640, 350}, std::pair{1000, 536}, std::pair{1927, 1072}}) {
    TerminalPageScaler scaler;
    scaler.SetSize(width, height);
    std::vector<uint32_t> out;
    scaler.Scale(page, kDefaultPalette, out);
    ASSERT_EQ(out.size(), static_cast<size_t>(width) * height);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      const int page_y = static_cast<int>(static_cast<int64_t>(y) * kPageHeight_px / height);
      for (int x = 0; x < width; ++x) {
        const int page_x = static_cast<int>(static_cast<int64_t>(x) * kPageWidth_px / width);
        const uint8_t number = page.pixels[static_cast<size_t>(page_y) * kPageWidth_px + page_x];
        wrong += out[static_cast<size_t>(y) * width + x] != kDefaultPalette[number];
      }
    }
    EXPECT_EQ(wrong, 0) << width << " x " << height;
  }
}

TEST(TerminalPageScalerTest, PaletteNumbersAreThePictureAndRowsWithoutInkAreBlack) {
  // A camera frame as the kernel drew it, with its ink marks: the numbers
  // for the image encoders are the picture through a palette of the
  // numbers themselves, at sizes that shrink, grow and fold rows.
  GraphicsKernel kernel;
  FixedShow show(kernel);
  ASSERT_TRUE(show.DrawCameraFrames(kSystemFontDir, 3));
  const Page& page = kernel.page(kernel.visualpage());
  std::array<uint32_t, 16> numbers{};
  for (uint32_t i = 0; i < 16; ++i) numbers[i] = i;
  for (const auto& [width, height] : {std::pair{640, 480}, std::pair{320, 100}, std::pair{1920, 1072}}) {
    TerminalPageScaler scaler;
    scaler.SetSize(width, height);
    std::vector<uint32_t> wide;
    std::vector<uint8_t> bytes;
    scaler.Scale(page, numbers, wide);
    scaler.ScaleToNumbers(page, bytes);
    ASSERT_EQ(bytes.size(), wide.size()) << width;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), wide.begin())) << width << " x " << height;
  }
  // Marks say where ink may be; a page whose marks say none is all 0
  // whatever its pixels hold.
  Page unmarked = page;
  unmarked.ink.fill(0);
  TerminalPageScaler scaler;
  scaler.SetSize(640, 480);
  std::vector<uint8_t> bytes;
  scaler.ScaleToNumbers(unmarked, bytes);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size()));
}

// ---- Symbol frames --------------------------------------------------------

PictureLayout SmallLayout() {
  PictureLayout layout;
  layout.column = 2;
  layout.row = 1;
  layout.columns = 4;
  layout.rows = 2;
  layout.terminal_columns = 10;
  layout.terminal_rows = 4;
  return layout;
}

std::vector<SymbolCell> BlankCells(uint32_t black) {
  return std::vector<SymbolCell>(8, SymbolCell{U' ', black, black});
}

TEST(SymbolWriterTest, FirstFrameClearsAndSkipsBlankCells) {
  SymbolWriter writer(ColourDepth::kDirect, true);
  auto cells = BlankCells(0);
  cells[5] = {U'\u2580', 0x00AA00, 0x000000};  // row 1, column 1 of the picture
  std::string out;
  writer.Write(cells, SmallLayout(), out);
  EXPECT_EQ(out, writer.ClearScreen() + "\x1b[3;4H\x1b[38;2;0;170;0m\xe2\x96\x80");
}

TEST(SymbolWriterTest, LaterFramesSendOnlyWhatChanged) {
  SymbolWriter writer(ColourDepth::k256, true);
  auto cells = BlankCells(16);
  cells[0] = {U'\u2584', 34, 16};
  std::string out;
  writer.Write(cells, SmallLayout(), out);
  out.clear();
  writer.Write(cells, SmallLayout(), out);
  EXPECT_EQ(out, "") << "an unchanged frame sends nothing";

  // Two changes on one row, with one cell between: the cursor is already
  // beside the first, steps over the gap, and the colour goes once.
  cells[1] = {U'\u2588', 83, 16};
  cells[3] = {U'\u2588', 83, 16};
  writer.Write(cells, SmallLayout(), out);
  EXPECT_EQ(out, "\x1b[38;5;83m\xe2\x96\x88\x1b[C\xe2\x96\x88");
  // A change on another row is reached by position.
  out.clear();
  cells[4] = {U'\u2588', 83, 16};
  writer.Write(cells, SmallLayout(), out);
  EXPECT_EQ(out, "\x1b[3;3H\xe2\x96\x88");

  // A blank's foreground and a full block's background are not seen, so
  // a change in them alone sends nothing.
  out.clear();
  cells[3].background = 200;
  cells[6].foreground = 99;
  writer.Write(cells, SmallLayout(), out);
  EXPECT_EQ(out, "");
}

TEST(SymbolWriterTest, ColoursInEachDepth) {
  struct Depth {
    ColourDepth colours;
    uint32_t foreground, background;
    std::string sgr;
  };
  for (const Depth& d : {Depth{ColourDepth::k16, 2, 12, "\x1b[32;104m"},
                         Depth{ColourDepth::k16, 9, 1, "\x1b[91;41m"},
                         Depth{ColourDepth::k256, 34, 203, "\x1b[38;5;34;48;5;203m"},
                         Depth{ColourDepth::kDirect, 0x55FF55, 0xAA0000, "\x1b[38;2;85;255;85;48;2;170;0;0m"}}) {
    SymbolWriter writer(d.colours, true);
    std::vector<SymbolCell> cells(8, SymbolCell{U' ', 0, d.colours == ColourDepth::k256 ? 16u : 0u});
    cells[0] = {U'\u2596', d.foreground, d.background};
    std::string out;
    writer.Write(cells, SmallLayout(), out);
    EXPECT_EQ(out.substr(writer.ClearScreen().size()), "\x1b[2;3H" + d.sgr + "\xe2\x96\x96");
  }
}

TEST(SymbolWriterTest, NewLayoutOrInvalidateRedrawsEverything) {
  SymbolWriter writer(ColourDepth::kNone, false);
  auto cells = BlankCells(0);
  cells[2] = {U'#', 0, 0};
  std::string out;
  writer.Write(cells, SmallLayout(), out);
  const std::string first = out;
  out.clear();
  writer.Invalidate();
  writer.Write(cells, SmallLayout(), out);
  EXPECT_EQ(out, first);
  EXPECT_EQ(first, "\x1b[0m\x1b[2J\x1b[2;5H#");
  out.clear();
  PictureLayout moved = SmallLayout();
  moved.column = 3;
  writer.Write(cells, moved, out);
  EXPECT_EQ(out, "\x1b[0m\x1b[2J\x1b[2;6H#");
}

TEST(SymbolWriterTest, TheLastColumnLeavesTheCursorUnknown) {
  SymbolWriter writer(ColourDepth::kNone, true);
  PictureLayout layout = SmallLayout();
  layout.column = 6;  // columns 6 to 9, the last of a 10-column terminal
  std::vector<SymbolCell> cells(8, SymbolCell{U'#', 0, 0});
  std::string out;
  writer.Write(cells, layout, out);
  // Without autowrap the cursor stays on column 10, so the next row is
  // reached by position, never by writing on.
  EXPECT_EQ(out, "\x1b[0m\x1b[2J\x1b[2;7H####\x1b[3;7H####");
}

// ---- Input --------------------------------------------------------------

std::vector<KeyEvent> FeedAll(TerminalInput& input, const std::vector<std::pair<int64_t, std::string>>& bursts) {
  std::vector<KeyEvent> keys;
  for (const auto& [at_ms, bytes] : bursts) {
    input.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at_ms, keys);
  }
  input.Tick(1'000'000, keys);
  return keys;
}

TEST(TerminalInputTest, CursorPositionsAreAnswersOnlyWhileOwed) {
  TerminalInput input(true);
  input.SetCursorReportsOwed(true);
  input.SetAnswersOwed(true);
  // Split over reads, between keys.
  const auto keys = FeedAll(input, {{0, "a\x1b[2"}, {40, "4;8"}, {90, "0Rb"}});
  EXPECT_EQ(keys, (std::vector<KeyEvent>{KeyEvent::Character('a'), KeyEvent::Character('b')}));
  EXPECT_EQ(input.TakeCursorPositions(), (std::vector<std::pair<int, int>>{{24, 80}}));
  // Not owed, the same bytes are xterm's F3 with a modifier, a key.
  TerminalInput not_owed(true);
  EXPECT_EQ(FeedAll(not_owed, {{0, "\x1b[1;5R"}}), (std::vector<KeyEvent>{KeyEvent::Extended(key::kF1 + 2)}));
  EXPECT_TRUE(not_owed.TakeCursorPositions().empty());
  // The status report is still told apart while a position is owed.
  EXPECT_TRUE(FeedAll(input, {{0, "\x1b[0n"}}).empty());
  EXPECT_EQ(input.TakeStatusReports(), 1);
}

TEST(TerminalInputTest, AnswersAreTakenOutWhereverTheyArrive) {
  TerminalInput input(true);
  // An answer split over two reads, a status report between two keys, and
  // one that comes long after it was asked for.
  const auto keys = FeedAll(input, {{0, "8\x1b[?62;"}, {5, "4;22c2"}, {10, "\x1b[0n"}, {5000, "\x1b[0nL"}});
  EXPECT_EQ(keys, (std::vector<KeyEvent>{KeyEvent::Character('8'), KeyEvent::Character('2'),
                                         KeyEvent::Character('L')}));
  EXPECT_EQ(input.TakeDeviceAttributes(), "62;4;22");
  EXPECT_EQ(input.TakeDeviceAttributes(), std::nullopt);
  EXPECT_EQ(input.TakeStatusReports(), 2);
  EXPECT_EQ(input.TakeStatusReports(), 0);
}

TEST(TerminalInputTest, KeysThatLookLikeAnswersAtFirstStayKeys) {
  TerminalInput input(true);
  const auto keys = FeedAll(input, {{0, "\x1b[A"}, {10, "\x1b[3~"}, {20, "\x1b"}, {200, "x"}, {300, "\x1b\x1b[B"}});
  EXPECT_EQ(keys, (std::vector<KeyEvent>{KeyEvent::Extended(key::kUp), KeyEvent::Extended(key::kDelete),
                                         KeyEvent::Character(key::kEscape), KeyEvent::Character('x'),
                                         KeyEvent::Character(key::kEscape), KeyEvent::Extended(key::kDown)}));
}

TEST(TerminalInputTest, ALoneEscWaitsItsTimeThenCounts) {
  TerminalInput input(true);
  std::vector<KeyEvent> keys;
  input.Feed(reinterpret_cast<const uint8_t*>("\x1b"), 1, 100, keys);
  EXPECT_TRUE(keys.empty());
  ASSERT_TRUE(input.Deadline().has_value());
  EXPECT_EQ(*input.Deadline(), 100 + KeyDecoder::kEscapeWait_ms);
  input.Tick(100 + KeyDecoder::kEscapeWait_ms, keys);
  EXPECT_EQ(keys, std::vector<KeyEvent>{KeyEvent::Character(key::kEscape)});
}

TEST(TerminalInputTest, WhileAnAnswerIsOwedASplitAnswerIsNoEscKey) {
  // ESC, and the rest of the status report 80 ms later, as a distant link
  // splits it: with an answer owed the Esc waits for the rest.
  TerminalInput owed(true);
  owed.SetAnswersOwed(true);
  EXPECT_TRUE(FeedAll(owed, {{0, "\x1b"}, {80, "[0n"}}).empty());
  EXPECT_EQ(owed.TakeStatusReports(), 1);
  // An Esc key typed then still counts, once the wait for an answer ends,
  // and a letter long after it is a letter, not Alt and the letter.
  TerminalInput typed(true);
  typed.SetAnswersOwed(true);
  std::vector<KeyEvent> keys;
  typed.Feed(reinterpret_cast<const uint8_t*>("\x1b"), 1, 0, keys);
  typed.Tick(TerminalInput::kAnswerWait_ms - 1, keys);
  EXPECT_TRUE(keys.empty());
  typed.Tick(TerminalInput::kAnswerWait_ms, keys);
  typed.Feed(reinterpret_cast<const uint8_t*>("x"), 1, TerminalInput::kAnswerWait_ms + 10, keys);
  EXPECT_EQ(keys, (std::vector<KeyEvent>{KeyEvent::Character(key::kEscape), KeyEvent::Character('x')}));
  // With nothing owed the same split is the Esc key and three letters, as
  // any program takes it.
  TerminalInput idle(true);
  EXPECT_EQ(FeedAll(idle, {{0, "\x1b"}, {80, "[0n"}}),
            (std::vector<KeyEvent>{KeyEvent::Character(key::kEscape), KeyEvent::Character('['),
                                   KeyEvent::Character('0'), KeyEvent::Character('n')}));
}

TEST(TerminalInputTest, KittyGraphicsAnswers) {
  TerminalInput input(true);
  EXPECT_EQ(FeedAll(input, {{0, "a\x1b_Gi=31;OK\x1b\\b"}}),
            (std::vector<KeyEvent>{KeyEvent::Character('a'), KeyEvent::Character('b')}));
  EXPECT_EQ(input.TakeKittyGraphicsAnswer(), true);
  EXPECT_EQ(input.TakeKittyGraphicsAnswer(), std::nullopt);
  FeedAll(input, {{0, "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\"}});
  EXPECT_EQ(input.TakeKittyGraphicsAnswer(), false);
}

TEST(TerminalInputTest, SixelIsAttributeFour) {
  EXPECT_TRUE(DeviceAttributesHaveSixel("63;1;2;4;6;9;15;16;22;28"));
  EXPECT_TRUE(DeviceAttributesHaveSixel("62;4"));
  EXPECT_FALSE(DeviceAttributesHaveSixel("4;1;2"));  // 4 first is a class
  EXPECT_FALSE(DeviceAttributesHaveSixel("64;1;2;14;22"));
  EXPECT_FALSE(DeviceAttributesHaveSixel("1;2"));
}

// ---- Pictures -----------------------------------------------------------

// Two 0xRRGGBB colours no further apart than 3 in any channel, well under
// the 85 between the PC's nearest two.
bool SameColourToTheEye(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int channel_a = static_cast<int>((a >> shift) & 0xFF);
    const int channel_b = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(channel_a - channel_b) > 3) return false;
  }
  return true;
}

TEST(TerminalPictureTest, SymbolsCarryThePictureColours) {
  struct Depth {
    ColourDepth colours;
    uint32_t green, light_green;
  };
  for (const Depth& d : {Depth{ColourDepth::kDirect, 0x00AA00, 0x55FF55}, Depth{ColourDepth::k16, 2, 10}}) {
    TerminalPicture picture(d.colours, true);
    picture.SetGeometry(2, 1, 1, 2);
    // The left cell green, the right light green.
    std::vector<uint8_t> numbers(16 * 8);
    for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = (i % 16) < 8 ? 2 : 10;
    std::vector<SymbolCell> cells;
    picture.RenderSymbols(numbers.data(), 16, 8, {}, cells);
    ASSERT_EQ(cells.size(), 2u);
    auto shown = [](const SymbolCell& cell) { return cell.symbol == U' ' ? cell.background : cell.foreground; };
    if (d.colours == ColourDepth::k16) {
      EXPECT_EQ(shown(cells[0]), d.green);
      EXPECT_EQ(shown(cells[1]), d.light_green);
    } else {
      // libchafa's averaging rounds differently between its versions (1.14
      // gives 0x00A900 for 0x00AA00); what anyone sees is the same colour.
      EXPECT_TRUE(SameColourToTheEye(shown(cells[0]), d.green)) << std::hex << shown(cells[0]);
      EXPECT_TRUE(SameColourToTheEye(shown(cells[1]), d.light_green)) << std::hex << shown(cells[1]);
    }
  }
}

TEST(TerminalPictureTest, WordsAndStarsAreLaidOverTheSymbolsAsCharacters) {
  GraphicsKernel kernel;
  FixedShow show(kernel);
  ASSERT_TRUE(show.DrawFinalFrame(kSystemFontDir));
  const Page& page = kernel.page(kernel.visualpage());
  struct Size {
    int columns, rows;
    bool words;
  };
  for (const Size size : {Size{80, 25, true}, Size{240, 67, false}}) {
    for (const bool utf8 : {true, false}) {
      const auto [layout, cells] = SymbolCellsOf(page, size.columns, size.rows, ColourDepth::k16, utf8);
      std::string all;
      int stars = 0;
      int lone_blocks = 0;
      const char32_t middle = utf8 ? U'\u00B7' : U'*';
      auto blank = [&](int column, int row) {
        return column < 0 || row < 0 || column >= layout.columns || row >= layout.rows ||
               cells[static_cast<size_t>(row) * layout.columns + column].symbol == U' ';
      };
      for (int row = 0; row < layout.rows; ++row) {
        for (int column = 0; column < layout.columns; ++column) {
          const SymbolCell& cell = cells[static_cast<size_t>(row) * layout.columns + column];
          all += cell.symbol < 0x80 ? static_cast<char>(cell.symbol) : '#';
          const bool dot = cell.symbol == U'.' || cell.symbol == U'\'' || cell.symbol == middle;
          // The stars are white, colour 15 of 16.
          if (dot && cell.foreground == 15 && cell.background == 0) ++stars;
          // A block or shade with nothing around it: a star as a block.
          bool alone = cell.symbol >= U'\u2580' && cell.symbol <= U'\u259F';
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) alone &= (dx == 0 && dy == 0) || blank(column + dx, row + dy);
          }
          lone_blocks += alone ? 1 : 0;
        }
        all += '\n';
      }
      const std::string where = std::to_string(size.columns) + "x" + std::to_string(size.rows) + (utf8 ? " UTF-8" : "");
      EXPECT_EQ(all.find("This program by:") != std::string::npos, size.words) << where << "\n" << all;
      EXPECT_EQ(all.find("Hit that key!") != std::string::npos, size.words) << where << "\n" << all;
      EXPECT_GE(stars, 20) << where << "\n" << all;
      // Where cells are narrower than the font, two stars in one cell are
      // more than a speck's share of it, and may be a block.
      if (size.words) {
        EXPECT_EQ(lone_blocks, 0) << where << "\n" << all;
      }
    }
  }
}

TEST(TerminalPictureTest, RedoingOnlyTheChangedCellsGivesEveryCellAsAFreshPicture) {
  // As the display does it: only the rows whose page rows changed scaled
  // again, and only the cells on them looked at; against a picture made
  // whole from a whole scaling of the same page.
  GraphicsKernel kernel;
  FixedShow show(kernel);
  ASSERT_TRUE(show.DrawCameraFrames(kSystemFontDir, 1));
  const PictureLayout layout = LayOutPicture({80, 25, 0, 0}, PictureMode::kSymbols);
  TerminalPageScaler scaler;
  scaler.SetSize(layout.width_px, layout.height_px);
  TerminalPicture kept(ColourDepth::k256, true);
  kept.SetGeometry(layout.columns, layout.rows, 1, 2);
  Page before = kernel.page(kernel.activepage());
  std::vector<uint8_t> numbers, fresh_numbers, rows_changed;
  scaler.ScaleToNumbers(before, numbers);
  std::vector<SymbolCell> cells, fresh_cells;
  kept.RenderSymbols(numbers.data(), layout.width_px, layout.height_px, {}, cells);
  int rows_made_again = 0;
  for (int frame = 0; frame < 12; ++frame) {
    CameraFrame(show.demo);
    const Page& page = kernel.page(kernel.activepage());
    scaler.RescaleChangedRows(page, before, numbers, rows_changed);
    before = page;
    rows_made_again += static_cast<int>(std::count(rows_changed.begin(), rows_changed.end(), 1));
    kept.RenderSymbols(numbers.data(), layout.width_px, layout.height_px, rows_changed, cells);
    scaler.ScaleToNumbers(page, fresh_numbers);
    ASSERT_EQ(numbers, fresh_numbers) << "frame " << frame;
    TerminalPicture fresh(ColourDepth::k256, true);
    fresh.SetGeometry(layout.columns, layout.rows, 1, 2);
    fresh.RenderSymbols(fresh_numbers.data(), layout.width_px, layout.height_px, {}, fresh_cells);
    // A blank's foreground is not seen, and libchafa leaves it to chance.
    int differ = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
      const bool blanks = cells[i].symbol == U' ' && fresh_cells[i].symbol == U' ' &&
                          cells[i].background == fresh_cells[i].background;
      differ += !blanks && !(cells[i] == fresh_cells[i]);
    }
    ASSERT_EQ(differ, 0) << "frame " << frame;
  }
  // Some rows were left as they were, and the scene moved: so did the
  // cells.
  EXPECT_GT(rows_made_again, 0);
  EXPECT_LT(rows_made_again, 12 * layout.height_px);
  std::vector<SymbolCell> last = cells;
  CameraFrame(show.demo);
  scaler.RescaleChangedRows(kernel.page(kernel.activepage()), before, numbers, rows_changed);
  kept.RenderSymbols(numbers.data(), layout.width_px, layout.height_px, rows_changed, cells);
  EXPECT_NE(cells, last);
}

TEST(SeenCellsTest, EveryPixelOfACellIsItsKeyAndClearingForgetsAll) {
  // Cells that differ in one pixel, each in turn, the highest number
  // against 0, in a table so small that its slots wrap around.
  SeenCells seen(70);
  std::vector<uint8_t> picture(8 * 8 * 65, 0);  // 65 cells side by side, 520 pixels wide
  const int stride_px = 8 * 65;
  for (int cell = 1; cell <= 64; ++cell) {
    const int pixel = cell - 1;
    picture[static_cast<size_t>(pixel / 8) * stride_px + cell * 8 + pixel % 8] = 15;
  }
  for (int cell = 0; cell <= 64; ++cell) {
    const SeenCells::Key key = SeenCells::KeyOf(picture.data() + cell * 8, stride_px);
    ASSERT_EQ(seen.Find(key), nullptr) << "cell " << cell;
    seen.Insert(key, SymbolCell{U'x', static_cast<uint32_t>(cell), 0});
  }
  EXPECT_EQ(seen.size(), 65u);
  for (int cell = 0; cell <= 64; ++cell) {
    const SymbolCell* found = seen.Find(SeenCells::KeyOf(picture.data() + cell * 8, stride_px));
    ASSERT_NE(found, nullptr) << "cell " << cell;
    EXPECT_EQ(found->foreground, static_cast<uint32_t>(cell));
  }
  seen.Clear();
  EXPECT_EQ(seen.size(), 0u);
  EXPECT_EQ(seen.Find(SeenCells::KeyOf(picture.data(), stride_px)), nullptr);
}

TEST(TerminalPictureTest, TerminalsKnownByTheirEnvironment) {
  struct Known {
    std::vector<const char*> environment;
    TerminalAbilities abilities;
  };
  // Sextants only where the terminal draws them itself: kitty and foot by
  // name, VTE and Konsole by their own variables whatever TERM says.
  for (const Known& k : {Known{{"TERM=xterm-kitty"}, {PictureMode::kKitty, ColourDepth::kDirect, true}},
                         Known{{"TERM=foot"}, {PictureMode::kSixel, ColourDepth::k256, true}},
                         Known{{"TERM=xterm-256color", "COLORTERM=truecolor"}, {PictureMode::kSymbols, ColourDepth::kDirect}},
                         Known{{"TERM=xterm-256color", "VTE_VERSION=7006"}, {PictureMode::kSymbols, ColourDepth::kDirect, true}},
                         Known{{"TERM=xterm-256color", "KONSOLE_VERSION=230401"}, {PictureMode::kSixel, ColourDepth::kDirect, true}},
                         Known{{"TERM=xterm-256color", "XTERM_VERSION=XTerm(379)"}, {PictureMode::kSymbols, ColourDepth::kDirect}},
                         Known{{"TERM=linux"}, {PictureMode::kSymbols, ColourDepth::k16}}}) {
    std::vector<const char*> environment = k.environment;
    environment.push_back(nullptr);
    EXPECT_EQ(DetectTerminalAbilities(environment.data()), k.abilities) << k.environment[0];
  }
  EXPECT_EQ(PictureModeNamed("sixel"), PictureMode::kSixel);
  EXPECT_EQ(PictureModeNamed("Sixel"), std::nullopt);
}

TEST(TerminalPictureTest, SextantsOnlyWhereTheTerminalDrawsThem) {
  // A camera frame's slanted letters: with sextants allowed libchafa picks
  // some; without, only symbols every terminal font has.
  GraphicsKernel kernel;
  FixedShow show(kernel);
  ASSERT_TRUE(show.DrawCameraFrames(kSystemFontDir, 3));
  const PictureLayout layout = LayOutPicture({80, 25, 0, 0}, PictureMode::kSymbols);
  TerminalPageScaler scaler;
  scaler.SetSize(layout.width_px, layout.height_px);
  std::vector<uint8_t> numbers;
  scaler.ScaleToNumbers(kernel.page(kernel.visualpage()), numbers);
  auto sextants_in = [&](bool allowed) {
    TerminalPicture picture(ColourDepth::kDirect, true, allowed);
    picture.SetGeometry(layout.columns, layout.rows, layout.cell_width_px, layout.cell_height_px);
    std::vector<SymbolCell> cells;
    picture.RenderSymbols(numbers.data(), layout.width_px, layout.height_px, {}, cells);
    int sextants = 0;
    for (const SymbolCell& cell : cells) {
      sextants += cell.symbol >= 0x1FB00 && cell.symbol <= 0x1FB3B;
      // Block elements, or a space; nothing a font may lack.
      if (!allowed) {
        EXPECT_TRUE(cell.symbol == U' ' || (cell.symbol >= 0x2580 && cell.symbol <= 0x259F))
            << static_cast<uint32_t>(cell.symbol);
      }
    }
    return sextants;
  };
  EXPECT_GT(sextants_in(true), 0);
  EXPECT_EQ(sextants_in(false), 0);
}

// ---- The choice of display ----------------------------------------------

struct ChoiceCase {
  const char* name;
  std::optional<DisplayKind> requested;
  DisplaySurroundings around;
  DisplayKind expected;
  friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
};

class ChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTest, Chooses) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(ChooseDisplay(DisplayRequest{c.requested, std::nullopt}, c.around), c.expected);
}

constexpr auto kWindow = DisplayKind::kWindow;
constexpr auto kTerminal = DisplayKind::kTerminal;

INSTANTIATE_TEST_SUITE_P(
    Surroundings, ChoiceTest,
    testing::Values(ChoiceCase{"desktop and terminal", std::nullopt, {true, false, true}, kWindow},
                    ChoiceCase{"console graphics", std::nullopt, {false, true, true}, kWindow},
                    ChoiceCase{"ssh session", std::nullopt, {false, false, true}, kTerminal},
                    // The window is tried and fails with the BGI error.
                    ChoiceCase{"nothing at all", std::nullopt, {false, false, false}, kWindow},
                    ChoiceCase{"terminal forced on a desktop", kTerminal, {true, false, true}, kTerminal},
                    ChoiceCase{"terminal forced without one", kTerminal, {false, false, false}, kTerminal},
                    ChoiceCase{"window forced over ssh", kWindow, {false, false, true}, kWindow}),
    CaseName<ChoiceCase>);

TEST(DisplayOptionTest, Options) {
  EXPECT_EQ(ParseDisplayOption("--window")->kind, kWindow);
  EXPECT_EQ(ParseDisplayOption("--terminal")->kind, kTerminal);
  EXPECT_EQ(ParseDisplayOption("--terminal")->picture, std::nullopt);
  EXPECT_EQ(ParseDisplayOption("--terminal=kitty")->picture, PictureMode::kKitty);
  EXPECT_EQ(ParseDisplayOption("--terminal=symbols")->picture, PictureMode::kSymbols);
  for (const char* bad : {"--terminal=", "--terminal=ascii", "--windows", "-t", "--window=sixel"}) {
    EXPECT_EQ(ParseDisplayOption(bad), std::nullopt) << bad;
  }
}

}  // namespace
