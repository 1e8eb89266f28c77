// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The text of EFLBBS.CFG, which the game reads with the same rules: the
// reader and the writer, which work from the table of keys, and the few
// rules that stand beside it.

#include <string>
#include <string_view>
#include <vector>

#include "config_keys.h"
#include "settings.h"

// Reads the file's text piece by piece, applying each line as it ends.
class ConfigReader {
 public:
  explicit ConfigReader(BbsConfig& config) : config_(config) {}
  void Feed(std::string_view bytes);
  // The end of the file: applies the last line.
  void Finish();

 private:
  void EndLine();

  BbsConfig& config_;
  std::string line_;
  bool after_cr_ = false;
  // After a Ctrl-Z nothing more is read.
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
