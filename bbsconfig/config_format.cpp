// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "config_format.h"

#include <algorithm>

#include "text_helpers.h"

const std::array<ConfigKey, 10> kConfigKeys = {{
    {.name = "SYSOPFIRST", .text = &BbsConfig::SysopFirst},
    {.name = "SYSOPLAST", .text = &BbsConfig::SysopLast, .may_be_empty = true},
    {.name = "BBSNAME", .text = &BbsConfig::BbsName},
    {.name = "BBSTYPE", .kind = KeyKind::kChoice, .text = &BbsConfig::BbsType,
     .choices = DropFileCodes, .choice_ignores_case = true,
     .choice_noun = "drop-file type"},
    {.name = "COMPORT", .kind = KeyKind::kNumber, .text = &BbsConfig::ComPort},
    {.name = "DIGI", .kind = KeyKind::kFlag, .flag = &BbsConfig::Digi},
    {.name = "FOSSIL", .kind = KeyKind::kFlag, .flag = &BbsConfig::Fossil},
    {.name = "XFOSSIL", .kind = KeyKind::kFlag, .flag = &BbsConfig::XFossil},
    {.name = "LOCKBAUD", .kind = KeyKind::kChoice, .text = &BbsConfig::LockBaud,
     .choices = BaudChoices, .first_choice_unwritten = true, .choice_noun = "baud rate"},
    // Turning RIP bulletins on has the game replace @PAUSE@ in them.
    {.name = "PAUSECODE", .kind = KeyKind::kFlag, .flag = &BbsConfig::RipBulletins,
     .flag_line = "PAUSECODE @PAUSE@", .after_comments = true},
}};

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

// The value after a key of n characters and one separator of any kind.
std::string ValueAfter(std::string_view line, size_t key_length) {
  if (line.size() < key_length + 2) return {};
  return std::string(line.substr(key_length + 1, kMaxValueLength));
}

// The game's odd rule for Digi: not the key at the start of a line but
// the word "DIGI " anywhere in one, or "DIGI" as the whole line.
bool TurnsDigiOn(std::string_view upper) {
  return upper == "DIGI" || upper.find("DIGI ") != std::string_view::npos;
}

// An uncommented PORT1 to PORT4 line, which the game reads and the
// comment block invites; the file keeps it.
bool IsPortLine(std::string_view upper) {
  return upper.size() >= 5 && HasPrefix(upper, "PORT") && upper[4] >= '1' && upper[4] <= '4';
}

bool Matches(const ConfigKey& key, std::string_view upper) {
  if (key.flag == &BbsConfig::Digi) return TurnsDigiOn(upper);
  return HasPrefix(upper, key.name);
}

// The line a key is written as, if it is written at all.
std::optional<std::string> LineOf(const ConfigKey& key, const BbsConfig& config) {
  if (key.kind == KeyKind::kFlag) {
    if (config.*key.flag != 1) return std::nullopt;
    return std::string(key.flag_line.empty() ? key.name : key.flag_line);
  }
  const std::string& value = config.*key.text;
  // A com port that is no positive number means "not forced".
  if (key.kind == KeyKind::kNumber && ComPortNumber(value) <= 0) return std::nullopt;
  if (key.first_choice_unwritten && value == key.choices.front()) return std::nullopt;
  return std::string(key.name) + " " + value;
}

}  // namespace

const ConfigKey* FindConfigKey(std::string_view upper_name) {
  const auto found = std::find_if(kConfigKeys.begin(), kConfigKeys.end(),
                                  [&](const ConfigKey& key) { return key.name == upper_name; });
  return found == kConfigKeys.end() ? nullptr : &*found;
}

int16_t ComPortNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return 0;
  // Decimal must fit a 32-bit signed number; hex may use all 32 bits.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return 0;
    }
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (value > limit) return 0;
  }
  const uint64_t signed_value = negative ? (0 - value) : value;
  return static_cast<int16_t>(static_cast<uint16_t>(signed_value & 0xFFFF));
}

void ApplyConfigLine(BbsConfig& config, std::string_view line) {
  if (line.empty() || line[0] == ';') return;
  const std::string upper = UpperStr(line);
  // Each key's rule stands on its own: one line may satisfy several.
  for (const ConfigKey& key : kConfigKeys) {
    if (!Matches(key, upper)) continue;
    if (key.kind == KeyKind::kFlag) {
      config.*key.flag = 1;
    } else {
      config.*key.text = ValueAfter(line, key.name.size());
    }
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
      if (auto line = LineOf(key, config)) add(*line);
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
    std::string why;
    if (key.kind == KeyKind::kFlag) {
      if ((config.*key.flag == 1) == (read_back.*key.flag == 1)) continue;
      if (key.flag == &BbsConfig::Digi) {
        // The only flag a line of another key can turn on.
        std::string causes;
        for (const ConfigKey& other : kConfigKeys) {
          const auto line = LineOf(other, config);
          if (&other != &key && line && TurnsDigiOn(UpperStr(*line))) {
            causes += (causes.empty() ? "" : ", ") + std::string(other.name);
          }
        }
        // The PORT lines kept from the file are lines the game reads too.
        if (std::any_of(config.PortLines.begin(), config.PortLines.end(),
                        [](const std::string& port) { return TurnsDigiOn(UpperStr(port)); })) {
          causes += (causes.empty() ? "" : ", ") + std::string("a PORT line");
        }
        why = "the game turns it on for \"DIGI \" in any line, and " + causes + " holds it";
      } else {
        why = std::string("it would read back as ") + (read_back.*key.flag == 1 ? "on" : "off");
      }
    } else {
      const std::string& held = config.*key.text;
      const std::string& seen = read_back.*key.text;
      if (held == seen) continue;
      if (held.size() > kMaxValueLength && seen == held.substr(0, kMaxValueLength)) {
        why = "the game reads at most " + std::to_string(kMaxValueLength) + " characters of it";
      } else {
        why = "it would read back as \"" + seen + "\"";
      }
    }
    differences.push_back({&key, why});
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
