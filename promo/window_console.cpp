/*
 * Takes keys from the window and echoes console text to a stdio stream as UTF-8, with colour
 * sequences only if that stream was a terminal at construction.
 */
#include "window_console.h"

#include <time.h>
#include <unistd.h>

#include "cp437.h"

namespace {
// PC colour numbers as ANSI foreground colours (red and blue change places).
constexpr int kAnsiOfPc[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
}  // namespace

WindowConsoleDevice::WindowConsoleDevice(SdlWindow& window, std::FILE* out)
    : window_(window), out_(out), colour_terminal_(isatty(fileno(out)) != 0) {}

void WindowConsoleDevice::Wait(int timeout_ms, std::vector<KeyEvent>& out) {
  window_.TakeKeys(timeout_ms, out);
}

int64_t WindowConsoleDevice::NowMs() {
  timespec now{};
  // Setting the system's date cannot make this clock jump, so differences between two readings
  // stay true.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void WindowConsoleDevice::Echo(std::string_view text, uint8_t colour, bool line_end) {
  std::string line;
  // The mask keeps the index inside the table: 12 gives 91, and so does 28.
  if (colour_terminal_) line += "\x1b[" + std::to_string(kAnsiOfPc[colour & 15]) + "m";
  line += cp437::ToUtf8(std::string(text));
  if (colour_terminal_) line += "\x1b[0m";
  if (line_end) line += "\n";
  std::fputs(line.c_str(), out_);
  // Without the flush, text with no line end could wait unseen in the stream's buffer.
  std::fflush(out_);
}
