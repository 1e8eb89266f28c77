#include "settings.h"

#include <cstdint>

#include "text_helpers.h"

const std::array<std::string_view, 10> BaudChoices = {
    "not locked", "300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600",
};

const std::array<DropFileType, 11> DropFileTypes = {{
    {"DOORSYS", "- The DOOR.SYS format (Wildcat! 4.xx, GAP, etc)"},
    {"RBBS", "- Rbbs version 16.1+  (uses DORINFOx.DEF) ANSI=1"},
    {"QUICK", "- Quickbbs,Force      (uses DORINFOx.DEF) ANSI=2"},
    {"DORINFO1", "- Remote Access,others(uses DORINFO1.DEF) ANSI=parameter"},
    {"PCB14", "- Pcboard version 14"},
    {"PCB15", "- Pcboard version 15"},
    {"PHOENIX", "- Phoenix bbs"},
    {"SPITFIRE", "- Spitfires drop file (SFDOORS.DAT)"},
    {"TRIBBS", "- TriBBS drop file (TRIBBS.SYS)"},
    {"WWIV", "- WWIV bbs (uses chain.txt)"},
    {"2AM", "- Jumper.dat"},
}};

namespace {

// The game reads at most this many characters of a value.
constexpr size_t kMaxValueLength = 50;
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

bool IsPortLine(std::string_view upper) {
  return upper.size() >= 5 && HasPrefix(upper, "PORT") && upper[4] >= '1' && upper[4] <= '4';
}

}  // namespace

BbsConfig DefaultConfig() {
  BbsConfig config;
  config.BbsName = "Quiet Harbor BBS";
  config.BbsType = "RBBS";
  config.SysopFirst = "Erik";
  config.SysopLast = "Darnel";
  config.LockBaud = std::string(BaudChoices[0]);
  config.ComPort = "0";
  return config;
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
  // Each rule stands on its own: one line may satisfy several.
  if (upper == "DIGI" || upper.find("DIGI ") != std::string::npos) config.Digi = 1;
  if (HasPrefix(upper, "BBSTYPE")) config.BbsType = ValueAfter(line, 7);
  if (HasPrefix(upper, "BBSNAME")) config.BbsName = ValueAfter(line, 7);
  if (HasPrefix(upper, "SYSOPFIRST")) config.SysopFirst = ValueAfter(line, 10);
  if (HasPrefix(upper, "SYSOPLAST")) config.SysopLast = ValueAfter(line, 9);
  if (HasPrefix(upper, "FOSSIL")) config.Fossil = 1;
  if (HasPrefix(upper, "XFOSSIL")) config.XFossil = 1;
  if (HasPrefix(upper, "LOCKBAUD")) config.LockBaud = ValueAfter(line, 8);
  if (HasPrefix(upper, "COMPORT")) config.ComPort = ValueAfter(line, 7);
  if (HasPrefix(upper, "PAUSECODE")) config.RipBulletins = 1;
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

std::vector<std::string> ConfigLines(const BbsConfig& config) {
  std::vector<std::string> lines;
  auto add = [&](std::string_view key, std::string_view value) {
    lines.push_back(CutText(std::string(key) + std::string(value)));
  };
  add("SYSOPFIRST ", config.SysopFirst);
  add("SYSOPLAST ", config.SysopLast);
  add("BBSNAME ", config.BbsName);
  add("BBSTYPE ", config.BbsType);
  if (ComPortNumber(config.ComPort) > 0) add("COMPORT ", config.ComPort);
  if (config.Digi == 1) add("DIGI", "");
  if (config.Fossil == 1) add("FOSSIL", "");
  if (config.XFossil == 1) add("XFOSSIL", "");
  if (config.LockBaud != BaudChoices[0]) add("LOCKBAUD ", config.LockBaud);
  for (std::string_view comment : kCommentBlock) add(comment, "");
  for (const std::string& port : config.PortLines) add(port, "");
  if (config.RipBulletins == 1) add("PAUSECODE @PAUSE@", "");
  return lines;
}

std::string FormatConfig(const BbsConfig& config) {
  std::string text;
  for (const std::string& line : ConfigLines(config)) text += line + "\r\n";
  return text;
}
