// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The show wired once for every place it is seen (a window, a terminal, a
// BBS caller, a web page): the kernel on the display, the console on the
// device, the demo paced to the display's frames, and the ending caught.
// Each place brings only what differs: its display and device, its random
// source and font, and what it does before and after.

#include <functional>
#include <string>

#include "console.h"
#include "demo.h"
#include "graphics_kernel.h"
#include "program_end.h"

struct ShowPlace {
  GraphicsDisplay& display;
  ConsoleDevice& device;
  RandomSource& random;
  FontLoader load_font = ConsoleFont::Load;
  // The folder the show's font is looked for in.
  std::string font_dir = kSystemFontDir;
  // Runs first, as part of the show: a ProgramEnd it throws ends the show.
  std::function<void()> before;
  // Runs after a show that ran to its end, on the finished kernel.
  std::function<void(const GraphicsKernel&)> after;
};

struct ShowEnding {
  ProgramEnd end;
  // Why the graphics failed, when they did; may quote the user's own text.
  std::string graphics_failure;
};

// Runs the whole show and gives the screen back; how it ended.
ShowEnding RunShow(const ShowPlace& place);
