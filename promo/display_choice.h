// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Where promo's show is seen: a window where there is a display, else the
// terminal it was started from, unless the command line says which.

#include <optional>
#include <string_view>

#include "picture_mode.h"

enum class DisplayKind : uint8_t { kWindow, kTerminal };

struct DisplayRequest {
  // Set by --window or --terminal; without either, chosen as below.
  std::optional<DisplayKind> kind;
  // --terminal=symbols|sixel|kitty; otherwise the terminal's best.
  std::optional<PictureMode> picture;
};

// "--window", "--terminal" or "--terminal=MODE"; nullopt for anything else.
std::optional<DisplayRequest> ParseDisplayOption(std::string_view option);

struct DisplaySurroundings {
  // DISPLAY or WAYLAND_DISPLAY is set.
  bool desktop = false;
  // Started on a Linux virtual terminal whose graphics can be opened.
  bool console_graphics = false;
  // Standard input and output are a terminal.
  bool terminal = false;
};

// What this process has around it.
DisplaySurroundings LookAround();

// A desktop or console graphics get the window; else a terminal gets the
// show; with neither, the window, whose failure is the BGI error.
DisplayKind ChooseDisplay(const DisplayRequest& request, const DisplaySurroundings& around);
