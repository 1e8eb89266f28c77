// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "show_run.h"

#include <memory>

#include "frame_pacer.h"

ShowEnding RunShow(const ShowPlace& place) {
  Console console(place.device, kShowKeyQueue);
  // The kernel's two 640 x 350 pages live on the heap: the web page's
  // WebAssembly stack is 64 KB, and anything past its end overwrites the
  // program's data.
  const auto graphics = std::make_unique<GraphicsKernel>(&place.display, place.load_font);
  Demo demo(*graphics, console, place.random);
  FramePacer pacer(place.display, kShowFramesPerSecond);
  demo.pacer = &pacer;
  ShowEnding ending;
  try {
    if (place.before) place.before();
    RunPromo(demo, place.font_dir);
    if (place.after) place.after(*graphics);
  } catch (const ProgramEnd& caught) {
    ending.end = caught;
  }
  try {
    graphics->restorecrtmode();
  } catch (const ProgramEnd&) {
    // The display went while the screen was given back (a caller's
    // connection, a terminal): the ending already known stands.
  }
  ending.graphics_failure = graphics->FailureReason();
  return ending;
}
