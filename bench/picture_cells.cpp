// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The fixed show's final frame and some of its camera frames as the
// character pictures make them, for picture_report.py to set beside
// chafa's command line: for each frame the page (640 x 350 palette
// numbers), the door's 80 x 25 cells, the same cells with libchafa's
// choice of glyphs where the door makes its own, and the cells of symbols
// in an 80 x 25 terminal (direct colour, UTF-8).
// It prints, a line a frame, the frame's name and the microseconds the
// door's cells took, its own way and with libchafa's glyphs (the best of
// a few runs each, the words and specks found in both).
// Usage: picture_cells FOLDER
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ansi_bbs_picture.h"
#include "character_marks.h"
#include "fixed_show.h"
#include "libchafa_images.h"
#include "palette.h"
#include "symbol_cells.h"
#include "terminal_frame.h"
#include "terminal_picture.h"

namespace {

// Camera frames set beside the final one: early, halfway, late.
constexpr int kCameraFrames[] = {5, 20, 35};

void Write(const Page& page, const std::string& folder, const std::string& name) {
  std::ofstream(folder + "/" + name + ".page", std::ios::binary)
      .write(reinterpret_cast<const char*>(page.pixels.data()), static_cast<std::streamsize>(page.pixels.size()));
  // The fastest of kRuns, in microseconds.
  constexpr int kRuns = 20;
  auto best_us = [](auto&& work) {
    double best = 1e18;
    for (int run = 0; run < kRuns; ++run) {
      const auto start = std::chrono::steady_clock::now();
      work();
      best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  };
  auto write_cells = [&](const std::vector<bbs_picture::Cell>& cells, const std::string& kind) {
    std::ofstream out(folder + "/" + name + "." + kind);
    for (const bbs_picture::Cell& cell : cells) {
      out << int(cell.glyph) << ' ' << int(cell.foreground) << ' ' << int(cell.background) << '\n';
    }
  };
  std::vector<bbs_picture::Cell> cells;
  const double own_us = best_us([&] { bbs_picture::PageToCells(page, 25, cells); });
  write_cells(cells, "door");
  // libchafa's glyphs where the door's own choice would decide, the words
  // and specks the same.
  std::vector<uint32_t> argb(kPagePixels);
  const PaletteLookup whole_page;
  std::vector<bbs_picture::Cell> chafa_cells;
  std::vector<character_marks::Mark> marks;
  const double libchafa_us = best_us([&] {
    whole_page.Convert(page.pixels.data(), kPagePixels, argb.data());
    LibchafaDoorCells(argb.data(), 25, chafa_cells);
    character_marks::FindMarks(page, bbs_picture::kColumns, 25, marks);
    for (size_t i = 0; i < chafa_cells.size(); ++i) {
      if (marks[i].kind == character_marks::Kind::kText) {
        chafa_cells[i] = {marks[i].byte, marks[i].colour, 0};
      } else if (marks[i].kind != character_marks::Kind::kNone) {
        chafa_cells[i] = cells[i];
      }
    }
    chafa_cells.back() = bbs_picture::Cell{};
  });
  write_cells(chafa_cells, "door-libchafa");
  std::printf("%s %.0f %.0f\n", name.c_str(), own_us, libchafa_us);
  const auto [layout, symbols] = SymbolCellsOf(page, 80, 25, ColourDepth::kDirect, true);
  std::ofstream out(folder + "/" + name + ".symbols");
  out << layout.columns << ' ' << layout.rows << '\n';
  for (const SymbolCell& cell : symbols) {
    out << uint32_t(cell.symbol) << ' ' << cell.foreground << ' ' << cell.background << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picture_cells FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  GraphicsKernel kernel;
  FixedShow show(kernel);
  if (!show.DrawCameraFrames(kSystemFontDir, 0)) return 1;
  int frame = 0;
  for (int wanted : kCameraFrames) {
    while (frame < wanted && frame < kFixedCameraFrames) {
      CameraFrame(show.demo);
      ++frame;
    }
    Write(kernel.page(kernel.activepage()), folder, "camera" + std::to_string(frame));
  }
  while (frame < kFixedCameraFrames) {
    CameraFrame(show.demo);
    ++frame;
  }
  while (!SettleFrame(show.demo)) {
  }
  FinalFrame(show.demo);
  Write(kernel.page(kernel.visualpage()), folder, "final");
  return 0;
}
