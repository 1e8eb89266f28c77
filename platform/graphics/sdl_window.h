#pragma once
// The graphics kernel's display on a desktop: an SDL window that shows
// the 640 x 350 page at the monitor's 4:3 shape, paces frames to a steady
// rate, and turns the window's keys into PC keys.

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics_kernel.h"
#include "key_source.h"

// What a key pressed in the window does: gives the program a PC key (or
// the break), toggles full screen, or nothing.
struct WindowKeyAction {
  enum class Kind { kNone, kKey, kToggleFullScreen };
  Kind kind = Kind::kNone;
  KeyEvent key{};
  // A keypad digit: the text event SDL sends for the same press next
  // repeats it and is dropped.
  char drop_text = 0;
};
// sym, scancode and modifiers as SDL gives them in a key event's keysym.
WindowKeyAction MapWindowKey(int32_t sym, int scancode, uint16_t modifiers);

class SdlWindow : public GraphicsDisplay, public KeySource {
 public:
  // Frames are shown at this rate, whatever the monitor's refresh rate;
  // all motion of the demo is counted per frame, so this is its pace.
  static constexpr int kFramesPerSecond = 60;

  SdlWindow();
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  bool Open() override;
  void Present(const Page& page) override;
  void Close() override;

  void TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) override;

 private:
  struct State;
  void Handle(const void* event);
  void HandleWindowEvent(const void* event);
  void HandleKeyDown(const void* event);
  void HandleText(const void* event);
  // Shows the texture as it is, letterboxed to the window.
  void Redraw();
  std::unique_ptr<State> state_;
};
