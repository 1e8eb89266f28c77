// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// bbsconfig's options, for scripts and packages: --help, --version,
// --print and --set. Without arguments, or with --no-mouse alone, the
// program is the editor; with --door (and --idle) the editor as a BBS door.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "settings.h"

// How the editor runs when the arguments ask for it (none, --no-mouse, or
// --door and --idle);
// nothing when they name one of the other options.
struct EditorOptions {
  bool mouse = true;
  // --door[=DROPFILE]: the editor shown to a BBS caller's terminal.
  bool door = false;
  std::optional<std::string> drop_file;
  // --idle=MINUTES: how long a door waits for a key.
  int idle_minutes = 5;
};
std::optional<EditorOptions> EditorOptionsOf(const std::vector<std::string>& arguments);

// Runs the options; the exit code. Settings are read from and saved to
// config_path, as the editor does.
int RunCommandLine(const std::vector<std::string>& arguments, const std::string& config_path,
                   std::FILE* out, std::FILE* err);

// The settings as "KEY value" lines in the file's key names and order,
// in UTF-8.
std::string PrintedSettings(const BbsConfig& config);

// One line for each key whose value differs: KEY: "old" -> "new" (a flag
// without quotes), in the file's key order.
std::string ChangedSettings(const BbsConfig& before, const BbsConfig& after);

// Applies KEY=VALUE assignments to the loaded settings and saves them,
// holding the settings lock from the read to the write; the changed keys
// go to out, and nothing is written when nothing changed. The exit code: a
// refusal is named on err and nothing is written (2), as when another
// program changed the file meanwhile (1).
int RunSet(const std::vector<std::string>& assignments, const std::string& config_path, std::FILE* out,
           std::FILE* err);

// Applies one KEY=VALUE: the key it set, or, on a key or value that is
// not allowed, the reason, with the config unchanged.
struct ConfigKey;
struct SettingApplied {
  const ConfigKey* key = nullptr;
  std::string refusal;
};
SettingApplied ApplySetting(BbsConfig& config, const std::string& assignment);
