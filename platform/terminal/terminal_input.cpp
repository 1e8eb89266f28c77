// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "terminal_input.h"

#include <cstdlib>

namespace {
constexpr char kEsc = '\x1b';
// Longer than any answer: what is held that long is no answer.
constexpr size_t kLongestAnswer = 64;
}  // namespace

TerminalInput::Match TerminalInput::MatchKittyAnswer() const {
  // ESC _ G i=31;OK ESC \, or an error in place of OK.
  const std::string& h = held_;
  if (h.size() == 2) return Match::kPrefix;
  if (h[2] != 'G') return Match::kNo;
  if (h.size() >= 5 && h[h.size() - 2] == kEsc && h.back() == '\\') return Match::kKittyGraphics;
  return h.size() < kLongestAnswer ? Match::kPrefix : Match::kNo;
}

TerminalInput::Match TerminalInput::MatchAnswer() const {
  // Device attributes: ESC [ ? digits and semicolons c.
  // Status report: ESC [ 0 n (all is well) or ESC [ 3 n (a fault).
  const std::string& h = held_;
  if (h.size() < 2) return Match::kPrefix;
  if (h[1] == '_') return MatchKittyAnswer();
  if (h[1] != '[') return Match::kNo;
  if (h.size() == 2) return Match::kPrefix;
  if (h[2] == '?') {
    for (size_t i = 3; i < h.size(); ++i) {
      const char c = h[i];
      if (c == 'c' && i == h.size() - 1) return Match::kDeviceAttributes;
      if (!((c >= '0' && c <= '9') || c == ';')) return Match::kNo;
    }
    return h.size() < kLongestAnswer ? Match::kPrefix : Match::kNo;
  }
  return MatchNumberedAnswer();
}

TerminalInput::Match TerminalInput::MatchNumberedAnswer() const {
  // Status report: ESC [ 0 n (all is well) or ESC [ 3 n (a fault).
  // Cursor position, while one is owed: ESC [ row ; column R.
  const std::string& h = held_;
  const bool status_start = h[2] == '0' || h[2] == '3';
  if (status_start && h.size() == 4 && h[3] == 'n') return Match::kStatusReport;
  if (!cursor_reports_owed_) return status_start && h.size() == 3 ? Match::kPrefix : Match::kNo;
  int separators = 0;
  for (size_t i = 2; i < h.size(); ++i) {
    const char c = h[i];
    const bool last = i == h.size() - 1;
    if (c == 'R' && last && separators == 1 && h[i - 1] != ';' && h[2] != ';') return Match::kCursorPosition;
    if (c == ';') {
      ++separators;
    } else if (c < '0' || c > '9') {
      return Match::kNo;
    }
  }
  return separators <= 1 && h.size() < kLongestAnswer ? Match::kPrefix : Match::kNo;
}

void TerminalInput::Release(std::vector<KeyEvent>& keys) {
  // The held bytes are keys after all, with the time their Esc came.
  for (char c : held_) decoder_.Feed(static_cast<uint8_t>(c), held_since_ms_, keys);
  held_.clear();
}

void TerminalInput::HoldOrDecode(uint8_t byte, int64_t now_ms, std::vector<KeyEvent>& keys) {
  // An Esc may start an answer: held until the answer or something else
  // shows.
  if (byte == kEsc) {
    held_ = static_cast<char>(byte);
    held_since_ms_ = now_ms;
  } else {
    decoder_.Feed(byte, now_ms, keys);
  }
}

void TerminalInput::Feed(const uint8_t* bytes, size_t count, int64_t now_ms, std::vector<KeyEvent>& keys) {
  Tick(now_ms, keys);
  for (size_t i = 0; i < count; ++i) {
    const char byte = static_cast<char>(bytes[i]);
    if (held_.empty()) {
      HoldOrDecode(bytes[i], now_ms, keys);
      continue;
    }
    held_ += byte;
    switch (const Match match = MatchAnswer()) {
      case Match::kPrefix:
        break;
      case Match::kStatusReport:
      case Match::kDeviceAttributes:
      case Match::kKittyGraphics:
      case Match::kCursorPosition:
        Take(match);
        break;
      case Match::kNo:
        // The held bytes are keys after all, with the time their Esc came;
        // this byte came now, and an Esc starts afresh.
        held_.pop_back();
        Release(keys);
        HoldOrDecode(bytes[i], now_ms, keys);
        break;
    }
  }
}

void TerminalInput::Take(Match match) {
  if (match == Match::kStatusReport) ++status_reports_;
  if (match == Match::kDeviceAttributes) device_attributes_ = held_.substr(3, held_.size() - 4);
  if (match == Match::kKittyGraphics) kitty_answer_ = held_.find(";OK\x1b") != std::string::npos;
  if (match == Match::kCursorPosition) {
    const size_t separator = held_.find(';');
    cursor_positions_.emplace_back(std::atoi(held_.c_str() + 2), std::atoi(held_.c_str() + separator + 1));
  }
  held_.clear();
}

int64_t TerminalInput::HoldWaitMs() const { return answers_owed_ ? kAnswerWait_ms : KeyDecoder::kEscapeWait_ms; }

void TerminalInput::Tick(int64_t now_ms, std::vector<KeyEvent>& keys) {
  if (!held_.empty() && now_ms >= held_since_ms_ + HoldWaitMs()) Release(keys);
  decoder_.Tick(now_ms, keys);
}

std::optional<int64_t> TerminalInput::Deadline() const {
  if (!held_.empty()) return held_since_ms_ + HoldWaitMs();
  return decoder_.Deadline();
}

int TerminalInput::TakeStatusReports() {
  const int reports = status_reports_;
  status_reports_ = 0;
  return reports;
}

std::optional<std::string> TerminalInput::TakeDeviceAttributes() {
  auto attributes = std::move(device_attributes_);
  device_attributes_.reset();
  return attributes;
}

std::optional<bool> TerminalInput::TakeKittyGraphicsAnswer() {
  auto answer = kitty_answer_;
  kitty_answer_.reset();
  return answer;
}

std::vector<std::pair<int, int>> TerminalInput::TakeCursorPositions() {
  std::vector<std::pair<int, int>> positions;
  positions.swap(cursor_positions_);
  return positions;
}

bool DeviceAttributesHaveSixel(const std::string& attributes) {
  // The first number is the terminal's class; the rest are what it has.
  size_t start = attributes.find(';');
  while (start != std::string::npos) {
    const size_t end = attributes.find(';', start + 1);
    if (attributes.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1) == "4") {
      return true;
    }
    start = end;
  }
  return false;
}
