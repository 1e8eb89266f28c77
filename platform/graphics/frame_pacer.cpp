// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "frame_pacer.h"

namespace {

// How many frames behind a frame may fall before the count starts afresh.
constexpr int64_t kFramesBehindAtMost = 2;

}  // namespace

FramePacer::FramePacer(FrameClock& clock, int frames_per_second)
    : clock_(clock), interval_us_(1'000'000 / frames_per_second), next_us_(clock.NowUs()) {}

void FramePacer::WaitForNextFrame() {
  next_us_ += interval_us_;
  const int64_t now = clock_.NowUs();
  if (now > next_us_ + kFramesBehindAtMost * interval_us_) next_us_ = now;
  clock_.WaitUntil(next_us_);
}
