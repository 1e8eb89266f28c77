// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "web_keys.h"

#include <array>
#include <utility>

namespace {

// The browser's names of the keys without a character of their own.
constexpr std::array<std::pair<std::string_view, BoardKey>, 17> kNamedKeys = {{
    {"ArrowUp", BoardKey::kUp},
    {"ArrowDown", BoardKey::kDown},
    {"ArrowLeft", BoardKey::kLeft},
    {"ArrowRight", BoardKey::kRight},
    {"Home", BoardKey::kHome},
    {"End", BoardKey::kEnd},
    {"PageUp", BoardKey::kPageUp},
    {"PageDown", BoardKey::kPageDown},
    {"Insert", BoardKey::kInsert},
    {"Delete", BoardKey::kDelete},
    {"Escape", BoardKey::kEscape},
    {"Enter", BoardKey::kEnter},
    {"NumpadEnter", BoardKey::kKeypadEnter},
    {"Backspace", BoardKey::kBackspace},
    {"Tab", BoardKey::kTab},
    {"Cancel", BoardKey::kCancel},
    {"Pause", BoardKey::kPause},
}};

// The length of the UTF-8 sequence a byte starts; 0 for a byte that
// starts none.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A key that types one character: its KeyboardEvent.key is that character,
// where the other keys have a name of several letters ("Shift").
bool TypesOneCharacter(std::string_view key) {
  return !key.empty() && SequenceLength(static_cast<unsigned char>(key[0])) == key.size();
}

}  // namespace

KeyAction MapWebKey(const WebKeyPress& press) {
  BoardPress board;
  board.ctrl = press.ctrl;
  board.alt = press.alt;
  board.num_lock = press.num_lock;
  // Named keys by their place; the cursor keys of the keypad are found by
  // their place below, as SDL finds them by scancode.
  for (const auto& [name, key] : kNamedKeys) {
    if (press.code == name) board.key = key;
  }
  // Ctrl+Break: Chrome names the key Cancel and its place Pause.
  if (press.key == "Cancel") board.key = BoardKey::kCancel;
  if (press.code.size() >= 2 && press.code.size() <= 3 && press.code[0] == 'F') {
    const std::string_view digits = press.code.substr(1);
    int number = 0;
    for (char c : digits) number = (c >= '0' && c <= '9') ? number * 10 + (c - '0') : -1000;
    if (number >= 1 && number <= 12) {
      board.key = BoardKey::kFunction;
      board.number = number;
    }
  }
  // A letter as the layout types it, as SDL's key symbol is.
  if (press.key.size() == 1) {
    const char c = press.key[0];
    if (c >= 'a' && c <= 'z') board.number = c;
    if (c >= 'A' && c <= 'Z') board.number = c - 'A' + 'a';
    if (board.number != 0 && board.key == BoardKey::kOther) board.key = BoardKey::kLetter;
  }
  constexpr std::string_view kNumpad = "Numpad";
  if (press.code.size() == kNumpad.size() + 1 && press.code.substr(0, kNumpad.size()) == kNumpad) {
    const char digit = press.code.back();
    if (digit >= '0' && digit <= '9') {
      board.keypad = KeypadPlace::kDigit;
      board.keypad_digit = digit - '0';
    }
  }
  if (press.code == "NumpadDecimal") board.keypad = KeypadPlace::kPoint;
  return MapBoardKey(board);
}

std::vector<KeyEvent> WebKeyEvents(const WebKeyPress& press) {
  const KeyAction action = MapWebKey(press);
  if (action.kind == KeyAction::Kind::kKey) return {action.key};
  // The browser sends no text of its own after a key: a keypad digit came
  // whole above, and a key with Ctrl types nothing.
  if (action.kind != KeyAction::Kind::kNone || press.ctrl || !TypesOneCharacter(press.key)) return {};
  KeyDecoder decoder(true);
  std::vector<KeyEvent> decoded;
  for (char byte : press.key) decoder.Feed(static_cast<unsigned char>(byte), 0, decoded);
  std::vector<KeyEvent> characters;
  for (const KeyEvent& key : decoded) {
    if (key.kind == KeyEvent::Kind::kCharacter) characters.push_back(key);
  }
  return characters;
}
