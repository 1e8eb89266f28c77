// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "key_decoder.h"

#include <algorithm>
#include <cstdlib>

#include "cp437.h"
#include "key_codes.h"
#include "utf8.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kDel = 0x7F;
// A sequence longer than any key's is noise: it is read to its end and
// dropped.
constexpr size_t kMaxParameterBytes = 16;
// An X10 mouse report, "ESC [ M", is followed by three bytes of its own.
constexpr int kX10MouseBytes = 3;

constexpr auto Character = KeyEvent::Character;
constexpr auto Extended = KeyEvent::Extended;

// The cursor and editing keys shared by CSI and SS3 finals.
std::optional<uint8_t> CursorScanCode(uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return key::kUp;
    case 'B': return key::kDown;
    case 'C': return key::kRight;
    case 'D': return key::kLeft;
    case 'H': return key::kHome;
    case 'F': return key::kEnd;
    case 'P': return key::kF1;
    case 'Q': return static_cast<uint8_t>(key::kF1 + 1);
    case 'R': return static_cast<uint8_t>(key::kF1 + 2);
    case 'S': return static_cast<uint8_t>(key::kF1 + 3);
    default: return std::nullopt;
  }
}

// The PC's scan code for Alt and a key, by the character the key types
// (either case, shifted or not, on a US keyboard). The PC's keyboard
// service gave no key at all for Alt with the other keys.
std::optional<uint8_t> AltScanCode(uint8_t character) {
  static constexpr char kLetterRows[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
  constexpr uint8_t kFirstLetterScan = 16;  // Q
  const uint8_t upper = UpperKey(character);
  if (upper >= 'A' && upper <= 'Z') {
    for (uint8_t i = 0; i < sizeof kLetterRows - 1; ++i) {
      if (kLetterRows[i] == upper) return static_cast<uint8_t>(kFirstLetterScan + i);
    }
  }
  // Alt+1 to Alt+9 are 120 to 128, Alt+0 129, Alt+- 130, Alt+= 131.
  static constexpr char kDigitRow[] = "1234567890-=";
  static constexpr char kShiftedDigitRow[] = "!@#$%^&*()_+";
  constexpr uint8_t kFirstDigitScan = 120;
  for (uint8_t i = 0; i < sizeof kDigitRow - 1; ++i) {
    if (kDigitRow[i] == character || kShiftedDigitRow[i] == character) {
      return static_cast<uint8_t>(kFirstDigitScan + i);
    }
  }
  return std::nullopt;
}

// The "ESC [ n ~" keys of xterm, VT220 and the Linux console.
std::optional<uint8_t> TildeScanCode(int number) {
  switch (number) {
    case 1: case 7: return key::kHome;
    case 2: return key::kInsert;
    case 3: return key::kDelete;
    case 4: case 8: return key::kEnd;
    case 5: return key::kPageUp;
    case 6: return key::kPageDown;
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<uint8_t>(key::kF1 + number - 11);
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<uint8_t>(key::kF1 + 5 + number - 17);
    default: return std::nullopt;
  }
}

}  // namespace

void KeyDecoder::Feed(uint8_t byte, int64_t now_ms, std::vector<KeyEvent>& out) {
  // A byte that comes after the wait has run out starts afresh.
  Tick(now_ms, out);
  bool taken = false;
  switch (state_) {
    case State::kGround: break;
    case State::kEscape: taken = FeedEscape(byte, out); break;
    case State::kCsi: taken = FeedCsi(byte, out); break;
    case State::kSs3: taken = FeedSs3(byte, out); break;
    case State::kLinuxFunction: taken = FeedLinuxFunction(byte, out); break;
    case State::kUtf8: taken = FeedUtf8(byte, out); break;
    case State::kX10Mouse: taken = FeedX10Mouse(byte); break;
    case State::kDoorway:
      // The scan code after the NUL; a NUL after NUL is no key.
      state_ = State::kGround;
      if (byte != 0) out.push_back(Extended(byte));
      return;
  }
  if (taken) return;
  if (byte == 0 && doorway_) {
    state_ = State::kDoorway;
    escape_time_ms_ = now_ms;
    last_was_cr_ = false;
    return;
  }
  if (byte == kEsc) {
    state_ = State::kEscape;
    escape_time_ms_ = now_ms;
    last_was_cr_ = false;
    return;
  }
  FeedGround(byte, now_ms, out);
}

bool KeyDecoder::FeedEscape(uint8_t byte, std::vector<KeyEvent>& out) {
  if (byte == '[') {
    state_ = State::kCsi;
    parameters_.clear();
    overlong_ = false;
    return true;
  }
  if (byte == 'O') {
    state_ = State::kSs3;
    return true;
  }
  state_ = State::kGround;
  // Esc and a printable character at once is Alt and that key, as the
  // terminal sends it: the PC's 0 and the Alt scan code, which no screen
  // takes for Esc or a command letter. Alt and a space was a space.
  if (byte > ' ' && byte < kDel) {
    if (auto scan = AltScanCode(byte)) out.push_back(Extended(*scan));
    return true;
  }
  if (byte == ' ') {
    out.push_back(Character(' '));
    return true;
  }
  // Alt and a character from 128 up is that character; Esc before a
  // control byte (Esc typed twice, Esc and Enter) is the Esc key, then the
  // byte on its own.
  if (byte < 0x80) out.push_back(Character(key::kEscape));
  return false;
}

bool KeyDecoder::FeedCsi(uint8_t byte, std::vector<KeyEvent>& out) {
  if (parameters_.empty() && !overlong_ && byte == '[') {
    state_ = State::kLinuxFunction;
    return true;
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    if (parameters_.size() < kMaxParameterBytes) {
      parameters_ += static_cast<char>(byte);
    } else {
      overlong_ = true;
    }
    return true;
  }
  state_ = State::kGround;
  if (byte >= 0x40 && byte <= 0x7E) {
    if (parameters_.empty() && byte == 'M') {
      // An X10 mouse report: its three bytes are no keys either.
      state_ = State::kX10Mouse;
      mouse_bytes_left_ = kX10MouseBytes;
    } else if (!overlong_) {
      FinishCsi(byte, out);
    }
    return true;
  }
  return false;  // a broken sequence: drop it, keep the byte
}

bool KeyDecoder::FeedX10Mouse(uint8_t /*byte*/) {
  if (--mouse_bytes_left_ == 0) state_ = State::kGround;
  return true;
}

bool KeyDecoder::FeedSs3(uint8_t byte, std::vector<KeyEvent>& out) {
  state_ = State::kGround;
  if (byte < 0x40 || byte > 0x7E) return false;
  FinishSs3(byte, out);
  return true;
}

bool KeyDecoder::FeedLinuxFunction(uint8_t byte, std::vector<KeyEvent>& out) {
  state_ = State::kGround;
  if (byte < 'A' || byte > 'E') return false;
  out.push_back(Extended(static_cast<uint8_t>(key::kF1 + byte - 'A')));
  return true;
}

bool KeyDecoder::FeedUtf8(uint8_t byte, std::vector<KeyEvent>& out) {
  switch (utf8_.Feed(byte)) {
    case Utf8Decoder::Step::kMore:
      utf8_bytes_ += static_cast<char>(byte);
      return true;
    case Utf8Decoder::Step::kCharacter:
      state_ = State::kGround;
      utf8_bytes_.clear();
      EmitCodePoint(utf8_.code_point(), out);
      return true;
    default:
      // A cut-off character: keep the byte.
      EndUtf8Character(out);
      return false;
  }
}

void KeyDecoder::EndUtf8Character(std::vector<KeyEvent>& out) {
  state_ = State::kGround;
  utf8_.Reset();
  if (utf8_where_valid_) {
    for (char byte : utf8_bytes_) EmitCodePoint(static_cast<uint8_t>(byte), out);
  }
  utf8_bytes_.clear();
}

void KeyDecoder::FeedGround(uint8_t byte, int64_t now_ms, std::vector<KeyEvent>& out) {
  const bool after_cr = last_was_cr_;
  last_was_cr_ = byte == '\r';
  if (byte == kCtrlC) {
    out.push_back({KeyEvent::Kind::kBreak, 0});
  } else if (byte == kCtrlZ) {
    out.push_back({KeyEvent::Kind::kSuspend, 0});
  } else if (byte == kDel) {
    out.push_back(Character(key::kBackspace));
  } else if (byte == '\n') {
    // Enter is CR; a LF right after it is the same line end.
    if (!after_cr) out.push_back(Character(key::kEnter));
  } else if (byte == 0) {
    // NUL (Ctrl-Space) would read as the start of an extended key.
  } else if (byte < 0x80 || cp437_input_) {
    out.push_back(Character(byte));
  } else if (!utf8_input_ && !utf8_where_valid_) {
    EmitCodePoint(byte, out);
  } else if (utf8_.Feed(byte) == Utf8Decoder::Step::kMore) {
    state_ = State::kUtf8;
    utf8_bytes_.assign(1, static_cast<char>(byte));
    utf8_time_ms_ = now_ms;
  } else if (utf8_where_valid_) {
    EmitCodePoint(byte, out);
  }
  // Otherwise a byte from 128 up that cannot start a UTF-8 character is
  // dropped.
}

void KeyDecoder::FinishCsi(uint8_t final_byte, std::vector<KeyEvent>& out) {
  if (final_byte == '~') {
    // "n" or "n;modifiers": the modifiers do not change which key it is.
    const int number = std::atoi(parameters_.c_str());
    if (auto scan = TildeScanCode(number)) out.push_back(Extended(*scan));
    return;
  }
  // Private sequences ("ESC [ ? ...", "ESC [ < ...") are reports, not keys.
  if (!parameters_.empty() && (parameters_[0] < '0' || parameters_[0] > ';')) {
    if (parameters_[0] == '<' && mouse_reports_) FinishSgrMouse(final_byte, out);
    return;
  }
  if (auto scan = CursorScanCode(final_byte)) out.push_back(Extended(*scan));
}

void KeyDecoder::FinishSgrMouse(uint8_t final_byte, std::vector<KeyEvent>& out) {
  // The button code's bits: 0 to 2 the button, 4 Shift, 8 Alt, 16 Ctrl,
  // 32 motion, 64 the wheel. Only a plain left press and a plain turn of
  // the wheel mean something here; releases, the other buttons and
  // modified clicks (which terminals keep for their own use) do not.
  constexpr int kLeftPress = 0, kWheelUp = 64, kWheelDown = 65;
  if (final_byte != 'M') return;
  int numbers[3] = {0, 0, 0};
  int count = 0;
  bool digits = false;
  for (size_t i = 1; i < parameters_.size(); ++i) {
    const char c = parameters_[i];
    if (c >= '0' && c <= '9' && count < 3) {
      numbers[count] = std::min(numbers[count] * 10 + (c - '0'), 9999);
      digits = true;
    } else if (c == ';' && digits && count < 2) {
      ++count, digits = false;
    } else {
      return;  // not a report this decoder knows
    }
  }
  if (!digits || count != 2 || numbers[1] < 1 || numbers[2] < 1) return;
  MouseEvent event{MouseEvent::Kind::kPress, numbers[1], numbers[2]};
  switch (numbers[0]) {
    case kLeftPress: break;
    case kWheelUp: event.kind = MouseEvent::Kind::kWheelUp; break;
    case kWheelDown: event.kind = MouseEvent::Kind::kWheelDown; break;
    default: return;
  }
  out.push_back(KeyEvent::Mouse(event));
}

void KeyDecoder::FinishSs3(uint8_t final_byte, std::vector<KeyEvent>& out) {
  if (auto scan = CursorScanCode(final_byte)) {
    out.push_back(Extended(*scan));
    return;
  }
  // The keypad in application mode sends its keys as SS3 letters.
  static constexpr char kKeypadFinals[] = "pqrstuvwxyMkmjonX";
  static constexpr char kKeypadKeys[] = "0123456789\r+-*/.=";
  for (int i = 0; kKeypadFinals[i] != 0; ++i) {
    if (kKeypadFinals[i] == final_byte) {
      out.push_back(Character(static_cast<uint8_t>(kKeypadKeys[i])));
      return;
    }
  }
}

void KeyDecoder::EmitCodePoint(char32_t code_point, std::vector<KeyEvent>& out) {
  // Characters the code page lacks cannot be stored in a setting: ignored.
  if (code_point < 0x80) {
    if (code_point >= 0x20) out.push_back(Character(static_cast<uint8_t>(code_point)));
    return;
  }
  if (auto byte = cp437::FromUnicode(code_point)) out.push_back(Character(*byte));
}

void KeyDecoder::Tick(int64_t now_ms, std::vector<KeyEvent>& out) {
  auto deadline = Deadline();
  if (!deadline || now_ms < *deadline) return;
  if (state_ == State::kUtf8) {
    EndUtf8Character(out);
    return;
  }
  if (state_ == State::kEscape) {
    out.push_back(Character(key::kEscape));
  } else if (state_ == State::kSs3) {
    // Alt and a capital O, with nothing after it.
    out.push_back(Extended(*AltScanCode('O')));
  }
  // An unfinished "ESC [" sequence or mouse report is dropped: its bytes
  // would otherwise arrive as keys the user never typed.
  state_ = State::kGround;
}

std::optional<int64_t> KeyDecoder::Deadline() const {
  switch (state_) {
    case State::kEscape:
    case State::kCsi:
    case State::kSs3:
    case State::kLinuxFunction:
    case State::kX10Mouse:
    case State::kDoorway:
      return escape_time_ms_ + kEscapeWait_ms;
    case State::kUtf8:
      // Taken as UTF-8 alone, a character split across reads waits for
      // its end however long it takes.
      if (utf8_where_valid_) return utf8_time_ms_ + kEscapeWait_ms;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}
