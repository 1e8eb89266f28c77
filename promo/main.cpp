// promo: the credits screen of Emberfall.
#include <cstdio>
#include <string>

#include "demo.h"
#include "graphics_kernel.h"
#include "program_end.h"
#include "sdl_window.h"
#include "window_console.h"

namespace {

constexpr char kUsage[] = "Usage: promo [--help | --version]\n";

// The show on a display and the keys that come with it; the exit code.
int RunShow(GraphicsDisplay& display, KeySource& keys) {
  WindowConsoleDevice device(keys);
  Console console(device);
  GraphicsKernel graphics(&display);
  TimeOfDayRandom random;
  Demo demo(graphics, console, random);
  ProgramEnd end;
  try {
    RunPromo(demo, kSystemFontDir);
  } catch (const ProgramEnd& caught) {
    end = caught;
  }
  // A break can come with the graphics still up; the display closes first.
  graphics.restorecrtmode();
  display.Close();
  std::fputs(end.last_words.c_str(), stdout);
  std::fflush(stdout);
  return end.exit_code;
}

// Where the show is seen: the window.
int ShowOnChosenDisplay() {
  SdlWindow window;
  return RunShow(window, window);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::fputs("promo " EMBERFALL_VERSION "\n", stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    std::fputs("\nThe credits of the BBS door game Emberfall, in a window: 8 and 2 turn\n"
               "the word, the arrow keys move the view, L or Esc lets the letters\n"
               "settle, and a key at \"Hit that key!\" ends the show. Alt+Enter toggles\n"
               "full screen; Ctrl+C or closing the window leaves (exit code 255).\n"
               "Without a display it exits with code 1. See promo(1).\n",
               stdout);
    return 0;
  }
  if (argc > 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return ShowOnChosenDisplay();
}
