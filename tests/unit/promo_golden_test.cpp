// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// Every pixel of two frames of the show pinned: the final frame and a
// camera frame, drawn with the fixed random source the README's pictures
// use. A frame that differs from its stored hash is written out as a PPM
// image beside the test, to be looked at and, if the change was meant,
// its new hash stored here.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fixed_show.h"
#include "graphics_kernel.h"
#include "key_codes.h"
#include "page_scaler.h"
#include "palette.h"

namespace {

// FNV-1a over the page's palette indices.
uint64_t PageHash(const Page& page) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (uint8_t pixel : page.pixels) hash = (hash ^ pixel) * 0x100000001b3u;
  return hash;
}

std::string WritePpm(const Page& page, const std::string& name) {
  const std::string path = std::filesystem::absolute(name + ".ppm").string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "(could not write " + path + ")";
  std::fprintf(file, "P6\n%d %d\n255\n", kPageWidth_px, kPageHeight_px);
  for (uint8_t pixel : page.pixels) {
    const uint32_t argb = kDefaultPalette[pixel & 15];
    const unsigned char rgb[3] = {static_cast<unsigned char>(argb >> 16), static_cast<unsigned char>(argb >> 8),
                                  static_cast<unsigned char>(argb)};
    std::fwrite(rgb, 1, 3, file);
  }
  std::fclose(file);
  return path;
}

void ExpectGolden(const Page& page, uint64_t expected, const std::string& name) {
  const uint64_t hash = PageHash(page);
  if (hash == expected) return;
  ADD_FAILURE() << name << " changed: hash 0x" << std::hex << hash << ", stored 0x" << expected
                << "; the frame is in " << WritePpm(page, name);
}

TEST(Golden, FinalFrame) {
  GraphicsKernel kernel;
  ASSERT_TRUE(FixedShow(kernel).DrawFinalFrame(kSystemFontDir));
  ExpectGolden(kernel.page(kernel.visualpage()), 0xd6be5cff27a03c7au, "golden-final-frame");
}

// The final frame after steering keys typed early in the camera phase,
// each taken in a camera frame of its own: what they change (the word's
// angle, the centre) adds up whichever frames take them, so the web page's
// test, which types the same keys at once, must come to this frame too.
// They take 13 places of the show's 15-key buffer, so none is dropped.
TEST(Golden, FinalFrameSteered) {
  GraphicsKernel kernel;
  FixedShow show(kernel);
  show.device.DeliverDuringWrites(true);
  for (const std::string_view key : {"8", "8", "2"}) show.device.Type(key);
  for (const uint8_t scan : {key::kRight, key::kRight, key::kUp, key::kUp, key::kLeft}) {
    show.device.Press(scan);
  }
  // The script has run dry by the final wait: the final frame is shown.
  EXPECT_THROW(show.DrawFinalFrame(kSystemFontDir), ScriptEnded);
  ExpectGolden(kernel.page(kernel.visualpage()), 0x2b1d48e325d97653u, "golden-final-frame-steered");
}

// The final frame as the window's sharp scaler shows it at 640 x 480: the
// web page's test reads its canvas back at that size and must find these
// pixels. FNV-1a over each pixel's red, green and blue bytes.
TEST(Golden, FinalFrameScaledSharp) {
  GraphicsKernel kernel;
  ASSERT_TRUE(FixedShow(kernel).DrawFinalFrame(kSystemFontDir));
  constexpr int kWidth_px = 640, kHeight_px = 480;
  PageScaler scaler(ScaleMode::kSharp, kWidth_px, kHeight_px);
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth_px) * kHeight_px);
  scaler.Draw(kernel.page(kernel.visualpage()), kDefaultPalette, reinterpret_cast<uint8_t*>(pixels.data()),
              kWidth_px * sizeof(uint32_t));
  uint64_t hash = 0xcbf29ce484222325u;
  for (uint32_t pixel : pixels) {
    for (int shift : {16, 8, 0}) hash = (hash ^ ((pixel >> shift) & 0xFF)) * 0x100000001b3u;
  }
  EXPECT_EQ(hash, 0x7f38af9f4fba345bu) << std::hex << hash;
}

TEST(Golden, CameraFrame) {
  GraphicsKernel kernel;
  ASSERT_TRUE(FixedShow(kernel).DrawCameraFrames(kSystemFontDir, kFixedCameraFrames));
  ExpectGolden(kernel.page(kernel.activepage()), 0x3deb3e22f54c08fcu, "golden-camera-frame");
}

}  // namespace
