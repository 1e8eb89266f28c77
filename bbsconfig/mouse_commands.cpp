// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "mouse_commands.h"

#include "key_codes.h"

namespace {

// A row that goes on from a full row above it shows the wrapped end of a
// long value, whatever the screen drew at its start: the main screen's
// fixed rows are drawn over such ends, and a BBS name may well hold
// "(Q)uit". Such a row takes no click.
bool WrappedEnd(const TextScreen& screen, int row) {
  return row > 1 && screen.At(kScreenColumns, row - 1).character != ' ';
}

}  // namespace

std::vector<uint8_t> KeysForMouse(const TextScreen& screen, const ShownScreen& shown,
                                  const MouseEvent& event) {
  switch (event.kind) {
    case MouseEvent::Kind::kWheelUp: return {key::kExtended, key::kUp};
    case MouseEvent::Kind::kWheelDown: return {key::kExtended, key::kDown};
    case MouseEvent::Kind::kPress: break;
  }
  if (event.row < 1 || event.row > kScreenRows || WrappedEnd(screen, event.row)) return {};
  if (auto command = shown.CommandAt(event.row)) return {*command};
  return {};
}
