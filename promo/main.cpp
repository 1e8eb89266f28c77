// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// promo: the credits screen of Emberfall.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "demo.h"
#include "door_run.h"
#include "display_choice.h"
#include "dos_errors.h"
#include "escaped_text.h"
#include "idle_minutes.h"
#include "built_in_console_font.h"
#include "graphics_kernel.h"
#include "option_parser.h"
#include "page_scaler.h"
#include "program_end.h"
#include "sdl_window.h"
#include "show_run.h"
#include "terminal_display.h"
#include "graphics_console.h"

namespace {

constexpr char kUsage[] =
    "Usage: promo [OPTION]...\n"
    "The credits of the BBS door game Emberfall, in a window or in the terminal.\n"
    "\n"
    "  --scale=sharp      show every row of the picture at one height (the default)\n"
    "  --scale=nearest    repeat whole rows, as a plain stretch does\n"
    "  --window           show it in a window, even from a terminal\n"
    "  --terminal         show it in the terminal, even on a desktop\n"
    "  --terminal=KIND    in the terminal as KIND: symbols, sixel or kitty\n"
    "  --door[=DROPFILE]  run as a BBS door, shown to the caller the drop file\n"
    "                     (DOOR32.SYS, DOOR.SYS or DORINFO1.DEF) names, or on\n"
    "                     standard input and output without one\n"
    "  --idle=MINUTES     as a door, end after MINUTES without a key (default 5)\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and the licence and exit\n";
constexpr char kAbout[] =
    "\n8 and 2 turn the word, the arrow keys move the view, L or Esc lets the\n"
    "letters settle, and a key at \"Hit that key!\" ends the show. Alt+Enter or\n"
    "F11 toggles full screen; Ctrl+C or closing the window leaves (exit code\n"
    "255). A long option may be cut to any start that names it alone\n"
    "(--sc=nearest). Without a display the show runs in the terminal, in\n"
    "sixels, kitty graphics or symbols as the terminal can show them; with\n"
    "neither it exits with code 1. See promo(1).\n"
    "\n";
constexpr OptionSpec kOptions[] = {{"help", 'h', false},   {"version", 'V', false},
                                   {"scale", 0, true},     {"window", 0, false},
                                   {"terminal", 0, false, true}, {"door", 0, false, true},
                                   {"idle", 0, true}};

// Writes the whole text; output that did not arrive (a full disk, a closed
// pipe) is a write error, as bbsconfig's, not a success.
int WriteOutput(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "promo: the output could not be written: %s\n", std::strerror(errno));
  return dos_error::kWriteError;
}

// The last words on standard output; where that fails (a full disk, a
// closed pipe), on standard error.
void SayLastWords(const std::string& words) {
  if (words.empty()) return;
  if (std::fputs(words.c_str(), stdout) < 0 || std::fflush(stdout) != 0) std::fputs(words.c_str(), stderr);
}

// The show on a display and the keys that come with it; the exit code.
int ShowWith(GraphicsDisplay& display, KeySource& keys) {
  GraphicsConsoleDevice device(keys);
  TimeOfDayRandom random;
  const ShowEnding ending =
      RunShow(ShowPlace{.display = display, .device = device, .random = random, .load_font = BuiltInConsoleFont});
  // A break can come with the graphics still up; the display closes first.
  display.Close();
  SayLastWords(ending.end.last_words);
  // The reason may quote the user's own text (the display's name).
  if (!ending.graphics_failure.empty()) {
    std::fprintf(stderr, "promo: %s\n", EscapedForTerminal(ending.graphics_failure).c_str());
  }
  return ending.end.exit_code;
}

// Where the show is seen: a window, or the terminal promo runs in.
int ShowOnChosenDisplay(ScaleMode scale, const DisplayRequest& request) {
  if (ChooseDisplay(request, LookAround()) == DisplayKind::kTerminal) {
    TerminalDisplay terminal(TerminalDisplay::Options{.mode = request.picture});
    return ShowWith(terminal, terminal);
  }
  SdlWindow window(SdlWindow::Options{scale});
  return ShowWith(window, window);
}

// A closed standard output is held open on /dev/full: writing the
// closing line fails there as it would have, and no file opened later
// (the display's connection) can take its number.
void HoldClosedStandardOutput() {
  if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return;
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full >= 0 && full != STDOUT_FILENO) {
    dup2(full, STDOUT_FILENO);
    close(full);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = ParseOptions(kOptions, std::vector<std::string>(argv + 1, argv + argc));
  ScaleMode scale = ScaleMode::kSharp;
  DisplayRequest request;
  std::optional<DoorSettings> door;
  std::optional<int> idle_minutes;
  std::string error = parsed.error;
  // As in GNU programs, --help or --version acts where it stands.
  for (const ParsedOption& option : parsed.options) {
    const std::string_view name = option.entry->long_name;
    if (name == "version") return WriteOutput(VersionText("promo", EMBERFALL_VERSION));
    if (name == "help") return WriteOutput(std::string(kUsage) + kAbout + kReportBugsLine);
    if (name == "scale") {
      const auto named = ScaleModeNamed(option.value);
      if (named) scale = *named;
      if (!named && error.empty()) error = "unknown scale '" + option.value + "' (sharp or nearest)";
    }
    if (name == "door") {
      door = DoorSettings{};
      if (!option.value.empty()) door->drop_file = option.value;
    }
    if (name == "idle") {
      idle_minutes = IdleMinutesOf(option.value);
      if (!idle_minutes && error.empty()) error = IdleMinutesError(option.value);
    }
    if (name == "window" || name == "terminal") {
      const std::string written = "--" + std::string(name) + (option.value.empty() ? "" : "=" + option.value);
      const auto display = ParseDisplayOption(written);
      if (display) request = *display;
      if (!display && error.empty()) error = "unknown terminal picture '" + option.value + "' (symbols, sixel or kitty)";
    }
  }
  if (error.empty() && !parsed.operands.empty()) error = "unexpected argument '" + parsed.operands[0] + "'";
  if (error.empty() && idle_minutes && !door) error = "--idle is for --door alone";
  if (!error.empty()) {
    std::fputs(OptionErrorText("promo", error).c_str(), stderr);
    return 2;
  }
  // A closed pipe ends the closing line's write with an error, not the
  // program with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  HoldClosedStandardOutput();
  if (door) {
    if (idle_minutes) door->idle_minutes = *idle_minutes;
    TimeOfDayRandom random;
    return RunDoorShow(*door, random);
  }
  return ShowOnChosenDisplay(scale, request);
}
