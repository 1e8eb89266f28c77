// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// promo's show for a BBS caller, over the door's connection: the visual
// page as code page 437 cells in the PC's colours (or as a sixel image
// where the caller's terminal says it draws them, or as plain text for an
// ASCII caller), the caller's keys, and the closing line.
//
// Frames are paced by the caller's own terminal: a cursor position query
// follows each frame, and the next frame goes only once it is answered,
// so that at most one frame is ever on its way. A slow caller (2,400 bps)
// therefore sees frames dropped, never queued, while the show keeps its
// own pace; a caller that never answers gets a frame every few seconds.
// What the caller has answered before tells the two apart.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "answer_gate.h"
#include "console.h"
#include "door_connection.h"
#include "graphics_console.h"
#include "graphics_kernel.h"
#include "key_source.h"

class DoorShowDisplay : public GraphicsDisplay, public KeySource {
 public:
  // A caller's terminal that has never answered may not know the query:
  // after this long without an answer the next frame goes anyway.
  static constexpr int64_t kAnswerPatience_ms = AnswerGate::kPatience_ms;
  // One that has answered before is waited for as long as a frame takes
  // on the slowest line (2 KB at 2,400 bps, with room to spare), so that
  // its frames never queue; only an answer lost on the way costs this.
  static constexpr int64_t kAnsweringPatience_ms = 20000;
  // How long the caller's terminal has to answer the attributes query
  // before the show starts in cells.
  static constexpr int64_t kAttributesWait_ms = 300;
  // The caller is sent every other frame of the show's 60 a second at
  // the most: a BBS with many nodes runs many shows on one machine, and
  // each frame sent costs its own time in the network stack, on both
  // ends, whatever the line. The motion keeps its pace.
  static constexpr int64_t kLeastFrameGap_ms = 25;
  // An ASCII terminal answers no queries: its whole screens go this far
  // apart, and only once the last one has left.
  static constexpr int64_t kAsciiFrameInterval_ms = 3000;

  enum class Picture : uint8_t { kCells, kSixel, kAscii };

  explicit DoorShowDisplay(DoorConnection& door);
  ~DoorShowDisplay() override;
  DoorShowDisplay(const DoorShowDisplay&) = delete;
  DoorShowDisplay& operator=(const DoorShowDisplay&) = delete;

  // Asks the caller's terminal what it draws (ANSI callers) and hides the
  // cursor.
  bool Open() override;
  // Keeps the page as the newest state and sends it once the frame before
  // is answered.
  void Present(const Page& page) override;
  void WaitUntil(int64_t at_us) override;
  // Text mode again: the caller's screen cleared, the cursor home and shown.
  void Close() override;
  // Keys that came, waiting up to timeout_ms (-1 without end) for one. A
  // lost connection, the caller's time or the idle time running out end
  // the program from here (ProgramEnd).
  void TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) override;

  Picture picture() const;

 private:
  struct State;
  // Runs input, time limits and output until deadline_ms (-1: no end),
  // or until a key is there when stop_at_key is set.
  void Pump(int64_t deadline_ms, bool stop_at_key);
  void ReadInput();
  void Service();
  bool FrameBeforeTaken(int64_t now_ms);
  void RenderFrame(std::string& out);
  int64_t NextWaitMs(int64_t deadline_ms, int64_t now_ms) const;

  std::unique_ptr<State> state_;
};

// The console of the show in a door: keys from the display, as in a
// window, and the closing line to the caller in code page 437 (in colour
// for an ANSI caller).
class DoorShowConsoleDevice : public GraphicsConsoleDevice {
 public:
  DoorShowConsoleDevice(KeySource& keys, DoorConnection& door) : GraphicsConsoleDevice(keys), door_(door) {}
  void Echo(std::string_view text, uint8_t colour, bool line_end) override;

 private:
  DoorConnection& door_;
};
