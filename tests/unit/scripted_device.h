// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A console device for tests: keys come from a script, time is counted,
// nothing is shown. When the script runs dry while a key is awaited, the
// device throws ScriptEnded so the test can look at the state reached.

#include <algorithm>
#include <deque>
#include <string_view>
#include <vector>

#include "console.h"
#include "key_codes.h"

struct ScriptEnded {};

class ScriptedDevice : public ConsoleDevice {
 public:
  ScriptedDevice& Type(std::string_view characters) {
    for (char c : characters) script_.push_back({KeyEvent::Kind::kCharacter, static_cast<uint8_t>(c)});
    return *this;
  }
  ScriptedDevice& Press(uint8_t scan_code) {
    script_.push_back({KeyEvent::Kind::kExtended, scan_code});
    return *this;
  }
  ScriptedDevice& Click(int column, int row) {
    script_.push_back(KeyEvent::Mouse({MouseEvent::Kind::kPress, column, row}));
    return *this;
  }
  ScriptedDevice& Wheel(MouseEvent::Kind direction) {
    script_.push_back(KeyEvent::Mouse({direction, 40, 12}));
    return *this;
  }
  ScriptedDevice& Break() {
    script_.push_back({KeyEvent::Kind::kBreak, 0});
    return *this;
  }
  // Keys that arrive while the program writes, not only when it waits.
  void DeliverDuringWrites(bool on) { deliver_during_writes_ = on; }
  // Every wait hands over as many keys as the queue has room for, as a
  // terminal does with a paste, and a break at once, ahead of the keys
  // before it; otherwise one key a wait, in order.
  void DeliverAsPaste(bool on) { paste_ = on; }

  void Show(const TextScreen&) override {}
  void Wait(int timeout_ms, size_t key_room, std::vector<KeyEvent>& out) override {
    if (!script_.empty() && (timeout_ms != 0 || deliver_during_writes_)) {
      const auto is_break = [](const KeyEvent& key) { return key.kind == KeyEvent::Kind::kBreak; };
      if (auto found = std::find_if(script_.begin(), script_.end(), is_break);
          paste_ && found != script_.end()) {
        out.push_back(*found);
        script_.erase(found);
      }
      while (!script_.empty()) {
        const KeyEvent& key = script_.front();
        const size_t places = key.kind == KeyEvent::Kind::kExtended ? 2 : 1;
        if (key.kind != KeyEvent::Kind::kBreak && places > key_room) break;
        key_room -= std::min(places, key_room);
        out.push_back(key);
        script_.pop_front();
        if (!paste_) break;
      }
      if (!out.empty()) return;
    }
    if (timeout_ms < 0) throw ScriptEnded{};
    now_ms_ += timeout_ms;
  }
  int64_t NowMs() override { return now_ms_; }

 private:
  std::deque<KeyEvent> script_;
  bool deliver_during_writes_ = false;
  bool paste_ = false;
  int64_t now_ms_ = 0;
};
