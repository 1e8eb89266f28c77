// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The graphics kernel's display on a desktop: an SDL window that shows
// the 640 x 350 page at the monitor's 4:3 shape, scaled by our own scaler
// straight into the window's surface, paces frames to a steady rate, and
// turns the window's keys into PC keys.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics_kernel.h"
#include "page_scaler.h"
#include "key_source.h"
#include "keyboard_map.h"

// What a key pressed in the window does: the keyboard map's action (see
// keyboard_map.h, which the web page shares).
using WindowKeyAction = KeyAction;
// sym, scancode and modifiers as SDL gives them in a key event's keysym.
WindowKeyAction MapWindowKey(int32_t sym, int scancode, uint16_t modifiers);

class SdlWindow : public GraphicsDisplay, public KeySource {
 public:
  struct Options {
    ScaleMode scale = ScaleMode::kSharp;
    // The window's first size; 0 picks the largest whole multiple of
    // 640 x 480 that fits the desktop.
    int width_px = 0;
    int height_px = 0;
  };

  explicit SdlWindow(Options options);
  SdlWindow() : SdlWindow(Options{}) {}
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  bool Open() override;
  void Present(const Page& page) override;
  // Sleeps until at_us, then takes the window's events that came.
  void WaitUntil(int64_t at_us) override;
  void Close() override;
  std::string FailureReason() const override;

  void TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) override;

 private:
  struct State;
  // Acts on SIGINT (the break) and an ending signal (thrown).
  void TakeSignals();
  void Handle(const void* event);
  void HandleWindowEvent(const void* event);
  void HandleKeyDown(const void* event);
  void HandleText(const void* event, char text_to_drop);
  void ToggleFullScreen();
  // The last page again, for a window uncovered or resized.
  void Redraw();
  // Draws the page; show_whole hands the whole window to the display, as
  // an uncovered window needs, not only the rows that changed.
  void Draw(const Page& page, bool show_whole);
  void DrawThroughRenderer(const Page& page);
  bool FitTarget(int width_px, int height_px, const void* format);
  std::unique_ptr<State> state_;
};
