// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "graphics_console.h"

#include <unistd.h>

#include "colour_choice.h"
#include "cp437.h"
#include "dos_errors.h"
#include "monotonic_clock.h"
#include "program_end.h"

GraphicsConsoleDevice::GraphicsConsoleDevice(KeySource& keys, std::FILE* out)
    : keys_(keys), out_(out), colour_terminal_(isatty(fileno(out)) != 0 && !NoColourAsked()) {}

// The window's keys are all taken; those beyond the room are dropped, as
// the PC dropped keys beyond its buffer.
void GraphicsConsoleDevice::Wait(int timeout_ms, size_t /*key_room*/, std::vector<KeyEvent>& out) {
  keys_.TakeKeys(timeout_ms, out);
}

int64_t GraphicsConsoleDevice::NowMs() { return MonotonicMs(); }

void GraphicsConsoleDevice::Echo(std::string_view text, uint8_t colour, bool line_end) {
  std::string line;
  if (colour_terminal_) {
    // SGR 30 to 37 set the eight dark colours, 90 to 97 the bright ones.
    const int ansi = AnsiColourOf(colour);
    line += "\x1b[" + std::to_string(ansi < 8 ? 30 + ansi : 90 + ansi - 8) + "m";
  }
  line += cp437::ToUtf8(std::string(text));
  if (colour_terminal_) line += "\x1b[0m";
  if (line_end) line += "\n";
  if (std::fputs(line.c_str(), out_) < 0 || std::fflush(out_) != 0) {
    RunTimeError(dos_error::kWriteError, "console write");
  }
}
