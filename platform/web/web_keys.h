// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A web page's key presses as PC keys: the browser's names for a key
// (KeyboardEvent.code, the key's place, and KeyboardEvent.key, what the
// layout makes of it) put in the keyboard map's terms, so that the page
// and the window give the same PC key for the same press.

#include <string_view>
#include <vector>

#include "key_decoder.h"
#include "keyboard_map.h"

struct WebKeyPress {
  std::string_view code;
  std::string_view key;
  bool ctrl = false;
  bool alt = false;
  bool num_lock = false;
};

// The keyboard map's action for the press.
KeyAction MapWebKey(const WebKeyPress& press);

// What the program gets from the press: the map's key, else the character
// the layout typed (in code page 437; nothing for one it lacks). A full
// screen toggle gives nothing here: the browser keeps its own.
std::vector<KeyEvent> WebKeyEvents(const WebKeyPress& press);
