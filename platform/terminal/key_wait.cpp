// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "key_wait.h"

#include <algorithm>

namespace {

// Repeats the console's look, tick, poll and read until out grows or time runs out; keys from a
// read return only after the next round's look.
constexpr size_t kLargestRead_bytes = 512;
// A wait without end still looks round this often.
constexpr int64_t kLongestSleep_ms = 60 * 1000;

}  // namespace

void WaitForKeys(KeyWaitSteps& steps, int timeout_ms, size_t key_room, std::vector<KeyEvent>& out) {
  const size_t first_new = out.size();
  const int64_t deadline = steps.NowMs() + std::max(timeout_ms, 0);
  const bool room = key_room >= 2;
  bool polled = false;
  for (;;) {
    const int64_t now = steps.NowMs();
    steps.Look(now, out);
    if (room) steps.Tick(now, out);
    if (out.size() > first_new) return;
    // Even a timeout of 0 polls once first; an endless wait without room ends here too, its
    // deadline being its start.
    if (polled && (timeout_ms >= 0 || !room) && now >= deadline) return;
    SoonestWait wait(now, timeout_ms < 0 && room ? -1 : deadline);
    steps.WakeBefore(wait, room);
    wait.Before(now + kLongestSleep_ms);
    const bool input = steps.Poll(static_cast<int>(wait.ms()), room);
    polled = true;
    // With key_room 2 this reads 1 byte, at most 2 keys.
    if (input && room) steps.Read(std::min(key_room - 1, kLargestRead_bytes), out);
  }
}
