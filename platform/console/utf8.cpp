// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "utf8.h"

Utf8Decoder::Step Utf8Decoder::Feed(uint8_t byte) {
  if (left_ > 0) {
    if (byte < low_ || byte > high_) {
      left_ = 0;
      return Step::kCutOff;
    }
    code_point_ = (code_point_ << 6) | (byte & 0x3F);
    low_ = 0x80, high_ = 0xBF;
    return --left_ == 0 ? Step::kCharacter : Step::kMore;
  }
  low_ = 0x80, high_ = 0xBF;
  if (byte < 0x80) {
    code_point_ = byte;
    return Step::kCharacter;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    code_point_ = byte & 0x1F, left_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_point_ = byte & 0x0F, left_ = 2;
    if (byte == 0xE0) low_ = 0xA0;   // below is an overlong form
    if (byte == 0xED) high_ = 0x9F;  // above are the surrogates
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_point_ = byte & 0x07, left_ = 3;
    if (byte == 0xF0) low_ = 0x90;   // below is an overlong form
    if (byte == 0xF4) high_ = 0x8F;  // above is past U+10FFFF
  } else {
    // A continuation byte with no lead, or a lead (C0, C1, F5 up) that
    // only ever starts an overlong or too high form.
    return Step::kMalformed;
  }
  return Step::kMore;
}

Utf8Character DecodeUtf8(std::string_view text) {
  Utf8Decoder decoder;
  for (size_t i = 0; i < text.size(); ++i) {
    switch (decoder.Feed(static_cast<uint8_t>(text[i]))) {
      case Utf8Decoder::Step::kMore: continue;
      case Utf8Decoder::Step::kCharacter: return {decoder.code_point(), i + 1};
      default: return {};
    }
  }
  return {};
}
