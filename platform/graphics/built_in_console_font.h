// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// promo's 8 x 8 font, built into the program from the system's console
// font when building, so that installing promo pulls no font package (and
// none of the keyboard questions that package brings).

#include <optional>
#include <string>

#include "console_font.h"

// A FontLoader for the graphics kernel: the built-in font, wherever it
// is asked for.
std::optional<ConsoleFont> BuiltInConsoleFont(const std::string& path);
