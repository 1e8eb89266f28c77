// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The keys of EFLBBS.CFG: one small type for each kind of value, holding
// all of that kind's rules (how the game reads its line, how the line is
// written, how --print shows the value and --set takes it), and the one
// table of keys from which the reader, the writer and the options work.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "settings.h"

// The game reads at most this many characters of a value.
inline constexpr size_t kMaxValueLength = 50;

// A name: a line of the name screens.
struct TextKey {
  std::string BbsConfig::*text = nullptr;
  // Whether the empty text is a value the name screens store.
  bool may_be_empty = false;

  std::optional<std::string> Value(const BbsConfig& config) const;
  std::string Set(BbsConfig& config, const std::string& utf8) const;
};

// One of a table's texts.
struct ChoiceKey {
  std::string BbsConfig::*text = nullptr;
  std::span<const std::string_view> choices;
  // Whether a choice is written without its first entry, which then
  // means "none".
  bool first_choice_unwritten = false;
  // The codes are capitals and found in any letter case.
  bool ignores_case = false;
  // What one of the choices is, for a refusal.
  std::string_view noun;

  std::optional<std::string> Value(const BbsConfig& config) const;
  std::string Set(BbsConfig& config, const std::string& value) const;
};

// A com-port number.
struct NumberKey {
  std::string BbsConfig::*text = nullptr;

  std::optional<std::string> Value(const BbsConfig& config) const;
  std::string Set(BbsConfig& config, const std::string& value) const;
};

// A flag, on when its key is in the file.
struct FlagKey {
  uint8_t BbsConfig::*flag = nullptr;
  // The line written when the flag is on, when it is not the key.
  std::string_view line = {};
  // The game's odd rule for Digi: not the key at the start of a line but
  // the key and a blank anywhere in one, or the key as the whole line.
  bool found_anywhere = false;

  std::string Set(BbsConfig& config, const std::string& value) const;
};

struct ConfigKey {
  // In capitals; a line counts for the key when it starts with it, in
  // any letter case.
  std::string_view name;
  std::variant<TextKey, ChoiceKey, NumberKey, FlagKey> kind;
  // Written after the comment block rather than before it.
  bool after_comments = false;

  // Whether the game takes the line, in capitals, as one of this key.
  bool Matches(std::string_view upper_line) const;
  // Applies a line that matches, as the game reads it.
  void Read(BbsConfig& config, std::string_view line) const;
  // The line the key is written as, if it is written at all.
  std::optional<std::string> Line(const BbsConfig& config) const;
  // The value as --print shows it, in code page 437: a text, or on/off.
  std::string Shown(const BbsConfig& config) const;
  // Sets the value --set gives, in UTF-8; on a value that is not allowed,
  // the reason, and the config unchanged.
  std::string Set(BbsConfig& config, const std::string& value) const;
  // Why the game would read the key back from the file written from held
  // as read_back holds it; empty when both hold the same.
  std::string ReadBackDifference(const BbsConfig& held, const BbsConfig& read_back) const;
};

// Every key, in the order the file is written and --print shows them.
extern const std::array<ConfigKey, 10> kConfigKeys;

// The key of that name (in capitals), or none.
const ConfigKey* FindConfigKey(std::string_view upper_name);

// The name key (a TextKey) that holds that text, or none.
const ConfigKey* FindTextKey(std::string BbsConfig::*text);

// A com-port text read as a number the way the game reads it: blanks,
// an optional sign, decimal digits or "$" and hex digits to the end; the
// low 16 bits, signed; 0 for anything else or beyond 32 bits.
int16_t ComPortNumber(std::string_view text);
