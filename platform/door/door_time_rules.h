// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The two limits on a door caller: the time the BBS gave (the drop file's
// minutes left, counted from the door's start) and the idle time (no key
// for --idle minutes). Pure rules over times given in: whoever keeps them
// reads its own clock.

#include <cstdint>
#include <optional>
#include <string>

inline constexpr int64_t kDoorMinute_ms = 60 * 1000;

class DoorTimeRules {
 public:
  enum class Ending : uint8_t { kNone, kTimeUp, kIdle };

  // minute_ms is a minute's length: a minute, but for tests.
  DoorTimeRules(int64_t start_ms, int idle_minutes, std::optional<int> minutes_left,
                int64_t minute_ms = kDoorMinute_ms);

  // A key came at at_ms: the idle time starts again.
  void KeyAt(int64_t at_ms);
  // When the sooner limit runs out.
  int64_t DeadlineMs() const;
  // The limit run out by now_ms; the caller's time first, as it is the
  // BBS's rule and idle only the door's.
  Ending EndingAt(int64_t now_ms) const;
  // The one-line notice of an ending, CR LF at its end.
  std::string Notice(Ending ending) const;

 private:
  int idle_minutes_;
  int64_t idle_ms_;
  int64_t last_key_ms_;
  std::optional<int64_t> time_up_ms_;
};
