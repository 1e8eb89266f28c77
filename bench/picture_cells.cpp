// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The fixed show's final frame and some of its camera frames as the
// character pictures make them, for picture_report.py to set beside
// chafa's command line: for each frame the page (640 x 350 palette
// numbers), the door's 80 x 25 cells and the cells of symbols in an
// 80 x 25 terminal (direct colour, UTF-8).
// Usage: picture_cells FOLDER
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ansi_bbs_picture.h"
#include "fixed_show.h"
#include "terminal_frame.h"
#include "terminal_picture.h"

namespace {

// Camera frames set beside the final one: early, halfway, late.
constexpr int kCameraFrames[] = {5, 20, 35};

void Write(const Page& page, const std::string& folder, const std::string& name) {
  std::ofstream(folder + "/" + name + ".page", std::ios::binary)
      .write(reinterpret_cast<const char*>(page.pixels.data()), static_cast<std::streamsize>(page.pixels.size()));
  std::vector<bbs_picture::Cell> cells;
  bbs_picture::PageToCells(page, 25, cells);
  std::ofstream door(folder + "/" + name + ".door");
  for (const bbs_picture::Cell& cell : cells) {
    door << int(cell.glyph) << ' ' << int(cell.foreground) << ' ' << int(cell.background) << '\n';
  }
  const PictureLayout layout = LayOutPicture({80, 25, 0, 0}, PictureMode::kSymbols);
  TerminalPageScaler scaler;
  scaler.SetSize(layout.width_px, layout.height_px);
  std::vector<uint8_t> numbers;
  scaler.ScaleToNumbers(page, numbers);
  TerminalPicture picture(ColourDepth::kDirect, true);
  picture.SetGeometry(layout.columns, layout.rows, 1, 2);
  std::vector<SymbolCell> symbols;
  picture.RenderSymbols(numbers.data(), layout.width_px, layout.height_px, {}, symbols);
  picture.LayMarksOver(page, symbols);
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
