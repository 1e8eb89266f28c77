#pragma once
// A console device for tests: keys come from a script, time is counted,
// nothing is shown. When the script runs dry while a key is awaited, the
// device throws ScriptEnded so the test can look at the state reached.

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
  ScriptedDevice& Break() {
    script_.push_back({KeyEvent::Kind::kBreak, 0});
    return *this;
  }
  // Keys that arrive while the program writes, not only when it waits.
  void DeliverDuringWrites(bool on) { deliver_during_writes_ = on; }

  void Show(const TextScreen&) override {}
  void Wait(int timeout_ms, std::vector<KeyEvent>& out) override {
    if (!script_.empty() && (timeout_ms != 0 || deliver_during_writes_)) {
      out.push_back(script_.front());
      script_.pop_front();
      return;
    }
    if (timeout_ms < 0) throw ScriptEnded{};
    now_ms_ += timeout_ms;
  }
  int64_t NowMs() override { return now_ms_; }

 private:
  std::deque<KeyEvent> script_;
  bool deliver_during_writes_ = false;
  int64_t now_ms_ = 0;
};
