// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Milliseconds on the system's monotonic clock, which never jumps when the
// wall clock is set: the consoles time their waits and pauses by it.

#include <algorithm>
#include <cstdint>

int64_t MonotonicMs();

// How long a loop may sleep from now_ms: until deadline_ms (-1: without
// end) or until the soonest of the times Before names, never less than 0.
class SoonestWait {
 public:
  SoonestWait(int64_t now_ms, int64_t deadline_ms)
      : now_ms_(now_ms), wait_ms_(deadline_ms < 0 ? -1 : std::max<int64_t>(0, deadline_ms - now_ms)) {}
  void Before(int64_t at_ms) {
    const int64_t until = std::max<int64_t>(0, at_ms - now_ms_);
    wait_ms_ = wait_ms_ < 0 ? until : std::min(wait_ms_, until);
  }
  int64_t ms() const { return wait_ms_; }

 private:
  int64_t now_ms_;
  int64_t wait_ms_;
};

// The time as a part that keeps time rules reads it: the monotonic clock
// in the programs, a clock of the test's own in their tests, so that a
// rule of minutes is checked without waiting minutes.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() const = 0;
};

class MonotonicClock final : public Clock {
 public:
  int64_t NowMs() const override { return MonotonicMs(); }
};
