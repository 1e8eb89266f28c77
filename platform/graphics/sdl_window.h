#pragma once
// The graphics kernel's display on a desktop: an SDL window that shows
// the 640 x 350 page at the monitor's 4:3 shape, paces frames to a steady
// rate, and turns the window's keys into PC keys.

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics_kernel.h"
#include "key_decoder.h"

class SdlWindow : public GraphicsDisplay {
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

  // Keys that arrived, waiting up to timeout_ms (-1 without end) for one.
  // A closed window, SIGINT or SIGTERM arrive as a break.
  void TakeKeys(int timeout_ms, std::vector<KeyEvent>& out);
  bool IsOpen() const;

 private:
  struct State;
  void Handle(const void* event);
  // Shows the texture as it is, letterboxed to the window.
  void Redraw();
  std::unique_ptr<State> state_;
};
