// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What the console makes of a terminal's mouse report: the left button
// pressed on a cell, or the wheel turned. Other buttons, releases and
// motion mean nothing to either program and never become events.

#include <cstdint>

struct MouseEvent {
  enum class Kind : uint8_t { kPress, kWheelUp, kWheelDown };
  Kind kind = Kind::kPress;
  // The cell under the pointer, counted from 1 like the screen's.
  int column = 1;
  int row = 1;

  bool operator==(const MouseEvent&) const = default;
};
