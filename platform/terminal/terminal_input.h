// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What a terminal sends: the user's keys, and the terminal's answers to
// the queries sent to it (its device attributes, the status reports that
// tell that everything sent before has been shown, whether it has kitty
// graphics, and where the cursor is). Answers are taken out wherever they arrive, however
// late, so an answer is never taken for keys.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "key_decoder.h"

class TerminalInput {
 public:
  // How long an Esc that may start an answer waits for the rest while an
  // answer is owed: a distant link may split an answer across packets
  // that come far apart. Without one owed, it waits as an Esc key does.
  static constexpr int64_t kAnswerWait_ms = 300;

  explicit TerminalInput(bool utf8) : decoder_(utf8) {}

  KeyDecoder& decoder() { return decoder_; }
  // Whether an answer is owed, which lets an Esc wait longer for the rest.
  void SetAnswersOwed(bool owed) { answers_owed_ = owed; }
  // Whether a cursor position answer is owed. "ESC [ row ; column R" is
  // also what xterm sends for F3 with a modifier: it is an answer only
  // while one is owed.
  void SetCursorReportsOwed(bool owed) { cursor_reports_owed_ = owed; }

  // Bytes that arrived at now_ms; finished keys are appended to keys.
  void Feed(const uint8_t* bytes, size_t count, int64_t now_ms, std::vector<KeyEvent>& keys);
  // Settles what has waited long enough for the rest of a sequence.
  void Tick(int64_t now_ms, std::vector<KeyEvent>& keys);
  std::optional<int64_t> Deadline() const;

  // The status reports that came since the last call.
  int TakeStatusReports();
  // The parameters of the primary device attributes ("62;4;22"), once.
  std::optional<std::string> TakeDeviceAttributes();
  // The answer to the kitty graphics query: true for OK; once.
  std::optional<bool> TakeKittyGraphicsAnswer();
  // The cursor positions (row, column) answered since the last call.
  std::vector<std::pair<int, int>> TakeCursorPositions();

 private:
  enum class Match : uint8_t { kNo, kPrefix, kStatusReport, kDeviceAttributes, kKittyGraphics, kCursorPosition };
  Match MatchAnswer() const;
  Match MatchNumberedAnswer() const;
  Match MatchKittyAnswer() const;
  void Take(Match match);
  int64_t HoldWaitMs() const;
  void Release(std::vector<KeyEvent>& keys);
  void HoldOrDecode(uint8_t byte, int64_t now_ms, std::vector<KeyEvent>& keys);

  KeyDecoder decoder_;
  // Bytes that may be the start of an answer, held back from the decoder.
  std::string held_;
  int64_t held_since_ms_ = 0;
  int status_reports_ = 0;
  std::optional<std::string> device_attributes_;
  std::optional<bool> kitty_answer_;
  std::vector<std::pair<int, int>> cursor_positions_;
  bool answers_owed_ = false;
  bool cursor_reports_owed_ = false;
};

// True when the device attributes name sixel graphics (attribute 4).
bool DeviceAttributesHaveSixel(const std::string& attributes);
