// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// What one frame of the credits costs: drawing it into a page, turning the
// page into window pixels, the floor this machine sets for both, and cairo
// drawing the same triangles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <vector>

#include "demo.h"
#include "fixed_show.h"
#include "glyphs.h"
#include "graphics_kernel.h"
#include "page_floor.h"
#include "page_scaler.h"
#include "palette.h"
#include "scripted_device.h"

#ifdef HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

GraphicsKernel& OpenKernel() {
  static GraphicsKernel kernel;
  static bool opened = [] {
    int driver = 0, mode = 0;
    kernel.initgraph(driver, mode, kSystemFontDir);
    return kernel.graphresult() == 0;
  }();
  if (!opened) std::abort();
  return kernel;
}

// The twelve triangles of "ERIK" as the camera phase's first frame has them.
class CapturingKernel : public GraphicsKernel {
 public:
  std::vector<std::vector<PolygonPoint>> polygons;
  void fillpoly(std::span<const PolygonPoint> points) override {
    polygons.emplace_back(points.begin(), points.end());
  }
};

std::vector<std::vector<PolygonPoint>> ErikTriangles() {
  CapturingKernel kernel;
  int driver = 0, mode = 0;
  kernel.initgraph(driver, mode, kSystemFontDir);
  Scene scene{kernel, 40, 150};
  DrawWord(scene, 10, 60, "ERIK", 0, 0, 8, 10, 2);
  return kernel.polygons;
}

// A 32-bit frame buffer aligned to a cache line, as a window surface is.
struct FrameBuffer {
  FrameBuffer() : pixels(kPagePixels + 16) {}
  uint32_t* data() {
    return reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(pixels.data()) + 63) & ~uintptr_t{63});
  }
  std::vector<uint32_t> pixels;
};

// A camera frame drawn into the page and converted to 32-bit pixels: the
// show as a viewer sees it. The spin and the twists run through all their
// angles in 360 frames, then it starts over, as a viewer would steer the
// wandering scene back before it leaves the screen. `WholePage` converts
// the page whole each frame; otherwise it goes through the window's own
// scaler at the page's size, as a 640 x 350 window shows it: straight into
// the frame, which still shows the frame before, so only what changed is
// converted again.
template <bool WholePage>
void BM_CameraFrame(benchmark::State& state) {
  GraphicsKernel& kernel = OpenKernel();
  ScriptedDevice device;  // no keys: the show runs on
  Console console(device);
  FixedRandom random;
  std::optional<Demo> demo;
  demo.emplace(kernel, console, random);
  StartUp(*demo, kSystemFontDir);
  FrameBuffer frame;
  PageScaler scaler(ScaleMode::kSharp, kPageWidth_px, kPageHeight_px);
  const PaletteLookup whole_page;
  constexpr int kFramesPerRun = 360;
  int count = 0;
  for (auto _ : state) {
    if (++count == kFramesPerRun) {
      state.PauseTiming();
      demo.emplace(kernel, console, random);
      StartUp(*demo, kSystemFontDir);
      count = 0;
      state.ResumeTiming();
    }
    CameraFrame(*demo);
    const Page& page = kernel.page(kernel.activepage());
    if (WholePage) {
      whole_page.Convert(page.pixels.data(), kPagePixels, frame.data());
    } else {
      scaler.Draw(page, kDefaultPalette, reinterpret_cast<uint8_t*>(frame.data()), kPageWidth_px * sizeof(uint32_t));
    }
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CameraFrame<false>)->Name("BM_CameraFrameDrawnAndConverted");
BENCHMARK(BM_CameraFrame<true>)->Name("BM_CameraFrameDrawnAndConvertedWhole");

// The floor: a memset of the page, and the page turned into 32-bit
// pixels by three shuffles a round (page_floor.h), in one frame's time.
void BM_FloorFrame(benchmark::State& state) {
  if (!page_floor::ToPixelsIsRight()) std::abort();
  static Page page;
  FrameBuffer frame;
  for (auto _ : state) {
    page_floor::Frame(page.pixels.data(), kPagePixels, static_cast<uint8_t>(state.iterations()), kDefaultPalette,
                      frame.data());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloorFrame);

void BM_TwelveTrianglesOurs(benchmark::State& state) {
  GraphicsKernel& kernel = OpenKernel();
  const auto triangles = ErikTriangles();
  kernel.setfillstyle(kInterleaveFill, 2);
  kernel.setcolor(10);
  for (auto _ : state) {
    for (const auto& t : triangles) kernel.fillpoly(t);
    benchmark::DoNotOptimize(kernel.page(0).pixels.data());
  }
}
BENCHMARK(BM_TwelveTrianglesOurs);

#ifdef HAVE_CAIRO
void BM_TwelveTrianglesCairo(benchmark::State& state) {
  const auto triangles = ErikTriangles();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPageWidth_px, kPageHeight_px);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1.0);
  for (auto _ : state) {
    for (const auto& t : triangles) {
      cairo_new_path(cr);
      cairo_move_to(cr, t[0].x + 0.5, t[0].y + 0.5);
      for (size_t i = 1; i < t.size(); ++i) cairo_line_to(cr, t[i].x + 0.5, t[i].y + 0.5);
      cairo_close_path(cr);
      cairo_set_source_rgb(cr, 0, 0.67, 0);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0.33, 1, 0.33);
      cairo_stroke(cr);
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_TwelveTrianglesCairo);
#endif

}  // namespace

BENCHMARK_MAIN();
