// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The web page's keys: the browser's names for a press give the PC key
// the window gives for the same press, and a character key its character.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_codes.h"
#include "sdl_window.h"
#include "web_keys.h"

namespace {

TEST(WebKeys, PressesGiveTheWindowsPcKeys) {
  // One press as the browser names it (KeyboardEvent.code and .key) and
  // as SDL does; Num Lock is SDL's KMOD_NUM.
  struct Case {
    WebKeyPress web;
    SDL_Keycode sym;
    SDL_Scancode scancode;
    uint16_t modifiers;
  };
  const Case cases[] = {
      {{"ArrowUp", "ArrowUp"}, SDLK_UP, SDL_SCANCODE_UP, 0},
      {{"ArrowDown", "ArrowDown"}, SDLK_DOWN, SDL_SCANCODE_DOWN, 0},
      {{"ArrowLeft", "ArrowLeft"}, SDLK_LEFT, SDL_SCANCODE_LEFT, 0},
      {{"ArrowRight", "ArrowRight"}, SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0},
      {{"Home", "Home"}, SDLK_HOME, SDL_SCANCODE_HOME, 0},
      {{"PageDown", "PageDown"}, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0},
      {{"Delete", "Delete"}, SDLK_DELETE, SDL_SCANCODE_DELETE, 0},
      {{"Escape", "Escape"}, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0},
      {{"Enter", "Enter"}, SDLK_RETURN, SDL_SCANCODE_RETURN, 0},
      {{"NumpadEnter", "Enter"}, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0},
      {{"Backspace", "Backspace"}, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0},
      {{"Tab", "Tab"}, SDLK_TAB, SDL_SCANCODE_TAB, 0},
      {{"F1", "F1"}, SDLK_F1, SDL_SCANCODE_F1, 0},
      {{"F10", "F10"}, SDLK_F10, SDL_SCANCODE_F10, 0},
      {{"F11", "F11"}, SDLK_F11, SDL_SCANCODE_F11, 0},
      {{"F12", "F12"}, SDLK_F12, SDL_SCANCODE_F12, 0},
      {{"Enter", "Enter", false, true}, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT},
      {{"KeyC", "c", true}, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL},
      {{"KeyC", "C", true}, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LSHIFT},
      {{"Pause", "Cancel", true}, SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_LCTRL},
      {{"KeyA", "a", true}, SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL},
      {{"KeyL", "l"}, SDLK_l, SDL_SCANCODE_L, 0},
      {{"Digit8", "8"}, SDLK_8, SDL_SCANCODE_8, 0},
      // The keypad by its place: digits with Num Lock, grey twins without.
      {{"Numpad8", "8", false, false, true}, SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM},
      {{"Numpad8", "ArrowUp"}, SDLK_KP_8, SDL_SCANCODE_KP_8, 0},
      {{"Numpad4", "ArrowLeft"}, SDLK_KP_4, SDL_SCANCODE_KP_4, 0},
      {{"Numpad5", "Clear"}, SDLK_KP_5, SDL_SCANCODE_KP_5, 0},
      {{"Numpad0", "Insert"}, SDLK_KP_0, SDL_SCANCODE_KP_0, 0},
      {{"NumpadDecimal", "Delete"}, SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 0},
      {{"NumpadDecimal", ".", false, false, true}, SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NUM},
      {{"ShiftLeft", "Shift"}, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.web.code) + " / " + std::string(c.web.key);
    const KeyAction web = MapWebKey(c.web);
    const WindowKeyAction window = MapWindowKey(c.sym, c.scancode, c.modifiers);
    EXPECT_EQ(web.kind, window.kind) << name;
    EXPECT_EQ(web.key, window.key) << name;
    EXPECT_EQ(web.drop_text, window.drop_text) << name;
  }
}

TEST(WebKeys, EachPressGivesOneKeyOrItsCharacter) {
  struct Case {
    WebKeyPress press;
    std::vector<KeyEvent> events;
  };
  const Case cases[] = {
      {{"ArrowRight", "ArrowRight"}, {KeyEvent::Extended(key::kRight)}},
      {{"Digit8", "8"}, {KeyEvent::Character('8')}},
      {{"KeyL", "L"}, {KeyEvent::Character('L')}},
      // A keypad digit comes once: the browser sends no text after it.
      {{"Numpad2", "2", false, false, true}, {KeyEvent::Character('2')}},
      {{"Numpad2", "ArrowDown"}, {KeyEvent::Extended(key::kDown)}},
      {{"Escape", "Escape"}, {KeyEvent::Character(key::kEscape)}},
      {{"Space", " "}, {KeyEvent::Character(' ')}},
      // Characters of the user's layout, in code page 437.
      {{"Semicolon", "\xc3\xa9"}, {KeyEvent::Character(130)}},
      {{"KeyQ", "\xe2\x82\xac"}, {}},
      {{"ShiftLeft", "Shift"}, {}},
      {{"KeyA", "Dead"}, {}},
      {{"KeyV", "v", true}, {KeyEvent::Character(22)}},
      {{"Digit8", "8", true}, {}},
      {{"F11", "F11"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WebKeyEvents(c.press), c.events) << c.press.code << " / " << c.press.key;
  }
}

}  // namespace
