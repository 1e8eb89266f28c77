// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The wait for keys of both text consoles, bbsconfig's in a terminal and
// as a door: each time round the console looks at what came besides keys
// (signals; a door's time limits and a new size), takes the keys the
// decoder's timing lets go, and sleeps until input, a signal or the
// soonest time anything is due; until a key came or the timeout ran out.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "key_decoder.h"
#include "monotonic_clock.h"

class KeyWaitSteps {
 public:
  virtual ~KeyWaitSteps() = default;
  virtual int64_t NowMs() = 0;
  // What is looked at first each time round; a break or a redraw made of
  // it lands in out, and an ending throws.
  virtual void Look(int64_t now_ms, std::vector<KeyEvent>& out) = 0;
  // The keys the decoder's timing lets go by now_ms (a lone Esc).
  virtual void Tick(int64_t now_ms, std::vector<KeyEvent>& out) = 0;
  // The times the sleep must end by besides the timeout.
  virtual void WakeBefore(SoonestWait& wait, bool watch_input) = 0;
  // Sleeps up to wait_ms (-1: no end); true when input waits.
  virtual bool Poll(int wait_ms, bool watch_input) = 0;
  // Reads at most max_bytes and decodes them into keys.
  virtual void Read(size_t max_bytes, std::vector<KeyEvent>& out) = 0;
};

// Waits up to timeout_ms (-1: without end) for keys, appended to out. A
// read of n bytes gives at most n + 1 keys' places (the first may end a
// sequence begun before, as Esc and a letter): with less than two places
// of key_room nothing is read, and the wait lasts only the timeout.
void WaitForKeys(KeyWaitSteps& steps, int timeout_ms, size_t key_room, std::vector<KeyEvent>& out);
