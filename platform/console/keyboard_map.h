// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The one table from a keyboard's keys to the PC's key codes, for every
// display that has a keyboard of its own (a window, a web page). Each
// display names its keys in these terms, from its own library's numbers or
// names, and the mapping here decides what the program gets, so that the
// same press gives the same PC key whatever shows the program.

#include <cstdint>

#include "key_decoder.h"

// A key by what it is, not by any library's number for it.
enum class BoardKey : uint8_t {
  kOther,  // anything below: a character key, a modifier alone
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kFunction,  // F1 to F12; BoardPress::number says which
  kEscape,
  kEnter,
  kKeypadEnter,
  kBackspace,
  kTab,
  kCancel,
  kPause,
  kLetter,  // a to z as the layout types it; BoardPress::number is the letter
};

// The keypad's keys by their place, which the PC reads differently with
// Num Lock on and off.
enum class KeypadPlace : uint8_t { kNone, kDigit, kPoint };

struct BoardPress {
  BoardKey key = BoardKey::kOther;
  // The function key's number (1 for F1) or the letter ('a' to 'z').
  int number = 0;
  KeypadPlace keypad = KeypadPlace::kNone;
  // The keypad digit at that place, 0 to 9.
  int keypad_digit = 0;
  bool ctrl = false;
  bool alt = false;
  bool num_lock = false;
};

// What a key pressed does: gives the program a PC key (or the break),
// toggles full screen, or nothing (a character key: its character comes
// from the display's text, in the user's layout).
struct KeyAction {
  enum class Kind { kNone, kKey, kToggleFullScreen };
  Kind kind = Kind::kNone;
  KeyEvent key{};
  // A keypad digit: the text the display may send for the same press next
  // repeats it and is dropped.
  char drop_text = 0;
};

KeyAction MapBoardKey(const BoardPress& press);
