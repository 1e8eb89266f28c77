// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The terminal key decoder on any bytes arriving at any times: it never
// gives a key the PC could not have, and never waits without a deadline
// while a sequence is half read; a mouse event comes only when asked for,
// on a cell that exists.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t mode = input.Byte();
  KeyDecoder decoder(mode & 1);
  decoder.SetUtf8WhereValid((mode & 4) != 0);
  const bool mouse_reports = (mode & 2) != 0;
  decoder.SetMouseReports(mouse_reports);
  std::vector<KeyEvent> keys;
  int64_t now = 0;
  while (!input.Empty()) {
    // A pause of 0 to 127 ms before each byte, or a settle with no byte.
    const uint8_t gap = input.Byte();
    now += gap & 0x7F;
    if (gap & 0x80) {
      decoder.Tick(now, keys);
    } else {
      decoder.Feed(input.Byte(), now, keys);
    }
    if (auto deadline = decoder.Deadline(); deadline && *deadline > now + KeyDecoder::kEscapeWait_ms) {
      std::abort();
    }
  }
  decoder.Tick(now + 1000, keys);
  if (decoder.Deadline()) std::abort();
  for (const KeyEvent& key : keys) {
    if (key.kind == KeyEvent::Kind::kCharacter && key.code == 0) std::abort();
    if (key.kind == KeyEvent::Kind::kMouse &&
        (!mouse_reports || key.mouse.column < 1 || key.mouse.row < 1)) {
      std::abort();
    }
    // Alt and a letter (16 to 50), the function and cursor keys (59 to
    // 83), Alt and a digit (120 to 131).
    const bool pc_scan_code = (key.code >= 16 && key.code <= 50) ||
                              (key.code >= 59 && key.code <= 83) ||
                              (key.code >= 120 && key.code <= 131);
    if (key.kind == KeyEvent::Kind::kExtended && !pc_scan_code) std::abort();
  }
  return 0;
}
