// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The mouse on bbsconfig's screens, as the keys it stands for: a click on
// a row the screen drew as a command is that command's key (on a list,
// the row's letter marks it), and the wheel is cursor up and down, which
// move the mark on the lists and do nothing elsewhere.

#include <cstdint>
#include <vector>

#include "mouse_event.h"
#include "shown_screen.h"
#include "text_screen.h"

// The key codes, as GetKey would return them, for an event on the screen
// shown; none for a click on a row without a command.
std::vector<uint8_t> KeysForMouse(const TextScreen& screen, const ShownScreen& shown,
                                  const MouseEvent& event);
