// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// What a frame of the camera phase costs in a terminal: the bytes sent and
// the processor time to scale the page, turn it into symbols, sixels or a
// kitty image and write it, for the same fixed show each time. Beside
// each, its peer or floor from the same run: the screen cleared and every
// cell that is not blank written (what a frame costs without sending only
// the changes), the fewest bytes any diff of the same cells could send
// (cell_diff_floor.h), libchafa's
// own symbols, sixels and kitty images of the same frames, and the page's
// scaling alone. Then the kitty image's compression alone, promo's own deflater
// beside libdeflate at level 1 on the same frames. Prints one JSON object.
#include <libdeflate.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "cell_diff_floor.h"
#include "fixed_show.h"
#include "kitty_encoder.h"
#include "libchafa_images.h"
#include "palette.h"
#include "rgb_deflater.h"
#include "sixel_encoder.h"
#include "terminal_frame.h"
#include "terminal_picture.h"

namespace {

// The spin and the twist run through all their angles in 360 frames.
constexpr int kFrames = 360;

double CpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Figures {
  double bytes = 0;
  double whole_frame_bytes = 0;
  // The fewest bytes any diff of the same cells could send.
  double floor_bytes = 0;
  double cpu_us = 0;
  double scale_only_us = 0;
};

// Who makes the images: promo's own encoders from the palette numbers, or
// libchafa from the picture's colours.
enum class ImageMaker { kOwn, kLibchafa };

// every: only each every-th frame is made and measured (the scene still
// moves every frame), for peers that take long.
Figures Measure(PictureMode mode, const TerminalSize& size, ImageMaker maker = ImageMaker::kOwn, int every = 1) {
  GraphicsKernel kernel;
  FixedShow show(kernel);
  if (!show.DrawCameraFrames(kSystemFontDir, 1)) std::abort();
  const PictureLayout layout = LayOutPicture(size, mode);
  TerminalPicture picture(ColourDepth::kDirect, true);
  picture.SetGeometry(layout.columns, layout.rows, layout.cell_width_px, layout.cell_height_px);
  TerminalPageScaler scaler;
  scaler.SetSize(layout.width_px, layout.height_px);
  SymbolWriter changes(ColourDepth::kDirect, true), whole(ColourDepth::kDirect, true);
  SixelEncoder sixels;
  KittyEncoder kitty;
  LibchafaImages libchafa(mode, layout.columns, layout.rows, layout.cell_width_px, layout.cell_height_px);
  std::vector<uint32_t> pixels;
  // As promo's display does: the page before kept, and of the picture in
  // palette numbers only the rows whose page rows changed made again.
  std::vector<uint8_t> palette_numbers, rows_changed;
  Page before{};
  std::vector<SymbolCell> cells, cells_before;
  std::vector<double> bytes, whole_bytes, floor_bytes, cpu, scale_only;
  std::string out, whole_out;
  for (int frame = 0; frame < kFrames; ++frame) {
    CameraFrame(show.demo);
    if (frame % every != 0) continue;
    const Page& page = kernel.page(kernel.activepage());
    out.clear();
    const bool own = maker == ImageMaker::kOwn;
    const double start = CpuMicroseconds();
    if (own && frame == 0) {
      scaler.ScaleToNumbers(page, palette_numbers);
      rows_changed.clear();
    } else if (own) {
      scaler.RescaleChangedRows(page, before, palette_numbers, rows_changed);
    } else {
      scaler.Scale(page, picture.InputPalette(), pixels);
    }
    if (own) before = page;
    const double scaled = CpuMicroseconds();
    if (!own) {
      libchafa.Render(pixels.data(), layout.width_px, layout.height_px, out);
    } else if (mode == PictureMode::kSymbols) {
      picture.RenderSymbols(palette_numbers.data(), layout.width_px, layout.height_px, rows_changed, cells);
      picture.LayMarksOver(page, cells);
      changes.Write(cells, layout, out);
    } else if (mode == PictureMode::kSixel) {
      sixels.Encode(palette_numbers.data(), layout.width_px, layout.height_px, kDefaultPalette, out);
    } else {
      kitty.Encode(palette_numbers.data(), layout.width_px, layout.height_px, kDefaultPalette, layout.columns,
                   layout.rows, out);
    }
    const double done = CpuMicroseconds();
    // The first frame clears and draws everything; the figures are of
    // the frames after it.
    if (frame == 0) {
      cells_before = cells;
      continue;
    }
    bytes.push_back(static_cast<double>(out.size()));
    cpu.push_back(done - start);
    scale_only.push_back(scaled - start);
    if (mode == PictureMode::kSymbols && own) {
      whole_out.clear();
      whole.Invalidate();
      whole.Write(cells, layout, whole_out);
      whole_bytes.push_back(static_cast<double>(whole_out.size()));
      floor_bytes.push_back(static_cast<double>(
          cell_diff_floor::FewestBytes(cells_before, cells, layout, ColourDepth::kDirect, true)));
      cells_before = cells;
    } else {
      whole_bytes.push_back(static_cast<double>(out.size()));
      floor_bytes.push_back(static_cast<double>(out.size()));
    }
  }
  return {Median(bytes), Median(whole_bytes), Median(floor_bytes), Median(cpu), Median(scale_only)};
}

// The kitty image's zlib stream of a frame at 640 x 480, made by promo's
// own deflater from the palette numbers and by libdeflate at level 1 from
// the RGB bytes (turning the numbers into those bytes is counted, as
// libdeflate cannot do without them). The two run on each frame in turn.
struct DeflateFigures {
  double own_us = 0;
  double own_bytes = 0;
  double libdeflate_us = 0;  // RGB bytes made and compressed
  double rgb_only_us = 0;    // of that, the RGB bytes made
  double libdeflate_bytes = 0;
};

DeflateFigures MeasureDeflaters(const TerminalSize& size) {
  constexpr int kLibdeflateLevel = 1;
  GraphicsKernel kernel;
  FixedShow show(kernel);
  if (!show.DrawCameraFrames(kSystemFontDir, 1)) std::abort();
  const PictureLayout layout = LayOutPicture(size, PictureMode::kKitty);
  TerminalPageScaler scaler;
  scaler.SetSize(layout.width_px, layout.height_px);
  RgbDeflater own;
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kLibdeflateLevel);
  if (compressor == nullptr) std::abort();
  std::vector<uint8_t> palette_numbers, rgb, own_stream, library_stream;
  std::vector<double> own_us, own_bytes, library_us, rgb_only_us, library_bytes;
  for (int frame = 0; frame < kFrames; ++frame) {
    CameraFrame(show.demo);
    scaler.ScaleToNumbers(kernel.page(kernel.activepage()), palette_numbers);
    const int count = layout.width_px * layout.height_px;

    const double own_start = CpuMicroseconds();
    own.Deflate(palette_numbers.data(), layout.width_px, layout.height_px, kDefaultPalette, own_stream);
    const double own_done = CpuMicroseconds();

    rgb.resize(static_cast<size_t>(count) * 3);
    library_stream.resize(libdeflate_zlib_compress_bound(compressor, rgb.size()));
    const double library_start = CpuMicroseconds();
    for (int i = 0; i < count; ++i) {
      const uint32_t colour = kDefaultPalette[palette_numbers[i]];
      rgb[3 * i] = static_cast<uint8_t>(colour >> 16);
      rgb[3 * i + 1] = static_cast<uint8_t>(colour >> 8);
      rgb[3 * i + 2] = static_cast<uint8_t>(colour);
    }
    const double rgb_done = CpuMicroseconds();
    const size_t library_size =
        libdeflate_zlib_compress(compressor, rgb.data(), rgb.size(), library_stream.data(), library_stream.size());
    const double library_done = CpuMicroseconds();
    if (library_size == 0) std::abort();
    if (frame == 0) continue;
    own_us.push_back(own_done - own_start);
    own_bytes.push_back(static_cast<double>(own_stream.size()));
    library_us.push_back(library_done - library_start);
    rgb_only_us.push_back(rgb_done - library_start);
    library_bytes.push_back(static_cast<double>(library_size));
  }
  libdeflate_free_compressor(compressor);
  return {Median(own_us), Median(own_bytes), Median(library_us), Median(rgb_only_us), Median(library_bytes)};
}

void Print(const char* name, const Figures& f, bool last) {
  std::printf("  \"%s\": {\"bytes\": %.0f, \"whole_frame_bytes\": %.0f, \"floor_bytes\": %.0f, \"cpu_us\": %.1f, "
              "\"scale_only_us\": %.1f}%s\n",
              name, f.bytes, f.whole_frame_bytes, f.floor_bytes, f.cpu_us, f.scale_only_us, last ? "" : ",");
}

}  // namespace

int main() {
  std::printf("{\n");
  Print("symbols_80x25", Measure(PictureMode::kSymbols, {80, 25, 0, 0}), false);
  // libchafa's own symbols take it milliseconds a frame: each 4th frame
  // at 80 x 25, each 12th at 240 x 67.
  Print("symbols_80x25_libchafa", Measure(PictureMode::kSymbols, {80, 25, 0, 0}, ImageMaker::kLibchafa, 4), false);
  // 64 x 25 cells of 10 x 20: a 640 x 480 picture above the free last row
  // for sixels, and in the first 24 rows for kitty.
  const TerminalSize vga{64, 25, 640, 500};
  Print("sixel_640x480", Measure(PictureMode::kSixel, vga), false);
  Print("sixel_640x480_libchafa", Measure(PictureMode::kSixel, vga, ImageMaker::kLibchafa), false);
  Print("kitty_640x480", Measure(PictureMode::kKitty, vga), false);
  Print("kitty_640x480_libchafa", Measure(PictureMode::kKitty, vga, ImageMaker::kLibchafa), false);
  // A big terminal: 240 x 67 cells of 8 x 16, 1920 x 1072 pixels.
  const TerminalSize big{240, 67, 1920, 1072};
  Print("symbols_240x67", Measure(PictureMode::kSymbols, big), false);
  Print("symbols_240x67_libchafa", Measure(PictureMode::kSymbols, big, ImageMaker::kLibchafa, 12), false);
  Print("sixel_240x67", Measure(PictureMode::kSixel, big), false);
  Print("kitty_240x67", Measure(PictureMode::kKitty, big), false);
  const DeflateFigures deflate = MeasureDeflaters(vga);
  std::printf("  \"deflate_640x480\": {\"own_us\": %.1f, \"own_bytes\": %.0f, \"libdeflate_us\": %.1f, "
              "\"rgb_only_us\": %.1f, \"libdeflate_bytes\": %.0f}\n",
              deflate.own_us, deflate.own_bytes, deflate.libdeflate_us, deflate.rgb_only_us, deflate.libdeflate_bytes);
  std::printf("}\n");
  return 0;
}
