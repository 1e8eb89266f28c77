// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "config_format.h"

#include <algorithm>

#include "text_helpers.h"

namespace {

constexpr char kCtrlZ = 26;

// Tells the sysop how to give the game non-standard ports and IRQs; the
// arrows stand over the address and IRQ columns of the PORT lines.
constexpr std::array<std::string_view, 10> kCommentBlock = {
    ";Uncomment (remove ;) the lines that begin with PORT to use",
    ";       ::------------ If you are going to use a non-standard IRQ place the",
    ";       ::             port address in hex one space after the PORT# option.",
    ";       ::",
    ";       ::  ::-------- If you have a non-standard IRQ position the IRQ number",
    ";       \\/  \\/         one space after the ports' hex address. (decimal)",
    ";PORT1 03F8 4",
    ";PORT2 02F8 3",
    ";PORT3 03E8 4",
    ";PORT4 02E8 3",
};

bool HasPrefix(std::string_view upper, std::string_view key) {
  return upper.substr(0, key.size()) == key;
}

// An uncommented PORT1 to PORT4 line, which the game reads and the
// comment block invites; the file keeps it.
bool IsPortLine(std::string_view upper) {
  return upper.size() >= 5 && HasPrefix(upper, "PORT") && upper[4] >= '1' && upper[4] <= '4';
}

}  // namespace

void ApplyConfigLine(BbsConfig& config, std::string_view line) {
  if (line.empty() || line[0] == ';') return;
  const std::string upper = UpperStr(line);
  // Each key's rule stands on its own: one line may satisfy several.
  for (const ConfigKey& key : kConfigKeys) {
    if (key.Matches(upper)) key.Read(config, line);
  }
  if (IsPortLine(upper)) config.PortLines.emplace_back(line);
}

void ConfigReader::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (done_) return;
    const bool after_cr = after_cr_;
    after_cr_ = c == '\r';
    if (c == '\n' && after_cr) continue;  // the LF of a CR LF
    if (c == '\r' || c == '\n') {
      EndLine();
    } else if (c == kCtrlZ) {
      EndLine();
      done_ = true;
    } else if (line_.size() < kMaxTextLength) {
      line_ += c;  // the rest of an overlong line is skipped
    }
  }
}

void ConfigReader::EndLine() {
  ApplyConfigLine(config_, line_);
  line_.clear();
}

void ConfigReader::Finish() {
  if (!done_) EndLine();
  done_ = true;
}

BbsConfig ParseConfig(std::string_view file_text) {
  BbsConfig config = DefaultConfig();
  ConfigReader reader(config);
  reader.Feed(file_text);
  reader.Finish();
  return config;
}

std::string FormatConfig(const BbsConfig& config) {
  std::string text;
  // A key and its value are one text of at most 255 characters.
  auto add = [&](std::string_view line) { text += CutText(line) + "\r\n"; };
  auto add_keys = [&](bool after_comments) {
    for (const ConfigKey& key : kConfigKeys) {
      if (key.after_comments != after_comments) continue;
      if (auto line = key.Line(config)) add(*line);
    }
  };
  add_keys(false);
  for (std::string_view comment : kCommentBlock) add(comment);
  for (const std::string& port : config.PortLines) add(port);
  add_keys(true);
  return text;
}

std::vector<ReadBackDifference> ReadBackDifferences(const BbsConfig& config) {
  const BbsConfig read_back = ParseConfig(FormatConfig(config));
  std::vector<ReadBackDifference> differences;
  for (const ConfigKey& key : kConfigKeys) {
    std::string why = key.ReadBackDifference(config, read_back);
    if (!why.empty()) differences.push_back({&key, std::move(why)});
  }
  return differences;
}

std::optional<ReadBackDifference> NewReadBackDifference(const BbsConfig& before, const BbsConfig& after,
                                                        const ConfigKey* except) {
  std::vector<const ConfigKey*> already;
  for (const ReadBackDifference& difference : ReadBackDifferences(before)) already.push_back(difference.key);
  for (ReadBackDifference& difference : ReadBackDifferences(after)) {
    if (difference.key == except) continue;
    if (std::find(already.begin(), already.end(), difference.key) == already.end()) return difference;
  }
  return std::nullopt;
}
