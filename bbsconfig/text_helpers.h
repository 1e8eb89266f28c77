// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Small text helpers shared by the settings and the screens. Texts are
// byte strings in code page 437 of at most 255 characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "key_codes.h"  // UpperKey

constexpr size_t kMaxTextLength = 255;

// a to z become A to Z; every other byte, accented letters too, stays.
std::string UpperStr(std::string_view text);

// Decimal digits, "-" in front of a negative number.
std::string IntToStr(int32_t value);

// The text count times over, cut at 255 characters.
std::string Replicate(std::string_view text, int count);

// The first 255 characters.
std::string CutText(std::string_view text);
