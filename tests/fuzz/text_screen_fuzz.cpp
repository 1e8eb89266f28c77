// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The text screen model under any writes, cursor moves and colours: the
// cursor never leaves the screen, nothing is written outside it, and no
// byte shows as a line break.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "text_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  TextScreen screen;
  while (!input.Empty()) {
    switch (input.Byte() % 7) {
      case 0: screen.Clear(); break;
      case 1: {
        const int column = input.Int16(), row = input.Int16();
        screen.MoveCursor(column, row);
        break;
      }
      case 2: screen.SetForeground(input.Byte()); break;
      case 3: screen.Write(input.Text(255)); break;
      case 4: screen.Write(input.Byte()); break;
      case 5: screen.NewLine(); break;
      case 6: screen.CursorBack(); break;
    }
    if (screen.CursorColumn() < 1 || screen.CursorColumn() > kScreenColumns ||
        screen.CursorRow() < 1 || screen.CursorRow() > kScreenRows) {
      std::abort();
    }
  }
  // Every byte shows as a glyph: none breaks a row of the text form.
  const std::string text = screen.ToString();
  if (std::count(text.begin(), text.end(), '\n') != kScreenRows) std::abort();
  return 0;
}
