// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "config_keys.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "key_decoder.h"
#include "text_helpers.h"

// Moves each setting between its member of BbsConfig and a line of text, by table lookup instead
// of code per key. An entry's kind carries a pointer to the member, and the ConfigKey methods
// visit the kind: Line asks Value whether and what to write, while Set checks typed input before
// storing it. Flags hold no text, so the methods branch on them first. Read does not test the line
// itself, so Matches has to accept it beforehand. Entries are told apart by their address in this
// table, and their order is the order of writing.
const std::array<ConfigKey, 10> kConfigKeys = {{
    {"SYSOPFIRST", TextKey{.text = &BbsConfig::SysopFirst}},
    {"SYSOPLAST", TextKey{.text = &BbsConfig::SysopLast, .may_be_empty = true}},
    {"BBSNAME", TextKey{.text = &BbsConfig::BbsName}},
    {"BBSTYPE", ChoiceKey{.text = &BbsConfig::BbsType, .choices = DropFileCodes, .ignores_case = true,
                          .noun = "drop-file type"}},
    {"COMPORT", NumberKey{.text = &BbsConfig::ComPort}},
    {"DIGI", FlagKey{.flag = &BbsConfig::Digi, .found_anywhere = true}},
    {"FOSSIL", FlagKey{.flag = &BbsConfig::Fossil}},
    {"XFOSSIL", FlagKey{.flag = &BbsConfig::XFossil}},
    {"LOCKBAUD", ChoiceKey{.text = &BbsConfig::LockBaud, .choices = BaudChoices,
                           .first_choice_unwritten = true, .noun = "baud rate"}},
    // Turning RIP bulletins on has the game replace @PAUSE@ in them.
    {.name = "PAUSECODE",
     .kind = FlagKey{.flag = &BbsConfig::RipBulletins, .line = "PAUSECODE @PAUSE@"},
     .after_comments = true},
}};

namespace {

// The value after a key of n characters and one separator of any kind.
std::string ValueAfter(std::string_view line, size_t key_length) {
  // Without this check a line that is only the key would make substr throw. "COMPORT" needs at
  // least 9 characters, so "COMPORT=2" gives "2" and "COMPORT " gives the empty text.
  if (line.size() < key_length + 2) return {};
  return std::string(line.substr(key_length + 1, kMaxValueLength));
}

// The text the key holds, for the kinds that hold one; null for a flag.
template <typename Config>
auto* HeldText(const ConfigKey& key, Config& config) {
  using Text = std::conditional_t<std::is_const_v<Config>, const std::string, std::string>;
  // The return type is spelled out because visit needs the same type from every kind, and the flag
  // branch alone would yield nullptr_t.
  return std::visit(
      [&](const auto& kind) -> Text* {
        if constexpr (requires { kind.text; }) {
          return &(config.*kind.text);
        } else {
          return nullptr;
        }
      },
      key.kind);
}

// Only the value 1 counts as on; any other non-zero value is off.
bool FlagOn(const FlagKey& kind, const BbsConfig& config) { return config.*kind.flag == 1; }

}  // namespace

std::optional<std::string> TextKey::Value(const BbsConfig& config) const { return config.*text; }

// A name as the screens would take it: code page 437 characters, no
// control codes, at most as many as a typed line holds.
std::string TextKey::Set(BbsConfig& config, const std::string& utf8) const {
  KeyDecoder decoder(true);
  std::vector<KeyEvent> keys;
  for (unsigned char c : utf8) {
    // Tested on raw bytes before the decoder sees them. The bytes of a multi-byte UTF-8 character
    // are all 0x80 or above, so none is refused here by mistake.
    if (c < 0x20 || c == 0x7F) return "holds a control character";
    decoder.Feed(c, 0, keys);
  }
  std::string name;
  for (const KeyEvent& key : keys) name += static_cast<char>(key.code);
  // Every character must have come through: the decoder drops those the
  // code page lacks, and broken UTF-8.
  if (cp437::ToUtf8(name) != utf8) return "holds a character that code page 437 does not have";
  // Counts code page 437 bytes, so "é" is one character here though two in UTF-8. A name over
  // kMaxValueLength still passes; ReadBackDifference reports that case.
  if (name.size() > Console::kReadLineLimit) return "is longer than 126 characters";
  // The screens keep the old first name or BBS name for an empty line.
  if (name.empty() && !may_be_empty) return "it may not be empty";
  config.*text = name;
  return {};
}

std::optional<std::string> ChoiceKey::Value(const BbsConfig& config) const {
  const std::string& value = config.*text;
  // Needs a non-empty table. A held text that is not among the choices is still written as it
  // stands.
  if (first_choice_unwritten && value == choices.front()) return std::nullopt;
  return value;
}

std::string ChoiceKey::Set(BbsConfig& config, const std::string& value) const {
  const std::string upper = UpperStr(value);
  for (std::string_view choice : choices) {
    // Only the typed value is put in capitals, so ignoring case relies on the table being in
    // capitals. The table's spelling is what gets stored.
    if (choice == value || (ignores_case && choice == upper)) {
      config.*text = std::string(choice);
      return {};
    }
  }
  return "not a " + std::string(noun) + " (see --help)";
}

std::optional<std::string> NumberKey::Value(const BbsConfig& config) const {
  // A com port that is no positive number means "not forced".
  if (ComPortNumber(config.*text) <= 0) return std::nullopt;
  // Written as held, not normalised: "$2" counts as port 2 and stays "$2" in the file.
  return config.*text;
}

std::string NumberKey::Set(BbsConfig& config, const std::string& value) const {
  // The limit of five digits keeps stoi from throwing on a huge number; "99999" gets past it and
  // is refused by the range check.
  const bool digits = !value.empty() && value.size() <= 5 &&
                      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || std::stoi(value) > 32767) return "not a number from 0 to 32767";
  // Going through the number drops leading zeros, so "007" is stored as "7". "0" is accepted too,
  // and Value then writes no line for it.
  config.*text = IntToStr(std::stoi(value));
  return {};
}

std::string FlagKey::Set(BbsConfig& config, const std::string& value) const {
  const std::string upper = UpperStr(value);
  if (upper != "ON" && upper != "OFF") return "use on or off";
  SetFlag(config, flag, upper == "ON");
  return {};
}

bool ConfigKey::Matches(std::string_view upper_line) const {
  const auto* flag = std::get_if<FlagKey>(&kind);
  if (flag != nullptr && flag->found_anywhere) {
    // "BBSNAME MY DIGI BBS" matches DIGI, but "BBSNAME DIGI" does not, as no blank follows.
    return upper_line == name || upper_line.find(std::string(name) + " ") != std::string_view::npos;
  }
  // No separator is required after the key, so "FOSSILX" counts as FOSSIL. "XFOSSIL" does not,
  // because the key must come first.
  return upper_line.substr(0, name.size()) == name;
}

void ConfigKey::Read(BbsConfig& config, std::string_view line) const {
  if (const auto* flag = std::get_if<FlagKey>(&kind)) {
    // Whatever follows the key is ignored: "FOSSIL OFF" turns the flag on too. No line turns a
    // flag off; it stays off only by being absent.
    config.*flag->flag = 1;
    return;
  }
  *HeldText(*this, config) = ValueAfter(line, name.size());
}

std::optional<std::string> ConfigKey::Line(const BbsConfig& config) const {
  if (const auto* flag = std::get_if<FlagKey>(&kind)) {
    if (!FlagOn(*flag, config)) return std::nullopt;
    return std::string(flag->line.empty() ? name : flag->line);
  }
  const std::optional<std::string> value =
      std::visit([&](const auto& held) -> std::optional<std::string> {
        // FlagKey has no Value, yet visit compiles this for every kind. The other branch only
        // satisfies the compiler, since flags have returned above.
        if constexpr (requires { held.Value(config); }) {
          return held.Value(config);
        } else {
          return std::nullopt;
        }
      }, kind);
  if (!value) return std::nullopt;
  // An empty value still gets its line, such as "SYSOPLAST " with the blank. ValueAfter reads that
  // back as empty, so the default does not come back.
  return std::string(name) + " " + *value;
}

std::string ConfigKey::Shown(const BbsConfig& config) const {
  if (const auto* flag = std::get_if<FlagKey>(&kind)) return FlagOn(*flag, config) ? "on" : "off";
  // Shows the held text even where Line would write nothing, such as a com port of "0".
  return *HeldText(*this, config);
}

std::string ConfigKey::Set(BbsConfig& config, const std::string& value) const {
  return std::visit([&](const auto& held) { return held.Set(config, value); }, kind);
}

std::string ConfigKey::ReadBackDifference(const BbsConfig& held, const BbsConfig& read_back) const {
  if (const auto* flag = std::get_if<FlagKey>(&kind)) {
    if (FlagOn(*flag, held) == FlagOn(*flag, read_back)) return {};
    if (!flag->found_anywhere) {
      return std::string("it would read back as ") + (FlagOn(*flag, read_back) ? "on" : "off");
    }
    // Lines of other keys, and the PORT lines kept from the file, are lines
    // the game reads too.
    std::string causes;
    for (const ConfigKey& other : kConfigKeys) {
      const auto line = other.Line(held);
      // Skips the key's own line, which would match itself. Line gives nothing for unwritten keys,
      // so only text that reaches the file is blamed.
      if (&other != this && line && Matches(UpperStr(*line))) {
        causes += (causes.empty() ? "" : ", ") + std::string(other.name);
      }
    }
    if (std::any_of(held.PortLines.begin(), held.PortLines.end(),
                    [&](const std::string& port) { return Matches(UpperStr(port)); })) {
      causes += (causes.empty() ? "" : ", ") + std::string("a PORT line");
    }
    // Only an unwanted "on" can get here: a flag held on writes its key as a whole line, which
    // Matches accepts.
    return "the game turns it on for \"" + std::string(name) + " \" in any line, and " + causes +
           " holds it";
  }
  const std::string& value = *HeldText(*this, held);
  const std::string& seen = *HeldText(*this, read_back);
  if (value == seen) return {};
  // A 60-character name that comes back as its first 50 gets this reason; any other mismatch falls
  // through to the general one.
  if (value.size() > kMaxValueLength && seen == value.substr(0, kMaxValueLength)) {
    return "the game reads at most " + std::to_string(kMaxValueLength) + " characters of it";
  }
  // For a key that was not written, the text seen is the default that ParseConfig starts from.
  return "it would read back as \"" + seen + "\"";
}

const ConfigKey* FindConfigKey(std::string_view upper_name) {
  const auto found = std::find_if(kConfigKeys.begin(), kConfigKeys.end(),
                                  [&](const ConfigKey& key) { return key.name == upper_name; });
  // Points into the constant table, so callers may keep the pointer and compare it with others.
  return found == kConfigKeys.end() ? nullptr : &*found;
}

const ConfigKey* FindTextKey(std::string BbsConfig::*text) {
  for (const ConfigKey& key : kConfigKeys) {
    // Looks at name keys alone, so a pointer to BbsType, LockBaud or ComPort finds nothing.
    const auto* name = std::get_if<TextKey>(&key.kind);
    if (name != nullptr && name->text == text) return &key;
  }
  return nullptr;
}

int16_t ComPortNumber(std::string_view text) {

  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // Steps past either sign, but only a minus sets negative.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // Refuses a text with no digits, such as "", "-" or "$".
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
      // Any stray character voids the whole number, even a trailing blank: "2 " gives 0.
      return 0;
    }
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Checked after every digit, so value stays below 2^36 and the 64-bit sum cannot wrap, however
    // long the text.
    if (value > limit) return 0;
  }
  const uint64_t signed_value = negative ? (0 - value) : value;
  // Keeps the low 16 bits as signed: "65537" becomes 1, and "40000" becomes -25536, which
  // NumberKey::Value treats as not forced.
  return static_cast<int16_t>(static_cast<uint16_t>(signed_value & 0xFFFF));
}
