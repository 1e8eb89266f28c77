// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// bbsconfig's console as a door: the text screen painted for the caller's
// BBS terminal in code page 437 with ANSI-BBS sequences (ASCII stand-ins
// and no colour for an ASCII caller), keys as the PC gave them.

#include <memory>
#include <string>
#include <string_view>

#include "console.h"
#include "door_connection.h"

class DoorDevice : public ConsoleDevice {
 public:
  explicit DoorDevice(DoorConnection& connection);
  ~DoorDevice() override;

  void Show(const TextScreen& screen) override;
  void Wait(int timeout_ms, size_t key_room, std::vector<KeyEvent>& out) override;
  int64_t NowMs() override;

 private:
  void Paint();
  struct State;
  std::unique_ptr<State> state_;
};
