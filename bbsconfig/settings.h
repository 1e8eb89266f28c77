#pragma once
// The settings bbsconfig edits, the two tables its screens offer, and the
// text of EFLBBS.CFG, which the game reads with the same rules.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BbsConfig {
  std::string SysopFirst;
  std::string SysopLast;
  std::string BbsName;
  std::string BbsType;
  std::string ComPort;
  std::string LockBaud;
  // Flags: 1 is on, anything else off.
  uint8_t Digi = 0;
  uint8_t Fossil = 0;
  uint8_t XFossil = 0;
  uint8_t RipBulletins = 0;
  // Uncommented PORT1 to PORT4 lines of the loaded file, as read. The
  // comment block invites the sysop to write them, so they are kept.
  std::vector<std::string> PortLines;

  bool operator==(const BbsConfig&) const = default;
};

// BaudChoices[0] is the table's entry 1, "not locked".
extern const std::array<std::string_view, 10> BaudChoices;

struct DropFileType {
  std::string_view Code;
  std::string_view Description;
};
extern const std::array<DropFileType, 11> DropFileTypes;

// The defaults, before any file is read.
BbsConfig DefaultConfig();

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

// The whole file as SaveConfig writes it, one entry a line, each
// followed by CR LF.
std::vector<std::string> ConfigLines(const BbsConfig& config);
std::string FormatConfig(const BbsConfig& config);
