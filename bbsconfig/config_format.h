// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The text of EFLBBS.CFG, which the game reads with the same rules: one
// table of its keys, from which the reader, the writer and the options
// (--print, --set) all work, and the few rules that stand beside it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

// The game reads at most this many characters of a value.
inline constexpr size_t kMaxValueLength = 50;

enum class KeyKind : uint8_t {
  kText,    // a name; a line of the name screens
  kChoice,  // one of a table's texts
  kNumber,  // a com-port number
  kFlag,    // on when the key is in the file
};

struct ConfigKey {
  // In capitals; a line counts for the key when it starts with it, in
  // any letter case.
  std::string_view name;
  KeyKind kind = KeyKind::kText;
  // kText, kChoice, kNumber: the value the key carries.
  std::string BbsConfig::*text = nullptr;
  // kFlag: the flag the key turns on.
  uint8_t BbsConfig::*flag = nullptr;
  // kText: whether the empty text is a value the name screens store.
  bool may_be_empty = false;
  // kChoice: the table, and whether a choice is written without its
  // first entry (which then means "none").
  std::span<const std::string_view> choices = {};
  bool first_choice_unwritten = false;
  // kChoice: the codes are capitals and found in any letter case.
  bool choice_ignores_case = false;
  // kChoice: what one of the choices is, for a refusal.
  std::string_view choice_noun = {};
  // kFlag: the line written when the flag is on, when it is not the key.
  std::string_view flag_line = {};
  // Written after the comment block rather than before it.
  bool after_comments = false;
};

// Every key, in the order the file is written and --print shows them.
extern const std::array<ConfigKey, 10> kConfigKeys;

// The key of that name (in capitals), or none.
const ConfigKey* FindConfigKey(std::string_view upper_name);

// A com-port text read as a number the way the game reads it: blanks,
// an optional sign, decimal digits or "$" and hex digits to the end; the
// low 16 bits, signed; 0 for anything else or beyond 32 bits.
int16_t ComPortNumber(std::string_view text);

// Reads the file's text piece by piece, applying each line as it ends.
class ConfigReader {
 public:
  explicit ConfigReader(BbsConfig& config) : config_(config) {}
  void Feed(std::string_view bytes);
  // The end of the file: applies the last line.
  void Finish();
  // After a Ctrl-Z nothing more is read.
  bool Done() const { return done_; }

 private:
  void EndLine();

  BbsConfig& config_;
  std::string line_;
  bool after_cr_ = false;
  bool done_ = false;
};

// The defaults with the text of a file applied.
BbsConfig ParseConfig(std::string_view file_text);
void ApplyConfigLine(BbsConfig& config, std::string_view line);

// The whole file as SaveConfig writes it: each line followed by CR LF.
std::string FormatConfig(const BbsConfig& config);

// A setting that the game, reading the written file, would not see as it
// is held, and why.
struct ReadBackDifference {
  const ConfigKey* key = nullptr;
  std::string why;
};
// The file written from config and read back with the game's rules,
// compared key by key with config.
std::vector<ReadBackDifference> ReadBackDifferences(const BbsConfig& config);

// A key other than except that reads back differently after a change and
// did not before it: the game would see a setting that no screen or
// option set (a name holding "DIGI " turns the Digi board on). What read
// back differently already is the loaded file's doing, not the change's.
std::optional<ReadBackDifference> NewReadBackDifference(const BbsConfig& before, const BbsConfig& after,
                                                        const ConfigKey* except = nullptr);
