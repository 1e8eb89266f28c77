// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once

// A terminal's size in cells and, where it tells them, pixels (else 0).
struct TerminalSize {
  int columns = 0;
  int rows = 0;
  int width_px = 0;
  int height_px = 0;
};
