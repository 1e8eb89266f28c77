// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A BBS caller's screen as CTerm (SyncTERM's terminal) keeps it, for the
// tests of what a door sends: the sequences a door may use (cursor
// position, erase screen and line, and the SGR parameters of
// tests/ansi_bbs_sgr.txt, the table the end-to-end tests' screen reads
// too), CTerm's
// move to the next row as soon as the last column is written, and a
// record of everything else, which a door must never send.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ansi_bbs_picture.h"

class AnsiBbsDecoder {
 public:
  explicit AnsiBbsDecoder(int rows = 25)
      : rows_(rows),
        cells_(static_cast<size_t>(bbs_picture::kColumns) * rows),
        blinking_(static_cast<size_t>(bbs_picture::kColumns) * rows) {}

  void Feed(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); ++at) {
      const auto byte = static_cast<uint8_t>(bytes[at]);
      if (byte == 0x1b) {
        at = Sequence(bytes, at);
      } else if (byte < 32 || byte == 127) {
        Fault("control byte " + std::to_string(byte));
      } else {
        Write(byte);
      }
    }
  }

  const bbs_picture::Cell& cell(int column, int row) const {
    return cells_[static_cast<size_t>(row) * bbs_picture::kColumns + column];
  }
  bool blinks(int column, int row) const { return blinking_[static_cast<size_t>(row) * bbs_picture::kColumns + column]; }
  // Everything a door may not send, in the order it came.
  const std::vector<std::string>& faults() const { return faults_; }
  // Puts the cursor and the pen somewhere a frame must not rely on.
  void Scramble() {
    column_ = 37;
    row_ = 3;
    foreground_ = 5;
    background_ = 6;
    bold_ = true;
    blink_ = reverse_ = true;
  }

 private:
  void Fault(const std::string& what) { faults_.push_back(what); }

  void Write(uint8_t glyph) {
    if (row_ >= rows_) {
      Fault("written below the screen");
      return;
    }
    const size_t at = static_cast<size_t>(row_) * bbs_picture::kColumns + column_;
    // Reverse shows the background's colour in front, and the pen's
    // colour without its brightness behind.
    cells_[at] = reverse_ ? bbs_picture::Cell{glyph, background_, static_cast<uint8_t>(Foreground() & 7)}
                          : bbs_picture::Cell{glyph, Foreground(), background_};
    blinking_[at] = blink_;
    if (++column_ == bbs_picture::kColumns) {
      column_ = 0;
      if (++row_ == rows_) {
        Fault("the screen scrolled");
        row_ = rows_ - 1;
      }
    }
  }

  // Reads ESC [ params final from at; returns the index of the final byte.
  size_t Sequence(std::string_view bytes, size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      Fault("ESC not followed by [");
      return at;
    }
    std::vector<int> params{0};
    size_t i = at + 2;
    for (; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c >= '0' && c <= '9') {
        params.back() = params.back() * 10 + (c - '0');
      } else if (c == ';') {
        params.push_back(0);
      } else {
        break;
      }
    }
    if (i >= bytes.size()) {
      Fault("a sequence cut short");
      return bytes.size() - 1;
    }
    switch (bytes[i]) {
      case 'H':
        row_ = std::max(params[0], 1) - 1;
        column_ = params.size() > 1 ? std::max(params[1], 1) - 1 : 0;
        if (row_ >= rows_ || column_ >= bbs_picture::kColumns) Fault("cursor placed off the screen");
        break;
      case 'J':
        if (params[0] != 2) Fault("erase other than the whole screen");
        for (bbs_picture::Cell& cell : cells_) cell = {' ', Foreground(), background_};
        std::fill(blinking_.begin(), blinking_.end(), false);
        break;
      case 'K':
        if (params[0] != 0) Fault("erase other than to the end of the row");
        for (int column = column_; column < bbs_picture::kColumns; ++column) {
          cells_[static_cast<size_t>(row_) * bbs_picture::kColumns + column] = {' ', Foreground(), background_};
          blinking_[static_cast<size_t>(row_) * bbs_picture::kColumns + column] = false;
        }
        break;
      case 'm':
        for (int param : params) Sgr(param);
        break;
      default:
        Fault(std::string("sequence ending in ") + bytes[i]);
    }
    return i;
  }

  // SGR counts red, green, blue; the PC blue, green, red.
  static uint8_t PcColourOf(int sgr_colour) {
    static constexpr uint8_t kPcOfSgr[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kPcOfSgr[sgr_colour];
  }

  uint8_t Foreground() const { return static_cast<uint8_t>(foreground_ | (bold_ ? 8 : 0)); }

  enum class SgrEffect : uint8_t { kRefused, kReset, kBold, kBlink, kReverse, kForeground, kBackground };
  struct SgrRule {
    SgrEffect effect = SgrEffect::kRefused;
    uint8_t colour = 0;  // of a colour, its SGR number 0 to 7
  };
  static constexpr int kSgrParameters = 128;

  // The table both screen models read, once.
  static const std::array<SgrRule, kSgrParameters>& SgrRules() {
    static const std::array<SgrRule, kSgrParameters> rules = [] {
      std::array<SgrRule, kSgrParameters> read{};
      std::ifstream table(ANSI_BBS_SGR_RULES);
      if (!table) std::abort();
      std::string line;
      while (std::getline(table, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string numbers, effect_name;
        if (!(words >> numbers >> effect_name)) continue;
        const size_t dash = numbers.find('-');
        const int first = std::stoi(numbers.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(numbers.substr(dash + 1));
        static constexpr std::pair<const char*, SgrEffect> kNames[] = {
            {"reset", SgrEffect::kReset},   {"bold", SgrEffect::kBold},
            {"blink", SgrEffect::kBlink},   {"reverse", SgrEffect::kReverse},
            {"foreground", SgrEffect::kForeground}, {"background", SgrEffect::kBackground}};
        SgrEffect effect = SgrEffect::kRefused;
        for (const auto& [name, value] : kNames) {
          if (effect_name == name) effect = value;
        }
        if (effect == SgrEffect::kRefused || first < 0 || last >= kSgrParameters) std::abort();
        for (int number = first; number <= last; ++number) {
          read[number] = {effect, static_cast<uint8_t>(number - first)};
        }
      }
      return read;
    }();
    return rules;
  }

  void Sgr(int param) {
    const SgrRule rule = param >= 0 && param < kSgrParameters ? SgrRules()[param] : SgrRule{};
    switch (rule.effect) {
      case SgrEffect::kReset:
        foreground_ = 7;
        background_ = 0;
        bold_ = blink_ = reverse_ = false;
        break;
      case SgrEffect::kBold:
        bold_ = true;
        break;
      case SgrEffect::kBlink:
        blink_ = true;
        break;
      case SgrEffect::kReverse:
        reverse_ = true;
        break;
      case SgrEffect::kForeground:
        foreground_ = PcColourOf(rule.colour);
        break;
      case SgrEffect::kBackground:
        background_ = PcColourOf(rule.colour);
        break;
      case SgrEffect::kRefused:
        Fault("SGR " + std::to_string(param));
        break;
    }
  }

  int rows_;
  std::vector<bbs_picture::Cell> cells_;
  int column_ = 0;
  int row_ = 0;
  uint8_t foreground_ = 7;
  uint8_t background_ = 0;
  bool bold_ = false;
  bool blink_ = false;
  bool reverse_ = false;
  std::vector<bool> blinking_;
  std::vector<std::string> faults_;
};
