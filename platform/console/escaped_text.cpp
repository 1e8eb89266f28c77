// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "escaped_text.h"

#include <algorithm>

#include "utf8.h"

// Copies the text from left to right, choosing by each lead byte: printable ASCII and well-formed
// UTF-8 characters pass unchanged, while control characters and malformed bytes are spelled out,
// which makes the result longer than the input.
std::string EscapedForTerminal(std::string_view text) {
  std::string shown;
  auto hex = [&](unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    shown += "\\x";
    shown += kDigits[byte >> 4];
    shown += kDigits[byte & 15];
  };
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1B) {
      shown += "\\e";
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      hex(c);
      ++i;
    } else if (c < 0x80) {
      shown += static_cast<char>(c);
      ++i;
    } else {
      const size_t length = DecodeUtf8(text.substr(i)).length;
      // C1 controls are U+0080 to U+009F, the two bytes C2 80 to C2 9F.
      const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
      if (length == 0 || c1) {
        // A malformed byte has length 0 but counts as one, or i would stand still and the loop
        // never end. A C1 control has both bytes spelled out: C2 9B becomes \xc2\x9b.
        for (size_t k = 0; k < std::max<size_t>(length, 1); ++k) hex(static_cast<unsigned char>(text[i + k]));
        i += std::max<size_t>(length, 1);
      } else {
        shown += text.substr(i, length);
        i += length;
      }
    }
  }
  return shown;
}

