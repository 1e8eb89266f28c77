// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// Shows a page of alternating one-pixel rows, white on black, in promo's
// window until the window is closed or the program is interrupted, so a
// test can read back how the rows were scaled.
// Usage: window_pattern sharp|nearest
#include <cstdio>
#include <vector>

#include "page_scaler.h"
#include "sdl_window.h"

int main(int argc, char** argv) {
  const auto mode = argc == 2 ? ScaleModeNamed(argv[1]) : std::nullopt;
  if (!mode) {
    std::fputs("Usage: window_pattern sharp|nearest\n", stderr);
    return 2;
  }
  static Page page;
  for (int y = 1; y < kPageHeight_px; y += 2) {
    for (int x = 0; x < kPageWidth_px; ++x) page.pixels[static_cast<size_t>(y) * kPageWidth_px + x] = 15;
  }
  SdlWindow window(SdlWindow::Options{*mode});
  if (!window.Open()) {
    std::fprintf(stderr, "window_pattern: %s\n", window.FailureReason().c_str());
    return 1;
  }
  window.Present(page);
  std::vector<KeyEvent> keys;
  for (;;) {
    keys.clear();
    window.TakeKeys(-1, keys);
    for (const KeyEvent& key : keys) {
      if (key.kind == KeyEvent::Kind::kBreak) return 0;
    }
  }
}
