// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// Writes the README's pictures with the programs' own code: promo's final
// frame from the memory-only graphics kernel, and bbsconfig's main screen
// drawn cell by cell in the same 8 x 8 font and the PC's colours.
// Usage: readme_pictures OUTPUT_DIR

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "editor.h"
#include "fixed_show.h"
#include "screen_basics.h"
#include "graphics_kernel.h"
#include "page_scaler.h"
#include "palette.h"
#include "png_file.h"
#include "scripted_device.h"

namespace {

bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> rgb;
  rgb.reserve(argb.size() * 3);
  for (uint32_t p : argb) {
    rgb.push_back(static_cast<uint8_t>(p >> 16));
    rgb.push_back(static_cast<uint8_t>(p >> 8));
    rgb.push_back(static_cast<uint8_t>(p));
  }
  std::string why;
  if (!WritePngFile(path, width, height, false, rgb.data(), why)) {
    std::fprintf(stderr, "readme_pictures: cannot write %s: %s\n", path.c_str(), why.c_str());
    return false;
  }
  std::printf("wrote %s\n", path.c_str());
  return true;
}

// promo's final frame as the window shows it at 640 x 480.
std::vector<uint32_t> Shown(const Page& page, ScaleMode mode, int width, int height) {
  std::vector<uint32_t> shown(static_cast<size_t>(width) * static_cast<size_t>(height));
  PageScaler scaler(mode, width, height);
  scaler.Draw(page, kDefaultPalette, reinterpret_cast<uint8_t*>(shown.data()),
              static_cast<size_t>(width) * sizeof(uint32_t));
  return shown;
}

// The final frame in the default sharp scaling, and a part of it magnified
// in both ways of scaling, nearest on the left and sharp on the right.
bool WritePromoPictures(const std::string& final_path, const std::string& scaling_path) {
  GraphicsKernel kernel;
  if (!FixedShow(kernel).DrawFinalFrame(kSystemFontDir)) {
    std::fprintf(stderr, "readme_pictures: the font is missing from %s\n", kSystemFontDir);
    return false;
  }
  constexpr int kWidth = 640, kHeight = 480;
  const Page& page = kernel.page(kernel.visualpage());
  const auto sharp = Shown(page, ScaleMode::kSharp, kWidth, kHeight);
  if (!WritePng(final_path, kWidth, kHeight, sharp)) return false;
  const auto nearest = Shown(page, ScaleMode::kNearest, kWidth, kHeight);
  // "This program by:" and the top of the first letters, each pixel 4 x 4.
  constexpr int kLeft = 120, kTop = 178, kCropWidth = 120, kCropHeight = 60, kZoom = 4, kGap = 8;
  constexpr int kOutWidth = 2 * kCropWidth * kZoom + kGap, kOutHeight = kCropHeight * kZoom;
  std::vector<uint32_t> out(static_cast<size_t>(kOutWidth) * kOutHeight, 0xFF808080);
  for (int side = 0; side < 2; ++side) {
    const auto& from = side == 0 ? nearest : sharp;
    for (int y = 0; y < kOutHeight; ++y) {
      for (int x = 0; x < kCropWidth * kZoom; ++x) {
        out[static_cast<size_t>(y) * kOutWidth + static_cast<size_t>(side * (kCropWidth * kZoom + kGap) + x)] =
            from[static_cast<size_t>(kTop + y / kZoom) * kWidth + static_cast<size_t>(kLeft + x / kZoom)];
      }
    }
  }
  return WritePng(scaling_path, kOutWidth, kOutHeight, out);
}

// Each cell 8 dots wide and 16 high (font rows doubled), on black.
bool WriteBbsconfigMain(const std::string& path) {
  auto font = ConsoleFont::Load(std::string(kSystemFontDir) + "/" + kFontFileName);
  if (!font) return false;
  ScriptedDevice device;
  Console console(device);
  Editor editor{console};
  DrawMainScreen(editor);
  console.SetTextColour(colour_role::kMark);
  WriteMark(console, 12, true);  // as after R: RIP bulletins on
  constexpr int kWidth = kScreenColumns * 8, kHeight = kScreenRows * 16;
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, kDefaultPalette[0]);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = console.Screen().At(column, row);
      const auto& glyph = font->ForByte(cell.character);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
          if (glyph[y / 2] & (0x80 >> x)) {
            pixels[static_cast<size_t>((row - 1) * 16 + y) * kWidth + (column - 1) * 8 + x] =
                kDefaultPalette[cell.attribute & 15];
          }
        }
      }
    }
  }
  return WritePng(path, kWidth, kHeight, pixels);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: readme_pictures OUTPUT_DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = WritePromoPictures(dir + "/promo-final.png", dir + "/promo-scaling.png") &&
                  WriteBbsconfigMain(dir + "/bbsconfig-main.png");
  return ok ? 0 : 1;
}
