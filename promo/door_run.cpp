// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "door_run.h"

#include <cstdio>
#include <memory>

#include "built_in_console_font.h"
#include "door_show.h"
#include "escaped_text.h"
#include "program_end.h"
#include "show_run.h"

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
  ShowPlace place{.display = display, .device = device, .random = random, .load_font = BuiltInConsoleFont};
  place.before = [&door] { door->Start(); };
  if (final_page) {
    place.after = [&](const GraphicsKernel& graphics) { final_page(graphics.page(graphics.visualpage()), door->rows()); };
  }
  const ShowEnding ending = RunShow(place);
  door->Finish(ending.end.exit_code, ending.end.last_words);
  Explain(ending.end);
  // The reason may quote the sysop's own text (the font's folder).
  if (!ending.graphics_failure.empty()) {
    std::fprintf(stderr, "promo: %s\n", EscapedForTerminal(ending.graphics_failure).c_str());
  }
  return ending.end.exit_code;
}
