// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Graphics kernels for tests: open in memory, with the system's console
// font only where text is drawn, and one that also records the calls the
// demo makes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "graphics_kernel.h"

// A font without dots, for kernels that draw no text: no font file needed.
inline std::optional<ConsoleFont> DotlessFont(const std::string&) { return ConsoleFont(); }

// A font whose every glyph is the full 8 x 8 block, as a PSF1 file's bytes.
inline std::optional<ConsoleFont> SolidFont(const std::string&) {
  return ConsoleFont::FromBytes(std::string("\x36\x04\x00\x08", 4) + std::string(256 * 8, '\xFF'));
}

inline void OpenInMemory(GraphicsKernel& kernel) {
  int driver = 0, mode = 0;
  kernel.initgraph(driver, mode, kSystemFontDir);
  ASSERT_EQ(kernel.graphresult(), 0) << "the console font is missing from " << kSystemFontDir;
}

class RecordingKernel : public GraphicsKernel {
 public:
  explicit RecordingKernel(FontLoader load_font = ConsoleFont::Load) : GraphicsKernel(nullptr, load_font) {
    OpenInMemory(*this);
  }

  struct FillCall {
    int pattern, colour;
  };
  std::vector<FillCall> fill_styles;
  std::vector<int> colours;
  std::vector<std::vector<PolygonPoint>> polygons;
  std::vector<std::string> texts;

  void setfillstyle(int pattern, int colour) override {
    fill_styles.push_back({pattern, colour});
    GraphicsKernel::setfillstyle(pattern, colour);
  }
  void setcolor(int colour) override {
    colours.push_back(colour);
    GraphicsKernel::setcolor(colour);
  }
  void fillpoly(std::span<const PolygonPoint> points) override {
    polygons.emplace_back(points.begin(), points.end());
    GraphicsKernel::fillpoly(points);
  }
  void outtextxy(int x, int y, std::string_view text) override {
    texts.emplace_back(text);
    GraphicsKernel::outtextxy(x, y, text);
  }
};

// The pixels of a page that are not colour 0.
inline int LitPixels(const Page& page) {
  int lit = 0;
  for (uint8_t p : page.pixels) lit += p != 0;
  return lit;
}
