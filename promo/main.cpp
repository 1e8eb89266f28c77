// promo: the credits screen of Emberfall.
#include <cstdio>

#include "demo.h"
#include "graphics_kernel.h"
#include "program_end.h"
#include "sdl_window.h"
#include "window_console.h"

#ifndef EMBERFALL_FONT_DIR
#define EMBERFALL_FONT_DIR "/usr/share/consolefonts"
#endif

int main() {
  SdlWindow window;
  WindowConsoleDevice device(window);
  Console console(device);
  GraphicsKernel graphics(&window);
  TimeOfDayRandom random;
  Demo demo(graphics, console, random);
  ProgramEnd end;
  try {
    RunPromo(demo, EMBERFALL_FONT_DIR);
  } catch (const ProgramEnd& caught) {
    end = caught;
  }
  // A break can come with the graphics still up; the window closes first.
  graphics.restorecrtmode();
  window.Close();
  std::fputs(end.last_words.c_str(), stdout);
  std::fflush(stdout);
  return end.exit_code;
}
