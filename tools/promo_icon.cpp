// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// Writes promo's menu icon: the block letter E of the show, drawn by the
// graphics kernel in memory in the final frame's colours, on the show's
// black, a square of kIconSize_px, as a PNG file.
// Usage: promo_icon OUTPUT.png
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "glyphs.h"
#include "graphics_kernel.h"
#include "palette.h"
#include "png_file.h"
#include "show_colours.h"
#include "scene.h"

namespace {

constexpr int kIconSize_px = 64;
// Black kept around the letter, on each side.
constexpr int kMargin_px = 4;
// The page is shown at 4:3 on a 640 x 480 screen: each row 480/350 high.
constexpr double kRowHeight = 480.0 / kPageHeight_px;
// The letter at a slight turn, as it leans in the show.
constexpr double kAngleX = 10.0;
constexpr double kAngleY = 0.0;
constexpr int16_t kLetterSize = 8;

struct Box {
  int left = kPageWidth_px, top = kPageHeight_px, right = -1, bottom = -1;
};

Box DrawnBox(const Page& page) {
  Box box;
  for (int y = 0; y < kPageHeight_px; ++y) {
    for (int x = 0; x < kPageWidth_px; ++x) {
      if (page.pixels[static_cast<size_t>(y) * kPageWidth_px + x] == 0) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// The drawn part of the page scaled to fit the icon (nearest pixel, the
// page's tall pixels kept), centred, as RGBA rows.
std::vector<uint8_t> IconPixels(const Page& page) {
  const Box box = DrawnBox(page);
  const int width = box.right - box.left + 1;
  const double height = (box.bottom - box.top + 1) * kRowHeight;
  const double scale = (kIconSize_px - 2 * kMargin_px) / std::max<double>(width, height);
  const double left = (kIconSize_px - width * scale) / 2;
  const double top = (kIconSize_px - height * scale) / 2;
  std::vector<uint8_t> rgba(static_cast<size_t>(kIconSize_px) * kIconSize_px * 4, 0);
  for (int y = 0; y < kIconSize_px; ++y) {
    for (int x = 0; x < kIconSize_px; ++x) {
      const int page_x = box.left + static_cast<int>(std::floor((x + 0.5 - left) / scale));
      const int page_y = box.top + static_cast<int>(std::floor((y + 0.5 - top) / scale / kRowHeight));
      const bool inside = page_x >= box.left && page_x <= box.right && page_y >= box.top && page_y <= box.bottom;
      const uint8_t index = inside ? page.pixels[static_cast<size_t>(page_y) * kPageWidth_px + page_x] : 0;
      const uint32_t argb = kDefaultPalette[index & 15];
      uint8_t* out = &rgba[(static_cast<size_t>(y) * kIconSize_px + x) * 4];
      out[0] = static_cast<uint8_t>(argb >> 16);
      out[1] = static_cast<uint8_t>(argb >> 8);
      out[2] = static_cast<uint8_t>(argb);
      out[3] = 255;
    }
  }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: promo_icon OUTPUT.png\n", stderr);
    return 2;
  }
  // The letter needs no font: the kernel gets one without dots.
  GraphicsKernel kernel(nullptr, [](const std::string&) { return std::optional<ConsoleFont>(ConsoleFont()); });
  int driver = 0, mode = 0;
  kernel.initgraph(driver, mode, "");
  if (kernel.graphresult() != 0) {
    std::fputs("promo_icon: the graphics kernel did not open\n", stderr);
    return 1;
  }
  Scene scene{kernel};
  scene.CenterX = kPageWidth_px / 2;
  scene.CenterY = kPageHeight_px / 3;
  DrawGlyph(scene, kAngleX, kAngleY, 'E', kLetterSize, colour_role::kFinalWord.outline,
            colour_role::kFinalWord.fill);

  if (DrawnBox(kernel.page(kernel.activepage())).right < 0) {
    std::fputs("promo_icon: the letter drew nothing\n", stderr);
    return 1;
  }
  const std::vector<uint8_t> rgba = IconPixels(kernel.page(kernel.activepage()));
  std::string why;
  if (!WritePngFile(argv[1], kIconSize_px, kIconSize_px, true, rgba.data(), why)) {
    std::fprintf(stderr, "promo_icon: cannot write %s: %s\n", argv[1], why.c_str());
    return 1;
  }
  return 0;
}
