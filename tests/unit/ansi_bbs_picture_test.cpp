// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The picture a BBS caller is sent: how a page becomes cells, and that the
// bytes, read the way CTerm reads them, show every cell of every frame,
// use only the sequences a door may, and stay small.
#include "ansi_bbs_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ansi_bbs_decoder.h"
#include "case_name.h"
#include "fixed_show.h"
#include "graphics_test_support.h"

namespace {

using bbs_picture::Cell;
using bbs_picture::kColumns;

// A page that is black but for what a case draws; its ink marks cover it all.
std::unique_ptr<Page> BlackPage() { return std::make_unique<Page>(); }

void Fill(Page& page, int left, int top, int width, int height, uint8_t colour) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) page.pixels[static_cast<size_t>(y) * kPageWidth_px + x] = colour;
  }
}

// The interleave the letters are filled with: every other pixel.
void FillHalfTheDots(Page& page, int left, int top, int width, int height, uint8_t colour) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left + (y & 1); x < left + width; x += 2) page.pixels[static_cast<size_t>(y) * kPageWidth_px + x] = colour;
  }
}

// Cell (0, 0) of an 80 x 25 picture is pixels 0-7 across, 0-13 down: rows
// 0-6 its upper half, 7-13 its lower one.
struct CellCase {
  const char* name;
  void (*draw)(Page&);
  Cell expected;
  friend void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }
};

const CellCase kCellCases[] = {
    {"nothing", [](Page&) {}, {' ', 7, 0}},
    {"one colour all over", [](Page& p) { Fill(p, 0, 0, 8, 14, 12); }, {219, 12, 0}},
    {"bright upper half on a dark lower one", [](Page& p) { Fill(p, 0, 0, 8, 7, 10), Fill(p, 0, 7, 8, 7, 2); },
     {223, 10, 2}},
    {"bright lower half under black", [](Page& p) { Fill(p, 0, 7, 8, 7, 13); }, {220, 13, 0}},
    {"dark upper half over a bright lower one", [](Page& p) { Fill(p, 0, 0, 8, 7, 4), Fill(p, 0, 7, 8, 7, 12); },
     {220, 12, 4}},
    {"two bright halves: the full cell in the higher number",
     [](Page& p) { Fill(p, 0, 0, 8, 7, 10), Fill(p, 0, 7, 8, 7, 12); }, {219, 12, 0}},
    {"a half with one stray dot still counts as flat",
     [](Page& p) { Fill(p, 0, 0, 8, 7, 9), p.pixels[3] = 0; }, {223, 9, 0}},
    {"a single star in the middle: the middle dot", [](Page& p) { p.pixels[kPageWidth_px * 5 + 2] = 15; },
     {250, 15, 0}},
    {"a star high in the cell", [](Page& p) { p.pixels[kPageWidth_px * 1 + 6] = 14; }, {'\'', 14, 0}},
    {"two stars low in the cell", [](Page& p) { p.pixels[kPageWidth_px * 12 + 1] = 9, p.pixels[kPageWidth_px * 11 + 5] = 9; },
     {'.', 9, 0}},
    {"a line across the cell's middle", [](Page& p) { Fill(p, 0, 7, 8, 1, 11); }, {196, 11, 0}},
    {"a line down the cell's middle", [](Page& p) { Fill(p, 3, 0, 2, 14, 11); }, {179, 11, 0}},
    {"the left half", [](Page& p) { Fill(p, 0, 0, 4, 14, 6); }, {221, 6, 0}},
    {"the interleaved fill: the medium shade in its phase, black on the colour",
     [](Page& p) { FillHalfTheDots(p, 0, 0, 8, 14, 2); }, {177, 0, 2}},
    {"the interleaved fill in the medium shade's own phase",
     [](Page& p) { FillHalfTheDots(p, 1, 0, 7, 14, 2); }, {177, 2, 0}},
    {"three quarters covered: the full block", [](Page& p) { Fill(p, 0, 0, 6, 14, 5); }, {219, 5, 0}},
    {"a mixture: the shape in the commonest colour",
     [](Page& p) { Fill(p, 0, 0, 3, 14, 10), Fill(p, 3, 0, 1, 14, 12); }, {221, 10, 0}},
};

class CellOfPage : public testing::TestWithParam<CellCase> {};

TEST_P(CellOfPage, IsTheGlyphAndColoursExpected) {
  auto page = BlackPage();
  GetParam().draw(*page);
  std::vector<Cell> cells;
  bbs_picture::PageToCells(*page, 25, cells);
  ASSERT_EQ(cells.size(), 80u * 25u);
  EXPECT_TRUE(bbs_picture::LookAlike(cells[0], GetParam().expected))
      << "glyph " << int(cells[0].glyph) << " fg " << int(cells[0].foreground) << " bg " << int(cells[0].background);
  // The next cell, untouched, stays blank.
  EXPECT_TRUE(bbs_picture::LookAlike(cells[1], Cell{}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CellOfPage, testing::ValuesIn(kCellCases), CaseName<CellCase>);

TEST(PictureCells, BandsFollowTheRowsAndTheLastCellStaysBlank) {
  auto page = BlackPage();
  Fill(*page, 0, 0, kPageWidth_px, kPageHeight_px, 14);
  std::vector<Cell> cells;
  for (int rows : {25, 24, 43}) {
    bbs_picture::PageToCells(*page, rows, cells);
    ASSERT_EQ(cells.size(), static_cast<size_t>(kColumns) * rows);
    EXPECT_EQ(cells.front(), (Cell{219, 14, 0})) << rows;
    EXPECT_EQ(cells[cells.size() - 2], (Cell{219, 14, 0})) << rows;
    EXPECT_TRUE(bbs_picture::LookAlike(cells.back(), Cell{})) << rows << " rows: writing there would scroll";
  }
  // Bands of 14 rows on 25 rows, 14 or 15 on 24 (row r starts at pixel
  // row r * 350 / rows): pixel row 28 starts cell row 2 on 25 rows and
  // ends cell row 1 on 24.
  page = BlackPage();
  Fill(*page, 0, 28, 1, 1, 12);
  bbs_picture::PageToCells(*page, 25, cells);
  EXPECT_EQ(cells[kColumns * 1].glyph, ' ');
  EXPECT_NE(cells[kColumns * 2].glyph, ' ');
  EXPECT_EQ(cells[kColumns * 2].foreground, 12);
  bbs_picture::PageToCells(*page, 24, cells);
  EXPECT_NE(cells[kColumns * 1].glyph, ' ');
  EXPECT_EQ(cells[kColumns * 1].foreground, 12);
  EXPECT_EQ(cells[kColumns * 2].glyph, ' ');
}

TEST(PictureCells, WhatTheInkMarksLeaveOutIsBlack) {
  // A page kept for later holds stale bytes outside its ink marks: they
  // must not show, neither in a cell of their own nor beside ink.
  auto page = BlackPage();
  Fill(*page, 0, 0, 8, 14, 12);
  Fill(*page, 32, 0, 8, 14, 10);
  page->ink.fill(0);
  for (int y = 0; y < 7; ++y) page->ink[y] = InkOfColumns(0, 7);
  std::vector<Cell> cells;
  bbs_picture::PageToCells(*page, 25, cells);
  EXPECT_EQ(cells[0], (Cell{223, 12, 0})) << "only the rows the marks name";
  EXPECT_EQ(cells[4].glyph, ' ') << "a chunk without marks";
}

// Every cell the decoder shows looks like the cell the page makes.
void ExpectShows(const AnsiBbsDecoder& screen, const std::vector<Cell>& cells, int rows, const std::string& when) {
  int wrong = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const Cell& want = cells[static_cast<size_t>(row) * kColumns + column];
      const Cell& got = screen.cell(column, row);
      if (bbs_picture::LookAlike(want, got)) continue;
      if (++wrong <= 5) {
        ADD_FAILURE() << when << ": cell " << column << "," << row << " shows " << int(got.glyph) << "/"
                      << int(got.foreground) << "/" << int(got.background) << ", wanted " << int(want.glyph) << "/"
                      << int(want.foreground) << "/" << int(want.background);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << when;
  EXPECT_TRUE(screen.faults().empty()) << when << ": " << screen.faults().front();
}

// The show's own frames: the camera phase with its spin, shake and star
// field, then the settling, then the final frame.
class ShowFrames {
 public:
  ShowFrames() : show_(kernel_) {}
  bool Start() { return show_.DrawCameraFrames(kSystemFontDir, 0); }
  // The next frame's page as it is shown; false once the show is over.
  const Page* Next() {
    Demo& demo = show_.demo;
    if (camera_ < kFixedCameraFrames) {
      ++camera_;
      CameraFrame(demo);
    } else if (!settled_) {
      settled_ = SettleFrame(demo);
    } else if (!final_) {
      final_ = true;
      FinalFrame(demo);
      return &kernel_.page(kernel_.visualpage());
    } else {
      return nullptr;
    }
    // A frame is drawn on the active page, shown at the next flip.
    return &kernel_.page(kernel_.activepage());
  }

 private:
  GraphicsKernel kernel_;
  FixedShow show_;
  int camera_ = 0;
  bool settled_ = false;
  bool final_ = false;
};

TEST(PictureEncoder, EveryFrameOfTheShowArrivesWholeInFewBytes) {
  for (int rows : {25, 24}) {
    ShowFrames frames;
    ASSERT_TRUE(frames.Start());
    bbs_picture::PictureEncoder encoder(rows);
    AnsiBbsDecoder screen(rows);
    std::vector<Cell> cells;
    size_t largest = 0;
    size_t total = 0;
    int count = 0;
    std::string out;
    while (const Page* page = frames.Next()) {
      out.clear();
      encoder.Encode(*page, out);
      screen.Feed(out);
      bbs_picture::PageToCells(*page, rows, cells);
      ExpectShows(screen, cells, rows, std::to_string(rows) + " rows, frame " + std::to_string(count));
      for (char byte : out) ASSERT_NE(byte, '\n') << "no line feeds: they scroll";
      largest = std::max(largest, out.size());
      total += out.size();
      ++count;
    }
    EXPECT_GT(count, kFixedCameraFrames);
    // Every frame within 2 KB, the first (the screen cleared and all of
    // it drawn) included; after it a frame sends its changes alone.
    EXPECT_LE(largest, 2048u) << rows << " rows";
    RecordProperty("largest_frame_bytes_" + std::to_string(rows), static_cast<int>(largest));
    RecordProperty("mean_frame_bytes_" + std::to_string(rows), static_cast<int>(total / count));
  }
}

// The rows of a decoded screen as text, and what its marks and lone
// blocks are.
struct ScreenText {
  std::vector<std::string> rows;
  int star_marks = 0;
  std::vector<std::string> lone_blocks;
};

bool IsBlockOrShade(uint8_t glyph) {
  return glyph == bbs_picture::kFullBlock || glyph == bbs_picture::kUpperHalf || glyph == bbs_picture::kLowerHalf ||
         glyph == bbs_picture::kLeftHalf || glyph == bbs_picture::kRightHalf || (glyph >= 176 && glyph <= 178);
}

ScreenText ReadScreen(const AnsiBbsDecoder& screen, int rows) {
  ScreenText text;
  auto blank = [&](int column, int row) {
    return column < 0 || row < 0 || column >= kColumns || row >= rows || screen.cell(column, row).glyph == ' ';
  };
  for (int row = 0; row < rows; ++row) {
    std::string line;
    for (int column = 0; column < kColumns; ++column) {
      const Cell& cell = screen.cell(column, row);
      line += static_cast<char>(cell.glyph);
      const bool dot = cell.glyph == '.' || cell.glyph == '\'' || cell.glyph == bbs_picture::kMiddleDot;
      if (dot && cell.foreground == 15) ++text.star_marks;
      bool alone = true;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) alone &= (dx == 0 && dy == 0) || blank(column + dx, row + dy);
      }
      if (alone && IsBlockOrShade(cell.glyph)) text.lone_blocks.push_back(std::to_string(column) + "," + std::to_string(row));
    }
    text.rows.push_back(line);
  }
  return text;
}

bool HasLine(const std::vector<std::string>& rows, const std::string& words) {
  return std::any_of(rows.begin(), rows.end(), [&](const std::string& row) { return row.find(words) != std::string::npos; });
}

TEST(PictureEncoder, TheFinalFrameHoldsItsWordsAsTextAndItsStarsAsDots) {
  GraphicsKernel kernel;
  FixedShow show(kernel);
  ASSERT_TRUE(show.DrawFinalFrame(kSystemFontDir));
  const Page& page = kernel.page(kernel.visualpage());
  for (int rows : {25, 24}) {
    bbs_picture::PictureEncoder encoder(rows);
    std::string out;
    encoder.Encode(page, out);
    AnsiBbsDecoder screen(rows);
    screen.Feed(out);
    const ScreenText text = ReadScreen(screen, rows);
    std::string all;
    for (const std::string& row : text.rows) all += row + "\n";
    EXPECT_TRUE(HasLine(text.rows, "This program by:")) << rows << " rows:\n" << all;
    EXPECT_TRUE(HasLine(text.rows, "Hit that key!")) << rows << " rows:\n" << all;
    EXPECT_GE(text.star_marks, 20) << rows << " rows:\n" << all;
    EXPECT_TRUE(text.lone_blocks.empty()) << rows << " rows: a lone block or shade at " << text.lone_blocks.front();
    EXPECT_TRUE(screen.faults().empty());
  }
  // An ASCII caller reads the same words.
  bbs_picture::PictureEncoder encoder(25);
  std::string ascii;
  encoder.EncodeAscii(page, ascii);
  EXPECT_NE(ascii.find("This program by:"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("Hit that key!"), std::string::npos) << ascii;
}

TEST(PictureCells, TextShowsWhereItStillShowsOnThePage) {
  GraphicsKernel kernel;
  OpenInMemory(kernel);
  kernel.setcolor(9);
  // Off the grid by 2 pixels: written from the nearest cell, column 2.
  kernel.outtextxy(18, 14 * 3 + 2, "Top");
  kernel.setcolor(12);
  kernel.outtextxy(0, 14 * 6, "Bar");
  // A bar of another colour over the 'a' of "Bar".
  kernel.setfillstyle(1, 2);
  const PolygonPoint bar[] = {{8, 14 * 6}, {15, 14 * 6}, {15, 14 * 6 + 7}, {8, 14 * 6 + 7}};
  kernel.fillpoly(bar);
  // Three rows of its dots above row 8's band: that row gets no fragments
  // of them, but keeps what else is drawn there (the upper half of one
  // cell, drawn first).
  kernel.setcolor(3);
  kernel.setfillstyle(1, 3);
  const PolygonPoint half[] = {{56, 14 * 7}, {63, 14 * 7}, {63, 14 * 7 + 6}, {56, 14 * 7 + 6}};
  kernel.fillpoly(half);
  kernel.setcolor(14);
  kernel.outtextxy(40, 14 * 8 - 3, "HHH");
  std::vector<Cell> cells;
  bbs_picture::PageToCells(kernel.page(0), 25, cells);
  auto at = [&](int column, int row) { return cells[static_cast<size_t>(row) * kColumns + column]; };
  for (int column = 5; column < 8; ++column) {
    EXPECT_EQ(at(column, 8), (Cell{'H', 14, 0})) << column;
  }
  EXPECT_EQ(at(5, 7).glyph, ' ');
  EXPECT_EQ(at(6, 7).glyph, ' ');
  EXPECT_EQ(at(7, 7), (Cell{bbs_picture::kUpperHalf, 3, 0}));
  EXPECT_EQ(at(2, 3), (Cell{'T', 9, 0}));
  EXPECT_EQ(at(3, 3), (Cell{'o', 9, 0}));
  EXPECT_EQ(at(4, 3), (Cell{'p', 9, 0}));
  EXPECT_EQ(at(0, 6), (Cell{'B', 12, 0}));
  EXPECT_NE(at(1, 6).glyph, 'a') << "drawn over: the picture shows";
  EXPECT_EQ(at(2, 6), (Cell{'r', 12, 0}));
}

TEST(PictureEncoder, SendsOnlyWhatChanged) {
  auto page = BlackPage();
  Fill(*page, 80, 28, 160, 56, 10);
  bbs_picture::PictureEncoder encoder;
  AnsiBbsDecoder screen;
  std::string out;
  encoder.Encode(*page, out);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u) << "the first frame starts from a clear screen";
  screen.Feed(out);
  out.clear();
  encoder.Encode(*page, out);
  EXPECT_EQ(out, "") << "an unchanged frame sends nothing";
  // One cell changes: the cursor goes there and the one glyph is written.
  Fill(*page, 640 - 8, 0, 8, 14, 10);
  encoder.Encode(*page, out);
  screen.Feed(out);
  EXPECT_EQ(out, "\x1b[1;80H\xdb");
  std::vector<Cell> cells;
  bbs_picture::PageToCells(*page, 25, cells);
  ExpectShows(screen, cells, 25, "after one cell");
}

TEST(PictureEncoder, ColoursGoOutInSgrsOwnNumbers) {
  // The PC's blue (1) is SGR's 4, its light red (12) SGR's red (1) made
  // bright; a dark background after a bright one needs no reset, a dark
  // foreground after a bright one does.
  auto page = BlackPage();
  Fill(*page, 0, 0, 8, 14, 1);
  Fill(*page, 8, 0, 8, 14, 12);
  Fill(*page, 16, 0, 8, 7, 12), Fill(*page, 16, 7, 8, 7, 6);
  Fill(*page, 24, 0, 8, 14, 3);
  bbs_picture::PictureEncoder encoder;
  std::string out;
  encoder.Encode(*page, out);
  EXPECT_EQ(out, "\x1b[0m\x1b[2J\x1b[1H\x1b[34m\xdb\x1b[1;31m\xdb\x1b[43m\xdf\x1b[0;36m\xdb");
}

TEST(PictureEncoder, AfterOtherOutputPlacesCursorAndPenAnew) {
  auto page = BlackPage();
  Fill(*page, 0, 0, 64, 14, 12);
  bbs_picture::PictureEncoder encoder;
  AnsiBbsDecoder screen;
  std::string out;
  encoder.Encode(*page, out);
  screen.Feed(out);
  Fill(*page, 64, 0, 8, 14, 12);
  Fill(*page, 0, 14, 8, 14, 3);
  // Something else wrote meanwhile, moving the cursor and changing colours.
  screen.Scramble();
  encoder.ForgetCursorAndPen();
  out.clear();
  encoder.Encode(*page, out);
  screen.Feed(out);
  std::vector<Cell> cells;
  bbs_picture::PageToCells(*page, 25, cells);
  ExpectShows(screen, cells, 25, "after a scrambled cursor and pen");
  // A new screen (the caller's was cleared) is drawn whole again.
  AnsiBbsDecoder fresh;
  encoder.Invalidate();
  out.clear();
  encoder.Encode(*page, out);
  fresh.Feed(out);
  ExpectShows(fresh, cells, 25, "after invalidating");
}

TEST(PictureEncoder, AsciiCallersGetPlainLinesThatNeverWrap) {
  auto page = BlackPage();
  Fill(*page, 0, 0, kPageWidth_px, 7, 10);       // row 0: upper halves
  Fill(*page, 0, 14 + 7, 16, 7, 4);              // row 1: two lower halves
  FillHalfTheDots(*page, 0, 28, 8, 14, 12);      // row 2: a medium shade
  Fill(*page, 0, kPageHeight_px - 14, kPageWidth_px, 14, 2);  // the last row full
  bbs_picture::PictureEncoder encoder;
  std::string out;
  encoder.EncodeAscii(*page, out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], '\f');
  std::vector<std::string> lines{""};
  for (size_t i = 1; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    ASSERT_TRUE((byte >= 32 && byte < 127) || byte == '\r' || byte == '\n') << "byte " << int(byte);
    if (byte == '\n') lines.emplace_back();
    if (byte >= 32) lines.back() += static_cast<char>(byte);
  }
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], std::string(79, '"'));
  EXPECT_EQ(lines[1], "__");
  EXPECT_EQ(lines[2], ":");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[24], std::string(79, '#'));
  EXPECT_EQ(out.find("\r\n", out.size() - 2), std::string::npos) << "no line end after the last row";
  // Without the last row the lines stop at the last one drawn.
  Fill(*page, 0, kPageHeight_px - 14, kPageWidth_px, 14, 0);
  out.clear();
  encoder.EncodeAscii(*page, out);
  EXPECT_EQ(out, "\f" + std::string(79, '"') + "\r\n__\r\n:");
}

}  // namespace
