// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "display_choice.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The Linux virtual terminals are /dev/tty1 to /dev/tty63, major 4.
constexpr unsigned kVirtualTerminalMajor = 4;
constexpr unsigned kLastVirtualTerminal = 63;

// A variable set to an empty string counts as not set.
bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Looks at the device behind standard input, so redirected input gives false. The range check
// matters because serial lines share major 4: /dev/ttyS0 is minor 64 and fails it.
bool OnVirtualTerminal() {
  struct stat status {};
  if (fstat(STDIN_FILENO, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  return major(status.st_rdev) == kVirtualTerminalMajor && minor(status.st_rdev) >= 1 &&
         minor(status.st_rdev) <= kLastVirtualTerminal;
}

// A graphics card whose display this user may drive.
bool DirectRenderingCardUsable() {
  glob_t cards{};
  bool usable = false;
  if (glob("/dev/dri/card*", 0, nullptr, &cards) == 0) {
    for (size_t i = 0; i < cards.gl_pathc && !usable; ++i) {
      // Opening for reading and writing tests this user's permission; the descriptor is closed at
      // once, and the first card that opens ends the loop.
      const int fd = open(cards.gl_pathv[i], O_RDWR | O_CLOEXEC);
      if (fd >= 0) {
        usable = true;
        close(fd);
      }
    }
  }
  globfree(&cards);
  return usable;
}

}  // namespace

// Empty when the option is none of these, and also when the name after "--terminal=" is unknown:
// it does not fall back to plain "--terminal".
std::optional<DisplayRequest> ParseDisplayOption(std::string_view option) {
  if (option == "--window") return DisplayRequest{DisplayKind::kWindow, std::nullopt};
  if (option == "--terminal") return DisplayRequest{DisplayKind::kTerminal, std::nullopt};
  constexpr std::string_view kTerminalMode = "--terminal=";
  if (option.starts_with(kTerminalMode)) {
    if (auto mode = PictureModeNamed(option.substr(kTerminalMode.size()))) {
      return DisplayRequest{DisplayKind::kTerminal, mode};
    }
  }
  return std::nullopt;
}

DisplaySurroundings LookAround() {
  DisplaySurroundings around;
  around.desktop = IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
  around.console_graphics = OnVirtualTerminal() && DirectRenderingCardUsable();
  around.terminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
  return around;
}

// An explicit request wins over the surroundings. Over ssh with no display variable set, standard
// input is a pseudo-terminal, not major 4, so an interactive session gets kTerminal; with input or
// output piped it gets kWindow.
DisplayKind ChooseDisplay(const DisplayRequest& request, const DisplaySurroundings& around) {
  if (request.kind) return *request.kind;
  if (around.desktop || around.console_graphics) return DisplayKind::kWindow;
  return around.terminal ? DisplayKind::kTerminal : DisplayKind::kWindow;
}
