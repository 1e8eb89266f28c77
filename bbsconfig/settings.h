// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The settings bbsconfig edits and the two tables its screens offer.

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
inline constexpr std::array<std::string_view, 10> BaudChoices = {
    "not locked", "300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600",
};

struct DropFileType {
  std::string_view Code;
  std::string_view Description;
};
inline constexpr std::array<DropFileType, 11> DropFileTypes = {{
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

// The codes of DropFileTypes, in the table's order.
inline constexpr std::array<std::string_view, DropFileTypes.size()> DropFileCodes = [] {
  std::array<std::string_view, DropFileTypes.size()> codes{};
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = DropFileTypes[i].Code;
  return codes;
}();

// The defaults, before any file is read.
BbsConfig DefaultConfig();

// Sets a flag to 1 or 0. The two ways of using the FOSSIL driver exclude
// each other: turning one on turns the other off, turning one off leaves
// the other as it is.
void SetFlag(BbsConfig& config, uint8_t BbsConfig::*flag, bool on);
// A flag that is not 1 is off, so toggling it turns it on.
void ToggleFlag(BbsConfig& config, uint8_t BbsConfig::*flag);
