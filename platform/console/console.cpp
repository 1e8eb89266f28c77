// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "console.h"

#include <algorithm>

#include "key_codes.h"
#include "program_end.h"

// Keeps a text screen model and two input queues, for keys and mouse events, between a program and
// its device. Writes change the model at once, but the device is shown it only when a read has to
// wait, in Pause, or on a break. Input enters through Poll, which has Collect sort it into the
// queues. A break is merely noted there; the next text write, GetKey or GetInput turns it into a
// thrown ProgramEnd.
void Console::ClearScreen() { screen_.Clear(); }

void Console::MoveCursor(int column, int row) { screen_.MoveCursor(column, row); }

void Console::SetTextColour(uint8_t colour) { screen_.SetForeground(colour); }

void Console::WriteText(std::string_view text) {
  screen_.Write(text);
  device_.Echo(text, screen_.Attribute() & 0x0F, false);
  PollAfterWrite();
}

void Console::WriteText(uint8_t character) {
  WriteText(std::string_view(reinterpret_cast<const char*>(&character), 1));
}

void Console::WriteLine(std::string_view text) {
  screen_.Write(text);
  screen_.NewLine();
  device_.Echo(text, screen_.Attribute() & 0x0F, true);
  PollAfterWrite();
}

void Console::WriteLine(uint8_t character) {
  WriteLine(std::string_view(reinterpret_cast<const char*>(&character), 1));
}

bool Console::MakeRoom(size_t codes) {
  if (keys_.size() + codes <= queue_.limit) return true;
  // A request above the limit is refused here, since emptying the queue could not meet it and
  // front() on an empty deque is undefined.
  if (queue_.when_full == WhenFull::kDropNewest || codes > queue_.limit) return false;
  while (keys_.size() + codes > queue_.limit) {
    // An extended key goes as a pair, so no scan code is left to read as a
    // character.
    const bool extended = keys_.front() == key::kExtended;
    keys_.pop_front();
    if (extended && !keys_.empty()) keys_.pop_front();
  }
  return true;
}

void Console::Push(uint8_t code) {
  if (MakeRoom(1)) keys_.push_back(code);
}

void Console::Collect(const std::vector<KeyEvent>& events) {
  for (const KeyEvent& event : events) {
    switch (event.kind) {
      case KeyEvent::Kind::kCharacter:
        Push(event.code);
        break;
      case KeyEvent::Kind::kExtended:
        // Both halves or neither, so a scan code never reads as a character.
        if (MakeRoom(2)) {
          keys_.push_back(key::kExtended);
          keys_.push_back(event.code);
        }
        break;
      case KeyEvent::Kind::kBreak:
        break_pending_ = true;
        // The 0 gives an empty queue something to hold, so WaitUntilKeyWaiting returns; GetKey and
        // GetInput test the pending break first and end the program instead of delivering it.
        Push(key::kExtended);
        break;
      case KeyEvent::Kind::kSuspend:
        break;  // the device suspends the program itself
      case KeyEvent::Kind::kMouse:
        if (mouse_events_.size() < kMouseQueueLimit) mouse_events_.push_back({event.mouse, keys_.size()});
        break;
    }
  }
}

void Console::Poll(int timeout_ms) {
  std::vector<KeyEvent> events;
  // PushKeysFront can take the queue past 4096, and without the min the unsigned subtraction would
  // wrap to a huge room.
  device_.Wait(timeout_ms, kKeyQueueLimit - std::min(keys_.size(), kKeyQueueLimit), events);
  Collect(events);
}

void Console::PollAfterWrite() {
  Poll(0);
  if (break_pending_) Break();
}

void Console::Break() {
  keys_.clear();
  mouse_events_.clear();
  screen_.Write("^C");
  screen_.NewLine();
  device_.Show(screen_);
  throw ProgramEnd{255, "^C\n"};
}

uint8_t Console::PopKey() {
  while (!mouse_events_.empty() && mouse_events_.front().keys_ahead == 0) mouse_events_.pop_front();
  // Events with nothing ahead are dropped first because 0 minus 1 would wrap. An event behind 2
  // keys goes to 1 here, and is due once the second key is read.
  for (QueuedMouseEvent& waiting : mouse_events_) --waiting.keys_ahead;
  const uint8_t code = keys_.front();
  keys_.pop_front();
  return code;
}

uint8_t Console::GetKey() {
  for (;;) {
    if (break_pending_) Break();
    if (!keys_.empty()) return PopKey();
    device_.Show(screen_);
    Poll(-1);
  }
}

Console::Input Console::GetInput() {
  for (;;) {
    if (break_pending_) Break();
    if (!mouse_events_.empty() && mouse_events_.front().keys_ahead == 0) {
      const MouseEvent event = mouse_events_.front().event;
      mouse_events_.pop_front();
      return {0, event};
    }
    if (!keys_.empty()) return {PopKey(), std::nullopt};
    device_.Show(screen_);
    Poll(-1);
  }
}

void Console::PushKeysFront(const std::vector<uint8_t>& codes) {
  keys_.insert(keys_.begin(), codes.begin(), codes.end());
  // An event with 1 key ahead has 3 after two codes are pushed, so it still follows its key.
  for (QueuedMouseEvent& waiting : mouse_events_) waiting.keys_ahead += codes.size();
}

bool Console::KeyWaiting() {
  if (keys_.empty()) Poll(0);
  return !keys_.empty();
}

std::optional<uint8_t> Console::PeekKey() {
  if (!KeyWaiting()) return std::nullopt;
  return keys_.front();
}

void Console::WaitUntilKeyWaiting() {
  while (keys_.empty()) {
    device_.Show(screen_);
    Poll(-1);
  }
}

void Console::Pause(int milliseconds) {
  device_.Show(screen_);
  const int64_t deadline = device_.NowMs() + milliseconds;
  // Poll can return early when input comes, so the time left is worked out anew each round; keys
  // pressed meanwhile stay queued for the next read.
  for (int64_t now = device_.NowMs(); now < deadline; now = device_.NowMs()) {
    Poll(static_cast<int>(deadline - now));
  }
}

std::string Console::ReadLine() {
  // A destructor hides the cursor because GetKey can leave by throwing, on a break, as well as by
  // the return below.
  struct CursorShown {
    TextScreen& screen;
    explicit CursorShown(TextScreen& s) : screen(s) { screen.SetCursorVisible(true); }
    ~CursorShown() { screen.SetCursorVisible(false); }
  } cursor_shown(screen_);
  std::string line;
  auto erase_last = [&] {
    line.pop_back();
    screen_.CursorBack();
    screen_.Write(static_cast<uint8_t>(' '));
    screen_.CursorBack();
  };
  for (;;) {
    const uint8_t code = GetKey();
    if (code == key::kEnter) {
      WriteLine();
      return line;
    }
    if (code == key::kExtended) {
      // Left in the queue it would be read as text: Up is 0 then 72, and 72 is 'H'.
      GetKey();  // the scan code: no editing key of ours
    } else if (code == key::kBackspace) {
      if (!line.empty()) erase_last();
    } else if (code == key::kEscape) {
      while (!line.empty()) erase_last();
    } else if (code >= 0x20 && line.size() < kReadLineLimit) {
      // Control codes are no part of a name; 0x20 up are its characters.
      line += static_cast<char>(code);
      screen_.Write(code);
    }
  }
}
