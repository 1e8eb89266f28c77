// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The one pace of a show: each frame is due a frame's time after the one
// before, whatever display shows it, so that motion counted per frame
// keeps its speed. The clock is passed in, so that a test can step it.

#include <cstdint>

class FrameClock {
 public:
  virtual ~FrameClock() = default;
  // Microseconds on a clock that never goes back.
  virtual int64_t NowUs() = 0;
  // Returns at at_us, or at once when that has passed.
  virtual void WaitUntil(int64_t at_us) = 0;
};

class FramePacer {
 public:
  // The count starts now.
  FramePacer(FrameClock& clock, int frames_per_second);

  // Waits until the next frame is due. A frame far behind (a stalled
  // desktop, a stopped program) starts the count afresh rather than
  // rushing the frames it missed.
  void WaitForNextFrame();

 private:
  FrameClock& clock_;
  int64_t interval_us_;
  int64_t next_us_;
};
