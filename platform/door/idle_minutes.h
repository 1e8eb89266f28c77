// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The --idle option both doors take: how many minutes a caller may leave
// the keys alone before the door closes.

#include <optional>
#include <string>

// The idle time a door allows at the most: a day.
inline constexpr int kMostIdleMinutes = 24 * 60;

// The minutes of --idle, or nothing when they are not a whole number from
// 1 to a day.
inline std::optional<int> IdleMinutesOf(const std::string& value) {
  if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int minutes = std::stoi(value);
  if (minutes < 1 || minutes > kMostIdleMinutes) return std::nullopt;
  return minutes;
}

// What is said of an --idle value IdleMinutesOf refuses.
inline std::string IdleMinutesError(const std::string& value) {
  return "--idle takes whole minutes from 1 to " + std::to_string(kMostIdleMinutes) + ", not '" + value + "'";
}
