// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Text that came from the user (an argument, an environment variable),
// made safe to show on a terminal: control characters (C0, DEL and C1)
// and bytes that are no UTF-8 are shown as escapes ("\e", "\x07"), so that
// such text can never drive the terminal it is shown on.

#include <string>
#include <string_view>

std::string EscapedForTerminal(std::string_view text);
