#pragma once
// A memory-only graphics kernel that is open, and one that also records
// the calls the demo makes, for tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics_kernel.h"

inline void OpenInMemory(GraphicsKernel& kernel) {
  int driver = 0, mode = 0;
  kernel.initgraph(driver, mode, FONT_DIR);
  ASSERT_EQ(kernel.graphresult(), 0) << "the console font is missing from " << FONT_DIR;
}

class RecordingKernel : public GraphicsKernel {
 public:
  RecordingKernel() { OpenInMemory(*this); }

  struct FillStyle {
    int pattern, colour;
  };
  std::vector<FillStyle> fill_styles;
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
