// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The frame gate both shows use, in a terminal and for a door's caller: a
// query follows each frame, and the next frame goes only once the
// terminal has answered it, so that at most one frame is ever on its way
// and a slow line drops frames rather than queue them. A terminal that
// gives no answer within the patience gets the next frame anyway; bytes
// of ours still in the line (a serial line, a socket) hold it too, and
// are looked at again soon.

#include <cstdint>

#include "monotonic_clock.h"

class AnswerGate {
 public:
  // How long a frame's answer is waited for at the most, unless the show
  // says otherwise: a distant link's round trip (up to 2 s) and the
  // frame's own time on the line.
  static constexpr int64_t kPatience_ms = 2500;
  // A line that still holds bytes is looked at again this soon.
  static constexpr int64_t kLineLook_ms = 5;

  enum class State : uint8_t {
    // Nothing of ours awaits an answer: the next frame may go.
    kFree,
    // A frame went with its query; its answer has not come.
    kAwaited,
  };
  // What the gate says of the frame before, at a given time.
  enum class Before : uint8_t {
    kTaken,
    // Its answer has not come, and may still.
    kAwaited,
    // Its answer did not come within the patience: given up on, the next
    // frame goes.
    kGivenUp,
  };

  State state() const { return state_; }

  // The frame that went at now_ms has its query behind it.
  void Asked(int64_t now_ms) {
    state_ = State::kAwaited;
    asked_ms_ = now_ms;
  }
  // Its answer came, or nothing is awaited any more (the screen was
  // entered anew, the show closed).
  void Answered() { state_ = State::kFree; }

  // Whether the frame before is out of the way at now_ms, its answer
  // waited for up to patience_ms.
  Before FrameBefore(int64_t now_ms, int64_t patience_ms = kPatience_ms) {
    if (state_ == State::kFree) return Before::kTaken;
    if (now_ms < asked_ms_ + patience_ms) return Before::kAwaited;
    state_ = State::kFree;
    return Before::kGivenUp;
  }
  // Whether bytes still in the line hold the next frame; they are looked
  // at again soon.
  bool LineHolds(int64_t now_ms, int bytes_in_line) {
    if (bytes_in_line <= 0) return false;
    LookAgainAt(now_ms + kLineLook_ms);
    return true;
  }
  // The show looks again at at_ms (a frame held for a reason of its own).
  void LookAgainAt(int64_t at_ms) { look_again_ms_ = at_ms; }

  // The soonest the gate may open by itself: the patience's end, or the
  // next look at the line.
  void WakeBefore(SoonestWait& wait, int64_t now_ms, int64_t patience_ms = kPatience_ms) const {
    if (state_ == State::kAwaited) wait.Before(asked_ms_ + patience_ms);
    if (look_again_ms_ > now_ms) wait.Before(look_again_ms_);
  }

 private:
  State state_ = State::kFree;
  int64_t asked_ms_ = 0;
  int64_t look_again_ms_ = 0;
};
