// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Turns the bytes a terminal sends into PC keys. A lone Esc cannot be told
// from the start of a cursor key's sequence until a little time has passed,
// so the decoder is fed bytes with the time they arrived and asked, when no
// byte follows, whether the wait for the rest is over.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mouse_event.h"
#include "utf8.h"

struct KeyEvent {
  enum class Kind : uint8_t {
    kCharacter,  // code is a character code (never 0)
    kExtended,   // code is a scan code; the key queue gets 0 then it
    kBreak,      // Ctrl-C, the terminal's Ctrl-Break
    kSuspend,    // Ctrl-Z
    kMouse,      // mouse holds a click or a turn of the wheel
  };
  Kind kind = Kind::kCharacter;
  uint8_t code = 0;
  MouseEvent mouse{};

  static constexpr KeyEvent Character(uint8_t code) { return {Kind::kCharacter, code}; }
  static constexpr KeyEvent Extended(uint8_t scan) { return {Kind::kExtended, scan}; }
  static constexpr KeyEvent Mouse(MouseEvent event) { return {Kind::kMouse, 0, event}; }

  bool operator==(const KeyEvent&) const = default;
};

class KeyDecoder {
 public:
  // How long an Esc waits for the rest of a sequence before it counts as
  // the Esc key. Terminals send a whole sequence at once, well within this.
  static constexpr int64_t kEscapeWait_ms = 50;

  // In a UTF-8 locale bytes from 128 up are UTF-8; otherwise Latin-1.
  explicit KeyDecoder(bool utf8 = true) : utf8_input_(utf8) {}

  // Whether SGR mouse reports (mode 1006) become mouse events; when off,
  // as a terminal that was never asked sends none, they are swallowed
  // like every other report.
  void SetMouseReports(bool on) { mouse_reports_ = on; }
  // Bytes from 128 up are code page 437 characters, as a BBS caller's
  // terminal sends them, whatever the locale.
  void SetCp437Input(bool on) { cp437_input_ = on; }
  // Bytes from 128 up that make well-formed UTF-8 are UTF-8, the rest
  // Latin-1: the C locale says nothing of the terminal, which is UTF-8
  // nearly everywhere now (an SSH login without a locale of its own). A
  // character begun and not ended within the Esc wait is Latin-1 too.
  void SetUtf8WhereValid(bool on) { utf8_where_valid_ = on; }
  // Doorway mode (a BBS terminal's): NUL and the byte after it are a PC
  // key without a character, the byte its scan code, so that Alt and a
  // letter or F1 arrive exactly as on the PC.
  void SetDoorway(bool on) { doorway_ = on; }

  // Decodes one byte that arrived at now_ms, appending finished keys.
  void Feed(uint8_t byte, int64_t now_ms, std::vector<KeyEvent>& out);
  // Settles a sequence whose wait has run out by now_ms.
  void Tick(int64_t now_ms, std::vector<KeyEvent>& out);
  // When Tick has work to do, if a sequence is pending.
  std::optional<int64_t> Deadline() const;

 private:
  enum class State : uint8_t { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kUtf8, kX10Mouse, kDoorway };

  // Each state's handling of the next byte; false when the sequence ended
  // without the byte, which then starts afresh from the ground state.
  bool FeedEscape(uint8_t byte, std::vector<KeyEvent>& out);
  bool FeedCsi(uint8_t byte, std::vector<KeyEvent>& out);
  bool FeedSs3(uint8_t byte, std::vector<KeyEvent>& out);
  bool FeedLinuxFunction(uint8_t byte, std::vector<KeyEvent>& out);
  bool FeedUtf8(uint8_t byte, std::vector<KeyEvent>& out);
  bool FeedX10Mouse(uint8_t byte);
  void FeedGround(uint8_t byte, int64_t now_ms, std::vector<KeyEvent>& out);
  // The bytes of a character that did not end, each as Latin-1 where
  // bytes that are not UTF-8 are taken so; dropped otherwise.
  void EndUtf8Character(std::vector<KeyEvent>& out);
  void FinishCsi(uint8_t final_byte, std::vector<KeyEvent>& out);
  void FinishSs3(uint8_t final_byte, std::vector<KeyEvent>& out);
  // "ESC [ < button ; column ; row M", a press; "m" ends a release.
  void FinishSgrMouse(uint8_t final_byte, std::vector<KeyEvent>& out);
  void EmitCodePoint(char32_t code_point, std::vector<KeyEvent>& out);

  bool utf8_input_;
  bool mouse_reports_ = false;
  bool cp437_input_ = false;
  bool utf8_where_valid_ = false;
  bool doorway_ = false;
  State state_ = State::kGround;
  int64_t escape_time_ms_ = 0;
  std::string parameters_;
  // More parameter bytes came than any key has: the sequence is dropped.
  bool overlong_ = false;
  int mouse_bytes_left_ = 0;
  Utf8Decoder utf8_;
  // The bytes of the UTF-8 character begun, and when its first came.
  std::string utf8_bytes_;
  int64_t utf8_time_ms_ = 0;
  bool last_was_cr_ = false;
};
