// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The page shown at any size: the 4:3 rectangle, and the two ways of
// scaling into it.
#include "page_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "demo.h"
#include "fixed_show.h"
#include "graphics_kernel.h"
#include "row_changes.h"

namespace {

TEST(PageScaler, TheShownRectangleIsTheLargest4By3ThatFitsCentred) {
  struct Case {
    int width, height;
    ShownRect rect;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},       {1920, 1440, {0, 0, 1920, 1440}},
      {3840, 2160, {480, 0, 2880, 2160}}, {1280, 1024, {0, 32, 1280, 960}},
      {641, 480, {0, 0, 640, 480}},       {100, 1000, {0, 462, 100, 75}},
      {1, 1, {0, 0, 1, 1}},               {0, 480, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitFourByThree(c.width, c.height), c.rect) << c.width << "x" << c.height;
}

// Each source line's total weight in the target: its own lines plus its
// share of the blended ones.
std::vector<double> WeightOfEachSource(const std::vector<ScaleTap>& taps, int source_count) {
  std::vector<double> weight(static_cast<size_t>(source_count), 0.0);
  for (const ScaleTap& tap : taps) {
    weight[tap.first] += 1.0 - tap.weight_of_next / static_cast<double>(kBlendWhole);
    if (tap.weight_of_next != 0) weight[tap.first + 1u] += tap.weight_of_next / static_cast<double>(kBlendWhole);
  }
  return weight;
}

TEST(PageScaler, SharpGivesEverySourceRowItsShareNearestDoesNot) {
  for (int target : {480, 1440, 2160, 700, 351}) {
    const auto sharp = WeightOfEachSource(ScaleTaps(ScaleMode::kSharp, kPageHeight_px, target), kPageHeight_px);
    const auto [low, high] = std::minmax_element(sharp.begin(), sharp.end());
    EXPECT_LE(*high / *low, 1.1) << target << " rows";
    // One blended row at most between two source rows, and the whole
    // rows of each source are as many as any other's, give or take one.
    const auto taps = ScaleTaps(ScaleMode::kSharp, kPageHeight_px, target);
    std::vector<int> whole(kPageHeight_px, 0), blended(kPageHeight_px, 0);
    for (const ScaleTap& tap : taps) (tap.weight_of_next ? blended : whole)[tap.first]++;
    EXPECT_LE(*std::max_element(blended.begin(), blended.end()), 1) << target;
    const auto [fewest, most] = std::minmax_element(whole.begin(), whole.end());
    EXPECT_LE(*most - *fewest, 1) << target;
  }
  const auto nearest = WeightOfEachSource(ScaleTaps(ScaleMode::kNearest, kPageHeight_px, 480), kPageHeight_px);
  EXPECT_EQ(*std::max_element(nearest.begin(), nearest.end()), 2.0);
  EXPECT_EQ(*std::min_element(nearest.begin(), nearest.end()), 1.0);
  // Shrinking, both take the nearest line.
  EXPECT_EQ(ScaleTaps(ScaleMode::kSharp, 350, 200)[199].first, 348);
  EXPECT_EQ(ScaleTaps(ScaleMode::kSharp, 350, 200)[199].weight_of_next, 0);
}

// A page of alternating one-pixel rows, white on black.
Page AlternatingRows() {
  Page page;
  for (int y = 1; y < kPageHeight_px; y += 2) {
    std::fill_n(page.pixels.begin() + static_cast<ptrdiff_t>(y) * kPageWidth_px, kPageWidth_px, 15);
  }
  return page;
}

std::vector<uint32_t> Drawn(ScaleMode mode, int width, int height, const Page& page, size_t pad_px = 3) {
  // A pitch wider than the row, as a surface's may be; the padding must
  // stay untouched.
  const size_t pitch_px = static_cast<size_t>(width) + pad_px;
  std::vector<uint32_t> target(pitch_px * static_cast<size_t>(height), 0x12345678);
  PageScaler scaler(mode, width, height);
  scaler.Draw(page, kDefaultPalette, reinterpret_cast<uint8_t*>(target.data()), pitch_px * sizeof(uint32_t));
  for (int y = 0; y < height; ++y) {
    for (size_t x = static_cast<size_t>(width); x < pitch_px; ++x) {
      EXPECT_EQ(target[static_cast<size_t>(y) * pitch_px + x], 0x12345678u);
    }
  }
  return target;
}

// Every pixel of the target is its taps' blend: across within each of its
// source rows, then down between them. A page of random colours, so that
// every way of drawing a run meets every kind of neighbour.
TEST(PageScaler, DrawsTheTapsItPlanned) {
  Page page;
  std::mt19937 random(5);
  for (auto& p : page.pixels) p = static_cast<uint8_t>(random() % 16);
  for (ScaleMode mode : {ScaleMode::kSharp, ScaleMode::kNearest}) {
    for (auto [width, height] : {std::pair{640, 480}, {640, 350}, {640, 700}, {1920, 1440}, {800, 600}, {1283, 962}}) {
      const auto target = Drawn(mode, width, height, page);
      const auto rows = ScaleTaps(mode, kPageHeight_px, height);
      const auto columns = ScaleTaps(mode, kPageWidth_px, width);
      auto across = [&](int row, int x) {
        const ScaleTap& tap = columns[static_cast<size_t>(x)];
        const uint8_t* source = page.pixels.data() + static_cast<size_t>(row) * kPageWidth_px;
        const uint32_t left = kDefaultPalette[source[tap.first]];
        return tap.weight_of_next == 0 ? left
                                       : BlendPixel(left, kDefaultPalette[source[tap.first + 1]], tap.weight_of_next);
      };
      const size_t pitch_px = static_cast<size_t>(width) + 3;
      for (int y = 0; y < height; ++y) {
        const ScaleTap& tap = rows[static_cast<size_t>(y)];
        for (int x = 0; x < width; ++x) {
          const uint32_t top = across(tap.first, x);
          const uint32_t want = tap.weight_of_next == 0 ? top : BlendPixel(top, across(tap.first + 1, x), tap.weight_of_next);
          ASSERT_EQ(target[static_cast<size_t>(y) * pitch_px + static_cast<size_t>(x)], want)
              << width << "x" << height << " row " << y << " column " << x;
        }
      }
    }
  }
}

TEST(PageScaler, ColumnsBlendAcrossLikeRowsDown) {
  // Alternating columns, scaled from 640 to 800 across.
  Page page;
  for (size_t i = 0; i < kPagePixels; ++i) page.pixels[i] = (i % kPageWidth_px) % 2 ? 15 : 0;
  const auto target = Drawn(ScaleMode::kSharp, 800, 600, page, 0);
  const auto taps = ScaleTaps(ScaleMode::kSharp, kPageWidth_px, 800);
  int blended = 0;
  for (int x = 0; x < 800; ++x) {
    const ScaleTap& tap = taps[static_cast<size_t>(x)];
    const uint32_t left = kDefaultPalette[tap.first % 2 ? 15 : 0];
    const uint32_t right = kDefaultPalette[(tap.first + 1) % 2 ? 15 : 0];
    const uint32_t want = tap.weight_of_next ? BlendPixel(left, right, tap.weight_of_next) : left;
    EXPECT_EQ(target[static_cast<size_t>(x)], want) << x;
    EXPECT_EQ(target[static_cast<size_t>(599) * 800 + static_cast<size_t>(x)], want) << x;
    blended += tap.weight_of_next != 0;
  }
  EXPECT_GT(blended, 0);
  EXPECT_EQ(BlendPixel(0xFF000000, 0xFFFFFFFF, kBlendWhole / 4), 0xFF404040u);
}

// A second frame into the same target writes only the rows whose source
// rows changed, and leaves the target as a first drawing of it would. The
// changes lie in a few parts of a row, on either side of a 32-pixel
// boundary, just right of one and at both ends, where a redraw of part of
// a row could miss; at 1283 columns a blended column takes from both sides
// of each boundary.
TEST(PageScaler, RedrawsOnlyWhatChanged) {
  Page first = AlternatingRows();
  Page second = first;
  second.pixels[100 * kPageWidth_px + 7] = 12;    // row 100, twice
  second.pixels[100 * kPageWidth_px + 600] = 3;
  second.pixels[200 * kPageWidth_px + 31] = 9;    // row 200, across a boundary
  second.pixels[200 * kPageWidth_px + 32] = 10;
  second.pixels[150 * kPageWidth_px + 16] = 6;    // row 150, just right of a 16-pixel boundary
  second.pixels[300 * kPageWidth_px + 64] = 11;   // row 300, just right of one
  second.pixels[349 * kPageWidth_px] = 4;         // the last row, at both ends
  second.pixels[349 * kPageWidth_px + 639] = 5;
  for (ScaleMode mode : {ScaleMode::kSharp, ScaleMode::kNearest}) {
    for (auto [width, height] : {std::pair{640, 480}, {1920, 1440}, {900, 675}, {640, 350}, {640, 700}, {320, 240}, {1283, 962}}) {
      const size_t pitch = static_cast<size_t>(width) * sizeof(uint32_t);
      std::vector<uint32_t> target(static_cast<size_t>(width) * static_cast<size_t>(height));
      auto* bytes = reinterpret_cast<uint8_t*>(target.data());
      PageScaler scaler(mode, width, height);
      const auto all = scaler.Draw(first, kDefaultPalette, bytes, pitch);
      ASSERT_EQ(all.size(), 1u);
      EXPECT_EQ(all[0].first, 0);
      EXPECT_EQ(all[0].last, height - 1);
      EXPECT_TRUE(scaler.Draw(first, kDefaultPalette, bytes, pitch).empty()) << "nothing changed";
      const std::vector<uint32_t> before = target;
      const auto bands = scaler.Draw(second, kDefaultPalette, bytes, pitch);
      // Every pixel that changed lies in the columns of a piece reported
      // written in its row, and rows left alone report none: the web page
      // sends the canvas those columns alone.
      for (int y = 0; y < height; ++y) {
        const uint64_t written = scaler.written_pieces()[static_cast<size_t>(y)];
        const bool in_band = std::any_of(bands.begin(), bands.end(),
                                         [y](const RowBand& band) { return band.first <= y && y <= band.last; });
        EXPECT_EQ(written != 0, in_band) << width << "x" << height << " row " << y;
        for (int x = 0; x < width; ++x) {
          const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
          if (before[at] == target[at]) continue;
          bool covered = false;
          for (int piece = 0; piece < kPiecesPerRow; ++piece) {
            const PageScaler::ColumnSpan columns = scaler.ColumnsOfPieces(piece, piece);
            covered |= (written >> piece & 1) != 0 && columns.begin <= x && x < columns.end;
          }
          ASSERT_TRUE(covered) << width << "x" << height << " pixel " << x << ", " << y;
        }
      }
      // The rows that take from source rows 100, 150, 200, 300 and 349, and no others.
      const auto taps = ScaleTaps(mode, kPageHeight_px, height);
      std::vector<RowBand> expected;
      for (int y = 0; y < height; ++y) {
        const ScaleTap& tap = taps[static_cast<size_t>(y)];
        auto changed = [](int row) { return row == 100 || row == 150 || row == 200 || row == 300 || row == 349; };
        const bool touches = changed(tap.first) || (tap.weight_of_next != 0 && changed(tap.first + 1));
        if (!touches) continue;
        if (!expected.empty() && expected.back().last == y - 1) {
          expected.back().last = y;
        } else {
          expected.push_back({y, y});
        }
      }
      ASSERT_EQ(bands.size(), expected.size()) << width << "x" << height;
      for (size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(bands[i].first, expected[i].first);
        EXPECT_EQ(bands[i].last, expected[i].last);
      }
      std::vector<uint32_t> fresh(target.size());
      PageScaler(mode, width, height).Draw(second, kDefaultPalette, reinterpret_cast<uint8_t*>(fresh.data()), pitch);
      EXPECT_EQ(target, fresh) << width << "x" << height;
      // A new palette or an invalidated scaler draws everything again.
      scaler.Invalidate();
      EXPECT_EQ(scaler.Draw(second, kDefaultPalette, bytes, pitch).size(), 1u);
    }
  }
}

// Two rows that are alike across a changed piece but differ in the first
// column after it: a blended target column at the piece's edge takes that
// column too, so the rows are not the same there and must still blend.
TEST(PageScaler, RowsThatDifferJustPastAChangedPieceStillBlend) {
  Page first;
  first.pixels[101 * kPageWidth_px + 16] = 15;  // row 101 only, first column of piece 1
  Page second = first;
  second.pixels[100 * kPageWidth_px + 5] = 12;  // rows 100 and 101 change alike in piece 0
  second.pixels[101 * kPageWidth_px + 5] = 12;
  for (auto [width, height] : {std::pair{1283, 962}, {900, 675}, {2880, 2160}}) {
    const auto columns = ScaleTaps(ScaleMode::kSharp, kPageWidth_px, width);
    const auto rows = ScaleTaps(ScaleMode::kSharp, kPageHeight_px, height);
    const bool edge_blends = std::any_of(columns.begin(), columns.end(), [](const ScaleTap& t) {
      return t.first == 15 && t.weight_of_next != 0;
    });
    const bool rows_blend = std::any_of(rows.begin(), rows.end(), [](const ScaleTap& t) {
      return t.first == 100 && t.weight_of_next != 0;
    });
    if (!edge_blends || !rows_blend) continue;
    const size_t pitch = static_cast<size_t>(width) * sizeof(uint32_t);
    std::vector<uint32_t> target(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::vector<uint32_t> fresh(target.size());
    PageScaler scaler(ScaleMode::kSharp, width, height);
    scaler.Draw(first, kDefaultPalette, reinterpret_cast<uint8_t*>(target.data()), pitch);
    scaler.Draw(second, kDefaultPalette, reinterpret_cast<uint8_t*>(target.data()), pitch);
    PageScaler(ScaleMode::kSharp, width, height).Draw(second, kDefaultPalette, reinterpret_cast<uint8_t*>(fresh.data()), pitch);
    EXPECT_EQ(target, fresh) << width << "x" << height;
    return;
  }
  FAIL() << "no size blends both across column 15 and below row 100";
}

// Both ways of comparing a row find exactly the 16-pixel pieces that
// differ within the chunks asked about, and bring the copy up to date
// there and nowhere else.
TEST(RowChanges, EveryWayFindsThePiecesThatDifferWhereAsked) {
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> now(kPageWidth_px), last(kPageWidth_px);
    for (auto& p : last) p = static_cast<uint8_t>(random() % 16);
    now = last;
    // A few changed pixels, often at a piece's first or last column.
    for (int i = static_cast<int>(random() % 5); i > 0; --i) {
      const size_t x = random() % 2 ? random() % kPageWidth_px : (random() % kPiecesPerRow) * kPiece_px + (random() % 2) * 15;
      now[x] = static_cast<uint8_t>((now[x] + 1 + random() % 15) % 16);
    }
    const uint32_t candidates = round % 7 == 0 ? kWholeRowInk : static_cast<uint32_t>(random()) & kWholeRowInk;
    uint64_t want = 0;
    std::vector<uint8_t> want_last = last;
    for (int k = 0; k < kPiecesPerRow; ++k) {
      if (!(candidates >> (k / kPiecesPerChunk) & 1)) continue;
      const auto from = now.begin() + k * kPiece_px;
      std::copy(from, from + kPiece_px, want_last.begin() + k * kPiece_px);
      if (!std::equal(from, from + kPiece_px, last.begin() + k * kPiece_px)) want |= uint64_t{1} << k;
    }
    for (auto way : {TakeChangedPiecesPlain, TakeChangedPiecesAvx2, TakeChangedPieces}) {
      std::vector<uint8_t> copy = last;
      ASSERT_EQ(way(now.data(), copy.data(), candidates), want) << "round " << round;
      // Outside the candidates the copy is as it was; inside, as now.
      ASSERT_EQ(copy, want_last) << "round " << round;
    }
  }
}

// The pages of a real show, as the kernel draws them and marks where it
// drew: shown one after another into the same target, each frame leaves
// the target as a fresh drawing of it would, and every row that changed
// is among the bands handed to the display.
TEST(PageScaler, ShowsEveryFrameOfTheShowAsAFreshDrawingWould) {
  struct Size {
    ScaleMode mode;
    int width, height;
  };
  for (const Size& size : {Size{ScaleMode::kSharp, 640, 480}, Size{ScaleMode::kSharp, 640, 350},
                           Size{ScaleMode::kSharp, 1283, 962}, Size{ScaleMode::kSharp, 320, 240},
                           Size{ScaleMode::kNearest, 900, 675}}) {
    GraphicsKernel kernel;
    FixedShow show(kernel);
    ASSERT_TRUE(show.DrawCameraFrames(kSystemFontDir, 0));
    const size_t pixels = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    const size_t pitch = static_cast<size_t>(size.width) * sizeof(uint32_t);
    std::vector<uint32_t> target(pixels), before(pixels), fresh(pixels);
    PageScaler scaler(size.mode, size.width, size.height);
    for (int frame = 0; frame < 24; ++frame) {
      CameraFrame(show.demo);
      const Page& shown = kernel.page(kernel.visualpage());
      before = target;
      const auto bands = scaler.Draw(shown, kDefaultPalette, reinterpret_cast<uint8_t*>(target.data()), pitch);
      PageScaler(size.mode, size.width, size.height)
          .Draw(shown, kDefaultPalette, reinterpret_cast<uint8_t*>(fresh.data()), pitch);
      ASSERT_EQ(target, fresh) << size.width << "x" << size.height << " frame " << frame;
      for (int y = 0; y < size.height; ++y) {
        const auto row = static_cast<ptrdiff_t>(y) * size.width;
        if (std::equal(target.begin() + row, target.begin() + row + size.width, before.begin() + row)) continue;
        ASSERT_TRUE(std::any_of(bands.begin(), bands.end(),
                                [y](const RowBand& band) { return band.first <= y && y <= band.last; }))
            << "row " << y << " changed outside the bands, frame " << frame;
      }
    }
    EXPECT_TRUE(scaler.Draw(kernel.page(kernel.visualpage()), kDefaultPalette,
                            reinterpret_cast<uint8_t*>(target.data()), pitch)
                    .empty())
        << "the same page again changes nothing";
  }
}

}  // namespace
