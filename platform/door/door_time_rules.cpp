// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "door_time_rules.h"

#include <algorithm>

// Turns the two limits into absolute times on the owner's clock: key times push the idle one
// forward, while the time-up one stays fixed. An owner can wait until DeadlineMs, ask EndingAt
// which limit ran out, and send its Notice.
DoorTimeRules::DoorTimeRules(int64_t start_ms, int idle_minutes, std::optional<int> minutes_left, int64_t minute_ms)
    : idle_minutes_(std::max(1, idle_minutes)), idle_ms_(idle_minutes_ * minute_ms), last_key_ms_(start_ms) {
  // Zero minutes left puts the limit at start_ms itself, so the first EndingAt from then on gives
  // kTimeUp.
  if (minutes_left) time_up_ms_ = start_ms + *minutes_left * minute_ms;
}

// A key time older than the last one never shortens the idle time.
void DoorTimeRules::KeyAt(int64_t at_ms) { last_key_ms_ = std::max(last_key_ms_, at_ms); }

int64_t DoorTimeRules::DeadlineMs() const {
  const int64_t idle_at = last_key_ms_ + idle_ms_;
  return time_up_ms_ ? std::min(idle_at, *time_up_ms_) : idle_at;
}

DoorTimeRules::Ending DoorTimeRules::EndingAt(int64_t now_ms) const {
  // Reaching a limit counts as past it, so EndingAt(DeadlineMs()) is never kNone and a wait until
  // the deadline cannot spin.
  if (time_up_ms_ && now_ms >= *time_up_ms_) return Ending::kTimeUp;
  if (now_ms >= last_key_ms_ + idle_ms_) return Ending::kIdle;
  return Ending::kNone;
}

std::string DoorTimeRules::Notice(Ending ending) const {
  switch (ending) {
    case Ending::kTimeUp:
      return "Your time on the BBS is used up: the door closes.\r\n";
    case Ending::kIdle:
      return "No key for " + std::to_string(idle_minutes_) + (idle_minutes_ == 1 ? " minute" : " minutes") +
             ": the door closes.\r\n";
    case Ending::kNone:
      break;
  }
  return {};
}
