// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Where the keys of a graphics display come from: the window, or a
// test's script.

#include <vector>

#include "key_decoder.h"

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Keys that arrived, waiting up to timeout_ms (-1 without end, 0 not at
  // all) for one. A closed window, SIGINT or SIGTERM arrive as a break.
  virtual void TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) = 0;
};
