// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "settings.h"

// Supplies the starting settings and switches flags; ToggleFlag goes through SetFlag, so a toggle
// keeps Fossil and XFossil exclusive too.
BbsConfig DefaultConfig() {
  BbsConfig config;
  config.BbsName = "Quiet Harbor BBS";
  config.BbsType = "RBBS";
  config.SysopFirst = "Erik";
  config.SysopLast = "Darnel";
  config.LockBaud = std::string(BaudChoices[0]);
  // The main screen shows "0" as no port.
  config.ComPort = "0";
  return config;
}

void SetFlag(BbsConfig& config, uint8_t BbsConfig::*flag, bool on) {
  config.*flag = on ? 1 : 0;
  if (!on) return;
  // With XFossil at 1, turning Fossil on leaves 1 and 0.
  if (flag == &BbsConfig::Fossil) config.XFossil = 0;
  if (flag == &BbsConfig::XFossil) config.Fossil = 0;
}

void ToggleFlag(BbsConfig& config, uint8_t BbsConfig::*flag) {
  SetFlag(config, flag, config.*flag != 1);
}
