// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "keyboard_map.h"

#include <optional>

#include "key_codes.h"

namespace {

// Turns one key press into the action it has for the program: a PC key, the break, a full-screen
// toggle or nothing. MapBoardKey tries its cases in order and the first that fits wins, so the
// break and the toggle come before the plain keys they are made of. The two helpers only look up
// scan codes and answer nullopt for a key without one, which sends the press on to the next case.
constexpr auto Character = KeyEvent::Character;
constexpr auto Extended = KeyEvent::Extended;

// Keys without a character of their own, as the PC's scan codes.
std::optional<uint8_t> ScanCodeOf(const BoardPress& press) {
  switch (press.key) {
    case BoardKey::kUp: return key::kUp;
    case BoardKey::kDown: return key::kDown;
    case BoardKey::kLeft: return key::kLeft;
    case BoardKey::kRight: return key::kRight;
    case BoardKey::kHome: return key::kHome;
    case BoardKey::kEnd: return key::kEnd;
    case BoardKey::kPageUp: return key::kPageUp;
    case BoardKey::kPageDown: return key::kPageDown;
    case BoardKey::kInsert: return key::kInsert;
    case BoardKey::kDelete: return key::kDelete;
    case BoardKey::kFunction:
      // The PC's keyboard services knew F1 to F10 alone.
      if (press.number >= 1 && press.number <= 10) return static_cast<uint8_t>(key::kF1 + press.number - 1);
      // F12 ends here; F11 has already become the full-screen toggle.
      return std::nullopt;
    default: return std::nullopt;
  }
}

// With Num Lock off the keypad's keys are their grey twins, as on the PC;
// its 5 is then no key at all.
std::optional<uint8_t> KeypadTwin(const BoardPress& press) {
  if (press.keypad == KeypadPlace::kPoint) return key::kDelete;
  if (press.keypad != KeypadPlace::kDigit) return std::nullopt;
  switch (press.keypad_digit) {
    case 8: return key::kUp;
    case 2: return key::kDown;
    case 4: return key::kLeft;
    case 6: return key::kRight;
    case 7: return key::kHome;
    case 1: return key::kEnd;
    case 9: return key::kPageUp;
    case 3: return key::kPageDown;
    case 0: return key::kInsert;
    default: return std::nullopt;
  }
}

}  // namespace

KeyAction MapBoardKey(const BoardPress& press) {
  using Kind = KeyAction::Kind;
  const auto give = [](KeyEvent event, char drop_text = 0) { return KeyAction{Kind::kKey, event, drop_text}; };
  const bool letter = press.key == BoardKey::kLetter;
  // Must come before the Ctrl-letter case below, which would make Ctrl-C the plain character 3.
  if ((press.ctrl && letter && press.number == 'c') || press.key == BoardKey::kCancel ||
      (press.ctrl && press.key == BoardKey::kPause)) {
    return give({KeyEvent::Kind::kBreak, 0});
  }
  const bool enter = press.key == BoardKey::kEnter || press.key == BoardKey::kKeypadEnter;
  if ((enter && press.alt) || (press.key == BoardKey::kFunction && press.number == 11)) {
    return {Kind::kToggleFullScreen, {}, 0};
  }
  if (press.num_lock) {
    if (press.keypad == KeypadPlace::kDigit) {
      // Digit 7 gives '7' both as the key and as drop_text, so the display's own text for the
      // press doesn't type it twice.
      const char digit = static_cast<char>('0' + press.keypad_digit);
      return give(Character(static_cast<uint8_t>(digit)), digit);
    }
  } else if (press.keypad != KeypadPlace::kNone) {
    if (auto twin = KeypadTwin(press)) return give(Extended(*twin));
    // Returns at once, so that a 5 without Num Lock can't reach the cases below.
    if (press.keypad == KeypadPlace::kDigit && press.keypad_digit == 5) return {};
  }
  if (auto scan = ScanCodeOf(press)) return give(Extended(*scan));
  if (press.key == BoardKey::kEscape) return give(Character(key::kEscape));
  if (enter) return give(Character(key::kEnter));
  if (press.key == BoardKey::kBackspace) return give(Character(key::kBackspace));
  if (press.key == BoardKey::kTab) return give(Character('\t'));
  // Ctrl-A gives 1 and Ctrl-Z 26; the range check keeps any other number out of the subtraction.
  if (press.ctrl && letter && press.number >= 'a' && press.number <= 'z') {
    return give(Character(static_cast<uint8_t>(press.number - 'a' + 1)));
  }
  // Plain letters and F12 end here, as kNone.
  return {};
}
