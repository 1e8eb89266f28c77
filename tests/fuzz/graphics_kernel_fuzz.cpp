// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The graphics kernel under any line, putpixel, outtextxy and fillpoly
// calls with any 16-bit coordinates: drawing on page 0 never touches page
// 1, and the sanitizers watch everything beyond.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "graphics_kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GraphicsKernel* kernel = [] {
    auto* k = new GraphicsKernel;
    int driver = 0, mode = 0;
    k->initgraph(driver, mode, kSystemFontDir);
    if (!k->IsOpen()) std::abort();
    return k;
  }();
  FuzzInput input(data, size);
  kernel->setactivepage(0);
  kernel->cleardevice();
  while (!input.Empty()) {
    switch (input.Byte() % 6) {
      case 0: {
        const int16_t x1 = input.Int16(), y1 = input.Int16(), x2 = input.Int16(), y2 = input.Int16();
        kernel->line(x1, y1, x2, y2);
        break;
      }
      case 1: {
        const int16_t x = input.Int16(), y = input.Int16();
        kernel->putpixel(x, y, input.Byte());
        break;
      }
      case 2: {
        const int16_t x = input.Int16(), y = input.Int16();
        kernel->outtextxy(x, y, input.Text(40));
        break;
      }
      case 3: {
        std::vector<PolygonPoint> points(input.Byte() % 12);
        for (PolygonPoint& p : points) p = {input.Int16(), input.Int16()};
        kernel->fillpoly(points);
        break;
      }
      case 4: kernel->setcolor(input.Byte()); break;
      case 5: {
        const int pattern = input.Byte() % 12;
        kernel->setfillstyle(pattern, input.Byte());
        kernel->settextstyle(0, 0, input.Byte() % 4);
        break;
      }
    }
  }
  for (uint8_t pixel : kernel->page(1).pixels) {
    if (pixel != 0) std::abort();
  }
  return 0;
}
