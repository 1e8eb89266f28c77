// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// promo's window: the keys SDL reports as PC keys, and the console that
// takes its keys from the window and prints its text as a line.
#include <SDL_keycode.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "key_codes.h"
#include "program_end.h"
#include "sdl_window.h"
#include "graphics_console.h"

namespace {

// The tests check how SDL key presses turn into PC keys, and how a console on top of the window
// reads keys and writes text. MapWindowKey is tried from a table alone; for the console, a
// FakeKeySource hands scripted batches to a GraphicsConsoleDevice, and the Console built on that
// gives them out one character at a time. Text written by Echo goes to a pipe, a pseudo-terminal
// and a full device, to show plain output, colour and failure.
TEST(WindowKeys, SdlKeysBecomePcKeys) {
  using Kind = WindowKeyAction::Kind;
  struct Case {
    const char* name;
    SDL_Keycode sym;
    SDL_Scancode scancode;
    uint16_t modifiers;
    Kind kind;
    KeyEvent key;
    // The character whose text event has to be ignored after the key, or a keypad 8 would arrive
    // twice; 0 when there is none.
    char drop_text;
  };
  const KeyEvent kBreak{KeyEvent::Kind::kBreak, 0};
  const Case cases[] = {
      {"Ctrl+C", SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, Kind::kKey, kBreak, 0},
      {"Ctrl+Pause", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_RCTRL, Kind::kKey, kBreak, 0},
      {"Alt+Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, Kind::kToggleFullScreen, {}, 0},
      {"Alt+keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RALT, Kind::kToggleFullScreen, {}, 0},
      {"keypad 8", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, Kind::kKey, KeyEvent::Character('8'), '8'},
      {"keypad 0", SDLK_KP_0, SDL_SCANCODE_KP_0, KMOD_NUM, Kind::kKey, KeyEvent::Character('0'), '0'},
      // With Num Lock off the keypad gives its grey twins and no text.
      {"keypad 8, Num Lock off", SDLK_KP_8, SDL_SCANCODE_KP_8, 0, Kind::kKey, KeyEvent::Extended(key::kUp), 0},
      {"keypad 3, Num Lock off", SDLK_KP_3, SDL_SCANCODE_KP_3, 0, Kind::kKey, KeyEvent::Extended(key::kPageDown), 0},
      {"keypad 0, Num Lock off", SDLK_KP_0, SDL_SCANCODE_KP_0, 0, Kind::kKey, KeyEvent::Extended(key::kInsert), 0},
      {"keypad Del, Num Lock off", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_SHIFT, Kind::kKey,
       KeyEvent::Extended(key::kDelete), 0},
      {"keypad 5, Num Lock off", SDLK_KP_5, SDL_SCANCODE_KP_5, 0, Kind::kNone, {}, 0},
      {"keypad point, Num Lock on: its text", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NUM, Kind::kNone, {}, 0},
      {"F11", SDLK_F11, SDL_SCANCODE_F11, 0, Kind::kToggleFullScreen, {}, 0},
      {"up", SDLK_UP, SDL_SCANCODE_UP, 0, Kind::kKey, KeyEvent::Extended(key::kUp), 0},
      {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, 0, Kind::kKey, KeyEvent::Extended(key::kDelete), 0},
      {"F10", SDLK_F10, SDL_SCANCODE_F10, 0, Kind::kKey, KeyEvent::Extended(key::kF1 + 9), 0},
      {"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, Kind::kKey, KeyEvent::Character(key::kEscape), 0},
      {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0, Kind::kKey, KeyEvent::Character(key::kEnter), 0},
      {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, Kind::kKey, KeyEvent::Character(key::kBackspace), 0},
      {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, 0, Kind::kKey, KeyEvent::Character('\t'), 0},
      {"Ctrl+A", SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL, Kind::kKey, KeyEvent::Character(1), 0},
      // Printable keys come as text events, in the user's layout.
      {"a", SDLK_a, SDL_SCANCODE_A, 0, Kind::kNone, {}, 0},
      {"Shift alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, Kind::kNone, {}, 0},
  };
  for (const Case& c : cases) {
    const WindowKeyAction action = MapWindowKey(c.sym, c.scancode, c.modifiers);
    EXPECT_EQ(action.kind, c.kind) << c.name;
    if (c.kind == Kind::kKey) {
      EXPECT_EQ(action.key, c.key) << c.name;
    }
    EXPECT_EQ(action.drop_text, c.drop_text) << c.name;
  }
}

// Keys from a script; records what each wait asked for.
class FakeKeySource : public KeySource {
 public:
  std::vector<std::vector<KeyEvent>> batches;
  std::vector<int> timeouts_ms;
  // Hands out one batch a call and never sleeps. The timeout is noted before the script is looked
  // at, so a wait that finds no keys is recorded as well; out is added to, not cleared.
  void TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) override {
    timeouts_ms.push_back(timeout_ms);
    if (batches.empty()) return;
    out.insert(out.end(), batches.front().begin(), batches.front().end());
    batches.erase(batches.begin());
  }
};

// Reads until the end of the stream, which a pipe reaches only when its write end is closed;
// before that the call would block.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(count));
  return text;
}

TEST(GraphicsConsole, KeysComeFromTheKeySource) {
  FakeKeySource keys;
  keys.batches = {{KeyEvent::Character('x'), KeyEvent::Extended(key::kUp)}};
  GraphicsConsoleDevice device(keys, stdout);
  Console console(device);
  // An extended key comes as two characters in the PC manner, a 0 and then its code, so two events
  // take three calls.
  EXPECT_EQ(console.GetKey(), 'x');
  EXPECT_EQ(console.GetKey(), 0);
  EXPECT_EQ(console.GetKey(), key::kUp);
  EXPECT_EQ(keys.timeouts_ms.front(), -1);  // GetKey waits without end
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(keys.timeouts_ms.back(), 0);    // KeyWaiting only looks
  // The fake source returns at once, so the time passed may be far below 30 ms; the test asks only
  // that the clock does not run back and that the last wait noted is no longer than the pause.
  const int64_t before_ms = device.NowMs();
  console.Pause(30);
  EXPECT_GE(device.NowMs() - before_ms, 0);
  EXPECT_LE(keys.timeouts_ms.back(), 30);
}

TEST(GraphicsConsole, TextIsALineColouredOnlyOnATerminal) {
  // Into a pipe: the text as UTF-8, nothing else.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  {
    // The FILE takes over the write end, so the fclose below both flushes the text and lets
    // ReadAll see the end.
    std::FILE* out = fdopen(pipe_fds[1], "w");
    FakeKeySource keys;
    GraphicsConsoleDevice device(keys, out);
    // 0xDB is the full block of code page 437, U+2588. The line end comes only from the second
    // Echo, whose text is empty.
    device.Echo("Play \xDB", 3, false);
    device.Echo("", 3, true);
    std::fclose(out);
  }
  EXPECT_EQ(ReadAll(pipe_fds[0]), "Play \u2588\n");
  close(pipe_fds[0]);

  // Onto a terminal: in the PC colour's ANSI twin, then set back.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::FILE* terminal = std::fopen(ptsname(master), "w");
  ASSERT_NE(terminal, nullptr);
  FakeKeySource keys;
  GraphicsConsoleDevice device(keys, terminal);
  // PC and ANSI numbers swap red and blue: PC colour 1 is blue, while 31 would be red.
  device.Echo("Hi", 1, true);  // PC blue is ANSI 34
  std::fclose(terminal);
  char buffer[64] = {};
  const ssize_t count = read(master, buffer, sizeof buffer - 1);
  close(master);
  // The terminal turns the line end into CR LF.
  EXPECT_EQ(std::string(buffer, count > 0 ? static_cast<size_t>(count) : 0), "\x1b[34mHi\x1b[0m\r\n");
}

TEST(GraphicsConsole, TheShowsKeyBufferKeepsTheNewestFifteen) {
  FakeKeySource keys;
  std::vector<KeyEvent> burst;
  burst.push_back(KeyEvent::Extended(key::kUp));  // the oldest, dropped whole
  for (int i = 0; i < 1000; ++i) burst.push_back(KeyEvent::Character('8'));
  burst.push_back(KeyEvent::Extended(key::kLeft));
  burst.push_back(KeyEvent::Character(key::kEscape));
  keys.batches = {burst};
  GraphicsConsoleDevice device(keys, stdout);
  // The 15 places count characters, not keys: Esc takes one, Left takes two (0 and K), and that
  // leaves 12 for the newest of the 1000 eights.
  Console console(device, {15, Console::WhenFull::kDropOldest});
  std::string taken;
  while (console.KeyWaiting() && taken.size() < 100) taken += static_cast<char>(console.GetKey());
  // The length is given because the literal starts with a NUL, at which the plain constructor
  // would stop.
  EXPECT_EQ(taken, std::string(12, '8') + std::string("\0K\x1b", 3));
}

TEST(GraphicsConsole, AFailedWriteIsRunTimeError101) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  FakeKeySource keys;
  GraphicsConsoleDevice device(keys, full);
  try {
    // /dev/full refuses every write, but stdio may hold the text back until a flush, so the error
    // has to come up within Echo itself and not at the fclose.
    device.Echo("Play Emberfall today on a BBS near you!", 3, true);
    ADD_FAILURE() << "the write to a full disk must fail";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 101);
    EXPECT_EQ(end.last_words, "Runtime error 101 at console write.\n");
  }
  std::fclose(full);
}

}  // namespace
