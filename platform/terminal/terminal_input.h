// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What a terminal sends while a picture is on it: the user's keys, and the
// terminal's answers to the queries sent to it (its device attributes, and
// the status reports that tell that everything sent before has been
// shown). Answers are taken out wherever they arrive, however late, so an
// answer is never taken for keys.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "key_decoder.h"

class TerminalInput {
 public:
  explicit TerminalInput(bool utf8) : decoder_(utf8) {}

  // Bytes that arrived at now_ms; finished keys are appended to keys.
  void Feed(const uint8_t* bytes, size_t count, int64_t now_ms, std::vector<KeyEvent>& keys);
  // Settles what has waited long enough for the rest of a sequence.
  void Tick(int64_t now_ms, std::vector<KeyEvent>& keys);
  std::optional<int64_t> Deadline() const;

  // The status reports that came since the last call.
  int TakeStatusReports();
  // The parameters of the primary device attributes ("62;4;22"), once.
  std::optional<std::string> TakeDeviceAttributes();

 private:
  enum class Match : uint8_t { kNo, kPrefix, kStatusReport, kDeviceAttributes };
  Match MatchAnswer() const;
  void Release(std::vector<KeyEvent>& keys);

  KeyDecoder decoder_;
  // Bytes that may be the start of an answer, held back from the decoder.
  std::string held_;
  int64_t held_since_ms_ = 0;
  int status_reports_ = 0;
  std::optional<std::string> device_attributes_;
};

// True when the device attributes name sixel graphics (attribute 4).
bool DeviceAttributesHaveSixel(const std::string& attributes);
