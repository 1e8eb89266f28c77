// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "door_run.h"

#include <cstdio>
#include <memory>

#include "demo.h"
#include "door_show.h"
#include "escaped_text.h"
#include "built_in_console_font.h"
#include "graphics_kernel.h"
#include "program_end.h"

namespace {

void Explain(const ProgramEnd& end) {
  if (!end.explanation.empty()) std::fprintf(stderr, "promo: %s\n", end.explanation.c_str());
}

}  // namespace

int RunDoorShow(const DoorSettings& settings, RandomSource& random, const FinalPageSeen& final_page) {
  std::unique_ptr<DoorConnection> door;
  try {
    door = std::make_unique<DoorConnection>(settings);
  } catch (const ProgramEnd& refused) {
    // A drop file that cannot be used: nothing reached the caller, and the
    // one line on it names the program already.
    std::fputs(refused.explanation.c_str(), stderr);
    return refused.exit_code;
  }
  DoorShowDisplay display(*door);
  DoorShowConsoleDevice device(display, *door);
  Console console(device, kShowKeyQueue);
  GraphicsKernel graphics(&display, BuiltInConsoleFont);
  Demo demo(graphics, console, random);
  FramePacer pacer(display, kShowFramesPerSecond);
  demo.pacer = &pacer;
  ProgramEnd end;
  try {
    door->Start();
    RunPromo(demo, kSystemFontDir);
    if (final_page) final_page(graphics.page(graphics.visualpage()), door->rows());
  } catch (const ProgramEnd& caught) {
    end = caught;
  }
  try {
    graphics.restorecrtmode();
  } catch (const ProgramEnd&) {
    // The connection went while the screen was given back: the ending
    // already known stands.
  }
  door->Finish(end.exit_code, end.last_words);
  Explain(end);
  // The reason may quote the sysop's own text (the font's folder).
  if (!graphics.FailureReason().empty()) {
    std::fprintf(stderr, "promo: %s\n", EscapedForTerminal(graphics.FailureReason()).c_str());
  }
  return end.exit_code;
}
