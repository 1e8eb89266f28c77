// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "text_helpers.h"

std::string UpperStr(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(UpperKey(static_cast<uint8_t>(c)));
  return upper;
}

std::string IntToStr(int32_t value) { return std::to_string(value); }

std::string Replicate(std::string_view text, int count) {
  std::string repeated;
  // The last round may overshoot: 100 bytes grow to 300 in three rounds, which CutText trims to
  // 255. A zero or negative count gives an empty text.
  for (int i = 0; i < count && repeated.size() < kMaxTextLength; ++i) repeated += text;
  return CutText(repeated);
}

std::string CutText(std::string_view text) {
  // Starting at 0, substr never throws, even on an empty text; a shorter one comes back whole.
  return std::string(text.substr(0, kMaxTextLength));
}
