// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "graphics_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "graphics_test_support.h"
#include "palette.h"
#include "program_end.h"

namespace {

uint8_t At(const GraphicsKernel& k, int x, int y) {
  return k.page(k.activepage()).pixels[static_cast<size_t>(y) * kPageWidth_px + x];
}

std::set<std::pair<int, int>> LitSet(const Page& page) {
  std::set<std::pair<int, int>> lit;
  for (int y = 0; y < kPageHeight_px; ++y) {
    for (int x = 0; x < kPageWidth_px; ++x) {
      if (page.pixels[static_cast<size_t>(y) * kPageWidth_px + x]) lit.insert({x, y});
    }
  }
  return lit;
}

std::set<std::pair<int, int>> LitSet(const GraphicsKernel& k, int page) { return LitSet(k.page(page)); }

TEST(GraphicsKernel, StartsAsInitgraphLeavesIt) {
  GraphicsKernel k(nullptr, DotlessFont);
  OpenInMemory(k);
  EXPECT_EQ(k.activepage(), 0);
  EXPECT_EQ(k.visualpage(), 0);
  EXPECT_EQ(k.getcolor(), 15);
  EXPECT_EQ(LitPixels(k.page(0)) + LitPixels(k.page(1)), 0);
}

TEST(GraphicsKernel, InitgraphAgainClearsBothPagesAndTheirInk) {
  GraphicsKernel k(nullptr, DotlessFont);
  OpenInMemory(k);
  for (int page : {0, 1}) {
    k.setactivepage(page);
    k.setcolor(12);
    k.line(0, 5, 639, 5);
  }
  k.setvisualpage(1);
  OpenInMemory(k);
  EXPECT_EQ(k.activepage(), 0);
  EXPECT_EQ(k.visualpage(), 0);
  for (int page : {0, 1}) {
    EXPECT_EQ(LitPixels(k.page(page)), 0) << "page " << page;
    EXPECT_EQ(k.page(page).ink[5], 0u) << "page " << page;
  }
}

TEST(GraphicsKernel, WithoutTheFontItEndsTheProgramAtTheFirstDrawing) {
  std::vector<std::string> looked_in;
  GraphicsKernel k(nullptr, [&](const std::string& path) -> std::optional<ConsoleFont> {
    looked_in.push_back(path);
    return std::nullopt;
  });
  int driver = 0, mode = 0;
  k.initgraph(driver, mode, "/fonts");
  EXPECT_EQ(k.graphresult(), -3);  // grFileNotFound
  // The driver folder first, then the current one.
  EXPECT_EQ(looked_in, (std::vector<std::string>{"/fonts/Uni2-VGA8.psf.gz", "Uni2-VGA8.psf.gz"}));
  EXPECT_EQ(k.FailureReason(),
            "the font file Uni2-VGA8.psf.gz is in neither /fonts nor the current folder"
            " (the package console-setup-linux installs it)");
  try {
    k.line(0, 0, 10, 10);
    FAIL() << "drawing must end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_EQ(end.last_words, "BGI Error: Graphics not initialized (use InitGraph)\n");
  }
}

// The rasteriser on a bare page: no kernel, no font.
TEST(Rasteriser, LinesLightExactlyTheirPixels) {
  struct Case {
    int x1, y1, x2, y2;
    std::set<std::pair<int, int>> pixels;
  };
  const Case cases[] = {
      {2, 3, 5, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {5, 3, 2, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {4, 2, 0, 0, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},  // the same either way
      {3, 0, 0, 6, {{3, 0}, {3, 1}, {2, 2}, {2, 3}, {1, 4}, {1, 5}, {0, 6}}},
      {7, 7, 7, 7, {{7, 7}}},
      {-3, 2, 2, 2, {{0, 2}, {1, 2}, {2, 2}}},  // clipped at the left
      {637, 349, 642, 349, {{637, 349}, {638, 349}, {639, 349}}},
  };
  for (const Case& c : cases) {
    Page page;
    DrawLine(page, c.x1, c.y1, c.x2, c.y2, 12);
    EXPECT_EQ(LitSet(page), c.pixels) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    for (auto [x, y] : c.pixels) EXPECT_EQ(page.pixels[static_cast<size_t>(y) * kPageWidth_px + x], 12);
  }
}

TEST(GraphicsKernel, TextDrawsTheFontsDotsOnly) {
  GraphicsKernel k;
  OpenInMemory(k);
  k.setcolor(9);
  k.outtextxy(100, 50, std::string(1, static_cast<char>(219)));  // the full block
  for (int y = 48; y < 60; ++y) {
    for (int x = 98; x < 110; ++x) {
      const bool inside = x >= 100 && x < 108 && y >= 50 && y < 58;
      EXPECT_EQ(At(k, x, y), inside ? 9 : 0) << x << "," << y;
    }
  }
  k.cleardevice();
  k.outtextxy(0, 0, "  ");
  EXPECT_EQ(LitPixels(k.page(0)), 0);
  // "I" then "I" again 8 pixels on: the same dots, shifted.
  k.outtextxy(-8, 10, "II");
  const auto lit = LitSet(k, 0);
  ASSERT_FALSE(lit.empty());
  for (auto [x, y] : lit) EXPECT_LT(x, 8);
  k.setcolor(0);
  k.outtextxy(0, 10, "I");  // the same dots in colour 0 remove them all
  EXPECT_EQ(LitPixels(k.page(0)), 0);
  // Clipped at every edge without harm.
  k.setcolor(15);
  for (auto [x, y] : {std::pair{-4, -4}, {636, 346}, {-32768, 0}, {32767, 32767}}) {
    k.outtextxy(x, y, "\xDB\xDB");
  }
  EXPECT_EQ(LitPixels(k.page(0)), 12 * 4 + 4 * 4);
}

TEST(GraphicsKernel, KeepsARecordOfItsTextOnThePageItDrewOn) {
  GraphicsKernel k;
  OpenInMemory(k);
  k.setactivepage(1);
  k.setcolor(9);
  k.outtextxy(100, 50, "Hi");
  const PageTexts& texts = k.page(1).texts;
  ASSERT_EQ(texts.count, 1);
  EXPECT_EQ(texts.lines[0].text(), "Hi");
  EXPECT_EQ(texts.lines[0].x, 100);
  EXPECT_EQ(texts.lines[0].y, 50);
  EXPECT_EQ(texts.lines[0].colour, 9);
  EXPECT_EQ(k.page(0).texts.count, 0) << "only the active page";
  // The dots kept are the ones drawn: row 0 of 'H' in the lowest byte.
  for (int row = 0; row < 8; ++row) {
    const auto bits = static_cast<uint8_t>(texts.lines[0].dots[0] >> (8 * row));
    for (int column = 0; column < 8; ++column) {
      EXPECT_EQ((bits & (0x80 >> column)) != 0, At(k, 100 + column, 50 + row) == 9) << column << "," << row;
    }
  }
  // Characters off the page are left out, x moving to the first kept;
  // black text, enlarged text and text wholly off the page are not kept.
  k.outtextxy(-12, 0, "abcd");
  k.setcolor(0);
  k.outtextxy(0, 100, "black");
  k.setcolor(14);
  k.settextstyle(0, 0, 2);
  k.outtextxy(0, 200, "big");
  k.settextstyle(0, 0, 1);
  k.outtextxy(0, 400, "below");
  k.outtextxy(636, 300, "edge");
  ASSERT_EQ(texts.count, 3);
  EXPECT_EQ(texts.lines[1].text(), "bcd");
  EXPECT_EQ(texts.lines[1].x, -4);
  EXPECT_EQ(texts.lines[2].text(), "e");
  // A clear forgets them; the other page keeps its own.
  k.setactivepage(0);
  k.outtextxy(0, 0, "zero");
  k.setactivepage(1);
  k.cleardevice();
  EXPECT_EQ(k.page(1).texts.count, 0);
  EXPECT_EQ(k.page(0).texts.count, 1);
  // Past the most lines a page keeps, text is pixels only.
  for (int i = 0; i < PageTexts::kMost + 2; ++i) k.outtextxy(0, i * 10, "x");
  EXPECT_EQ(k.page(1).texts.count, PageTexts::kMost);
}

TEST(GraphicsKernel, PatternNineFillsWithColourZeroBetweenItsDots) {
  GraphicsKernel k(nullptr, DotlessFont);
  OpenInMemory(k);
  k.setcolor(15);
  k.cleardevice();
  k.setfillstyle(kInterleaveFill, 4);
  // Fill over a page of colour 7, so colour 0 from the pattern shows.
  k.setfillstyle(kSolidFill, 7);
  const PolygonPoint page_square[] = {{0, 0}, {640, 0}, {640, 350}, {0, 350}, {0, 0}};
  k.FillInterior(page_square);
  k.setfillstyle(kInterleaveFill, 4);
  const PolygonPoint square[] = {{10, 20}, {30, 20}, {30, 40}, {10, 40}, {10, 20}};
  k.FillInterior(square);
  for (int y = 15; y < 45; ++y) {
    for (int x = 5; x < 35; ++x) {
      uint8_t want = 7;
      if (x >= 10 && x < 30 && y >= 20 && y < 40) {
        want = (kInterleavePattern[y & 7] & (0x80 >> (x & 7))) ? 4 : 0;
      }
      ASSERT_EQ(At(k, x, y), want) << x << "," << y;
    }
  }
  // fillpoly adds the outline in the current colour over the fill.
  k.fillpoly(square);
  EXPECT_EQ(At(k, 10, 20), 15);
  EXPECT_EQ(At(k, 30, 40), 15);
  EXPECT_EQ(At(k, 20, 40), 15);
}

TEST(GraphicsKernel, ACollapsedPolygonDrawsOnlyItsOutline) {
  GraphicsKernel k(nullptr, DotlessFont);
  OpenInMemory(k);
  k.setfillstyle(kSolidFill, 2);
  k.setcolor(10);
  const PolygonPoint flat[] = {{5, 5}, {20, 20}, {12, 12}, {5, 5}};
  k.fillpoly(flat);
  for (auto [x, y] : LitSet(k, 0)) {
    EXPECT_EQ(x, y);
    EXPECT_EQ(At(k, x, y), 10);
  }
  const PolygonPoint point[] = {{7, 9}, {7, 9}, {7, 9}, {7, 9}};
  k.cleardevice();
  k.fillpoly(point);
  EXPECT_EQ(LitSet(k, 0), (std::set<std::pair<int, int>>{{7, 9}}));
}

// Triangles that share edges cover every pixel of their union exactly
// once: random fans around a centre, each triangle filled on its own page
// copy and counted.
TEST(Rasteriser, TrianglesSharingAnEdgeLeaveNoGapAndNoOverlap) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    const PolygonPoint centre{static_cast<int16_t>(100 + random() % 400),
                              static_cast<int16_t>(50 + random() % 250)};
    std::vector<PolygonPoint> rim;
    // At least four spokes, jittered by less than their spacing, so no
    // triangle spans half a turn and the fan tiles its rim polygon.
    const int spokes = 4 + static_cast<int>(random() % 6);
    for (int i = 0; i < spokes; ++i) {
      const double angle = 2 * 3.14159265358979 * (i + 0.15 * (random() % 3)) / spokes;
      const double radius = 20 + random() % 80;
      rim.push_back({static_cast<int16_t>(centre.x + std::lround(radius * std::cos(angle))),
                     static_cast<int16_t>(centre.y + std::lround(radius * std::sin(angle)))});
    }
    std::vector<int> cover(kPagePixels, 0);
    const FillStyle solid(FillPattern(kSolidFill), 1);
    for (int i = 0; i < spokes; ++i) {
      Page page;
      const PolygonPoint tri[] = {centre, rim[i], rim[(i + 1) % spokes], centre};
      FillPolygon(page, tri, solid);
      for (size_t p = 0; p < kPagePixels; ++p) cover[p] += page.pixels[p];
    }
    Page whole_page;
    std::vector<PolygonPoint> whole(rim);
    whole.push_back(rim.front());
    FillPolygon(whole_page, whole, solid);
    for (size_t p = 0; p < kPagePixels; ++p) {
      // The fan is star-shaped around its centre, so its union is the rim
      // polygon: each pixel inside it once, none outside.
      ASSERT_EQ(cover[p], whole_page.pixels[p]) << "round " << round << " pixel " << p;
    }
  }
}

// Any 16-bit coordinates: nothing lands outside the active page (the
// other page stays black, and the sanitizers watch the rest).
TEST(GraphicsKernel, ExtremeCoordinatesNeverWriteOutsideThePage) {
  std::mt19937 random(99);
  auto coordinate = [&]() -> int16_t {
    switch (random() % 4) {
      case 0: return static_cast<int16_t>(random());
      case 1: return static_cast<int16_t>(random() % 2 ? 32767 : -32768);
      case 2: return static_cast<int16_t>(static_cast<int>(random() % 1400) - 380);
      default: return static_cast<int16_t>(static_cast<int>(random() % 40) - 20);
    }
  };
  for (int active = 0; active < 2; ++active) {
    // Every dot of every character lit, so text is clipped at each edge.
    GraphicsKernel k(nullptr, SolidFont);
    OpenInMemory(k);
    k.setactivepage(active);
    k.setfillstyle(kInterleaveFill, 5);
    for (int i = 0; i < 300; ++i) {
      k.setcolor(1 + static_cast<int>(random() % 15));
      const PolygonPoint first{coordinate(), coordinate()};
      const PolygonPoint tri[] = {first, {coordinate(), coordinate()}, {coordinate(), coordinate()}, first};
      k.fillpoly(tri);
      k.putpixel(coordinate(), coordinate(), 15);
      k.line(coordinate(), coordinate(), coordinate(), coordinate());
      k.outtextxy(coordinate(), coordinate(), "Hit");
      EXPECT_EQ(k.getpixel(coordinate(), -1), 0);
    }
    EXPECT_GT(LitPixels(k.page(active)), 0);
    EXPECT_EQ(LitPixels(k.page(1 - active)), 0) << "active page " << active;
    // Every lit pixel lies in a chunk the page marks as inked, which is
    // all that clearing the page and showing it look at.
    const Page& page = k.page(active);
    for (size_t p = 0; p < kPagePixels; ++p) {
      const size_t x = p % kPageWidth_px, y = p / kPageWidth_px;
      ASSERT_TRUE(page.pixels[p] == 0 || (page.ink[y] >> (x / kInkChunk_px) & 1)) << "pixel " << x << "," << y;
    }
    k.cleardevice();
    EXPECT_EQ(LitPixels(page), 0);
    EXPECT_TRUE(std::all_of(page.ink.begin(), page.ink.end(), [](uint32_t ink) { return ink == 0; }));
  }
}

TEST(GraphicsKernel, InkMarksOnlyTheChunksDrawnOn) {
  GraphicsKernel k(nullptr, DotlessFont);
  OpenInMemory(k);
  EXPECT_EQ(k.page(0).ink[10], 0u) << "a new page is black and marked so";
  k.putpixel(33, 10, 4);   // chunk 1
  k.putpixel(639, 10, 4);  // the last chunk
  k.line(60, 20, 70, 21);  // chunks 1 and 2, two rows
  EXPECT_EQ(k.page(0).ink[10], (1u << 1) | (1u << (kInkChunksPerRow - 1)));
  EXPECT_EQ(k.page(0).ink[20], 0b110u);
  EXPECT_EQ(k.page(0).ink[21], 0b110u);
  EXPECT_EQ(k.page(0).ink[22], 0u);
  EXPECT_EQ(k.page(1).ink[10], 0u);
  // A page not drawn by the kernel may hold anything anywhere.
  EXPECT_EQ(Page().ink[0], kWholeRowInk);
}

TEST(GraphicsKernel, PagesAreDrawnAndReadSeparately) {
  GraphicsKernel k(nullptr, DotlessFont);
  OpenInMemory(k);
  k.setactivepage(1);
  k.putpixel(3, 4, 13);
  EXPECT_EQ(k.getpixel(3, 4), 13);
  k.setactivepage(0);
  EXPECT_EQ(k.getpixel(3, 4), 0);
  k.putpixel(3, 4, 2);
  k.setactivepage(1);
  k.cleardevice();
  EXPECT_EQ(LitPixels(k.page(1)), 0);
  EXPECT_EQ(LitPixels(k.page(0)), 1);
}

TEST(Palette, EveryWayLooksEachIndexUpInAnyByteOrder) {
  std::vector<uint8_t> indices(kPagePixels + 37);
  std::mt19937 random(3);
  for (auto& i : indices) i = static_cast<uint8_t>(random());
  // The default palette, and one with four different bytes in every
  // entry, as a surface of another byte order has.
  Palette32 scrambled{};
  for (size_t i = 0; i < 16; ++i) scrambled[i] = static_cast<uint32_t>(0x01020304u * (i + 1) ^ (i << 28));
  for (const Palette32& palette : {kDefaultPalette, scrambled}) {
    std::vector<uint32_t> expected(indices.size());
    for (size_t i = 0; i < indices.size(); ++i) expected[i] = palette[indices[i] % 16];
    for (ConversionWay way :
         {ConversionWay::kFastest, ConversionWay::kAvx2, ConversionWay::kSsse3, ConversionWay::kPlain}) {
      const PaletteLookup lookup(palette, way);
      // Every length up to a few vectors, and from an odd start, so the
      // tails and unaligned loads are met.
      for (size_t start : {size_t{0}, size_t{3}}) {
        for (size_t count : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{31}, size_t{33}, size_t{95},
                             indices.size() - start}) {
          std::vector<uint32_t> out(count + 1, 0xDEADBEEF);
          lookup.Convert(indices.data() + start, count, out.data());
          ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<ptrdiff_t>(count),
                                 expected.begin() + static_cast<ptrdiff_t>(start)))
              << "way " << static_cast<int>(way) << ", count " << count << " from " << start;
          EXPECT_EQ(out[count], 0xDEADBEEF) << "written past the end";
        }
      }
    }
  }
}

TEST(ConsoleFont, ReadsTheDebianFontThroughItsUnicodeTable) {
  auto font = ConsoleFont::Load(std::string(kSystemFontDir) + "/" + kFontFileName);
  ASSERT_TRUE(font);
  for (uint8_t row : font->ForByte(219)) EXPECT_EQ(row, 0xFF);
  for (uint8_t row : font->ForByte(' ')) EXPECT_EQ(row, 0x00);
  for (uint8_t row : font->ForByte(0)) EXPECT_EQ(row, 0x00);
  // Different letters have different dots; the check mark has some.
  EXPECT_NE(font->ForByte('A'), font->ForByte('B'));
  int dots = 0;
  for (uint8_t row : font->ForByte(251)) dots += __builtin_popcount(row);
  EXPECT_GT(dots, 3);
  EXPECT_FALSE(ConsoleFont::FromBytes("not a font"));
  EXPECT_FALSE(ConsoleFont::FromBytes(std::string("\x36\x04\x02\x10", 4)));  // 8 x 16
}

// Two glyphs, a checkerboard and a bar, with tables that give the
// checkerboard to U+2592 (byte 177) and the bar to 'A', plus a sequence
// entry for 'B' that names no single character.
std::string LittleEndian(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}
const std::string kTwoGlyphs = std::string("\xAA\x55\xAA\x55\xAA\x55\xAA\x55") + std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8);

std::string Psf1Font() {
  std::string font("\x36\x04\x02\x08", 4);  // 256 glyphs, with a table
  font += kTwoGlyphs + std::string(254 * 8, '\0');
  font += LittleEndian(0x2592, 2) + LittleEndian(0xFFFF, 2);
  font += LittleEndian('A', 2) + LittleEndian(0xFFFE, 2) + LittleEndian('B', 2) + LittleEndian('C', 2) +
          LittleEndian(0xFFFF, 2);
  return font;
}

std::string Psf2Font() {
  std::string font("\x72\xB5\x4A\x86", 4);
  for (uint32_t field : {0u, 32u, 1u, 2u, 8u, 8u, 8u}) font += LittleEndian(field, 4);
  font += kTwoGlyphs;
  font += "\xE2\x96\x92\xFF";  // U+2592 in UTF-8
  font += "A\xFE" "BC\xFF";
  return font;
}

TEST(ConsoleFont, ReadsBothFormatsThroughTheirTables) {
  const std::pair<const char*, std::string> fonts[] = {{"PSF1", Psf1Font()}, {"PSF2", Psf2Font()}};
  for (const auto& [name, bytes] : fonts) {
    auto font = ConsoleFont::FromBytes(bytes);
    ASSERT_TRUE(font) << name;
    EXPECT_EQ(font->ForByte(177), (ConsoleFont::Glyph{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55})) << name;
    EXPECT_EQ(font->ForByte('A'), (ConsoleFont::Glyph{0, 0, 0xFF, 0xFF, 0, 0, 0, 0})) << name;
    EXPECT_EQ(font->ForByte('B'), ConsoleFont::Glyph{}) << name;  // only in a sequence
    EXPECT_EQ(font->ForByte(0), ConsoleFont::Glyph{}) << name;    // in no table entry
    // Cut short inside the glyphs: no font.
    EXPECT_FALSE(ConsoleFont::FromBytes(bytes.substr(0, bytes.find('\xFF') - 1))) << name;
  }
  std::string tall = Psf2Font();
  tall.replace(24, 4, LittleEndian(16, 4));  // 16 rows high
  EXPECT_FALSE(ConsoleFont::FromBytes(tall));
  // A table entry in an overlong form ("A" in two bytes) names nothing,
  // and the broken bytes do not swallow the entry's end.
  std::string overlong = Psf2Font();
  overlong.replace(overlong.find("A\xFE"), 1, "\xC1\x81");
  auto font = ConsoleFont::FromBytes(overlong);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->ForByte('A'), ConsoleFont::Glyph{});
  EXPECT_EQ(font->ForByte(177), (ConsoleFont::Glyph{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}));
}

}  // namespace
