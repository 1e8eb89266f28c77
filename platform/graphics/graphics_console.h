// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The console of a graphics program: keys come from its display, text
// goes to standard output as a line, as DOS printed it after leaving
// graphics.

#include <cstdio>
#include <string>

#include "console.h"
#include "key_source.h"

class GraphicsConsoleDevice : public ConsoleDevice {
 public:
  explicit GraphicsConsoleDevice(KeySource& keys, std::FILE* out = stdout);

  void Show(const TextScreen&) override {}
  void Wait(int timeout_ms, size_t key_room, std::vector<KeyEvent>& out) override;
  int64_t NowMs() override;
  // Colour only on a terminal, set back after each piece of text. A write
  // that fails ends the program with run-time error 101.
  void Echo(std::string_view text, uint8_t colour, bool line_end) override;

 private:
  KeySource& keys_;
  std::FILE* out_ = nullptr;
  bool colour_terminal_ = false;
};
