// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "config_file.h"
#include "config_format.h"
#include "console.h"
#include "cp437.h"
#include "dos_errors.h"
#include "escaped_text.h"
#include "idle_minutes.h"
#include "option_parser.h"
#include "program_end.h"
#include "text_helpers.h"

#ifndef EMBERFALL_VERSION
// Turns the arguments into one mode and carries it out: help, version, printing or setting; the
// editor is only described, in EditorOptions. ParsedCommandLine decides the mode for both
// EditorOptionsOf and RunCommandLine, so the two agree on the same arguments. Setting works on a
// copy of the loaded settings: ApplySetting changes the copy one assignment at a time,
// SetResultRefusal checks the result as a whole, and only then does RunSet save it, all under one
// lock.
#define EMBERFALL_VERSION "unknown"
#endif

namespace {

constexpr char kUsage[] =
    "Usage: bbsconfig [--no-mouse]    edit EFLBBS.CFG in this folder on the screen\n"
    "       bbsconfig --door[=DROPFILE] [--idle=MINUTES]\n"
    "                                 the same, as a BBS door for the caller's terminal\n"
    "       bbsconfig --print         print the settings, one KEY value a line\n"
    "       bbsconfig --set KEY=VALUE ...\n"
    "                                 change settings and save EFLBBS.CFG\n"
    "       bbsconfig -h | --help     show this help\n"
    "       bbsconfig -V | --version  show the version and the licence\n";

// --set takes no value of its own: its KEY=VALUE words arrive as operands, so one --set serves
// several of them. --door may have a value, --idle must have one.
constexpr OptionSpec kOptions[] = {
    {"help", 'h', false}, {"version", 'V', false}, {"print", 0, false}, {"set", 0, false}, {"no-mouse", 0, false},
    {"door", 0, false, true}, {"idle", 0, true}};

// What the arguments ask for, or why they are wrong.
struct CommandLine {
  enum class Mode { kEditor, kHelp, kVersion, kPrint, kSet, kWrong };
  Mode mode = Mode::kEditor;
  EditorOptions editor;
  std::vector<std::string> assignments;
  std::string error;
};

// Works in two passes: the loop takes the options in the order given, then the chain below looks
// for combinations that do not go together. What returns inside the loop wins over everything
// later, the parser's own error included: --print --set --help shows the help, while a bad --idle
// before --help is reported as an error.
CommandLine ParsedCommandLine(const std::vector<std::string>& arguments) {
  using Mode = CommandLine::Mode;
  const ParsedOptions parsed = ParseOptions(kOptions, arguments);
  CommandLine line;
  bool print = false, set = false, no_mouse = false, idle = false;
  // As in GNU programs, --help or --version acts where it stands.
  for (const ParsedOption& option : parsed.options) {
    // The long name comes from the table entry, so -h and --help are the same here.
    const std::string_view name = option.entry->long_name;
    if (name == "help" || name == "version") {
      line.mode = name == "help" ? Mode::kHelp : Mode::kVersion;
      return line;
    }
    print = print || name == "print";
    set = set || name == "set";
    no_mouse = no_mouse || name == "no-mouse";
    if (name == "door") {
      line.editor.door = true;
      // The last --door counts: --door=DOOR.SYS followed by a plain --door leaves no drop file. An
      // empty value, as in --door=, also counts as none.
      line.editor.drop_file.reset();
      if (!option.value.empty()) line.editor.drop_file = option.value;
    }
    if (name == "idle") {
      idle = true;
      const std::optional<int> minutes = IdleMinutesOf(option.value);
      if (!minutes) {
        line.mode = Mode::kWrong;
        line.error = IdleMinutesError(option.value);
        return line;
      }
      line.editor.idle_minutes = *minutes;
    }
  }
  // Wrong until proved otherwise: only the last branch, reached when no check objects, sets a mode
  // that runs.
  line.mode = Mode::kWrong;
  if (!parsed.error.empty()) {
    line.error = parsed.error;
  } else if (print && set) {
    line.error = "--print and --set go one at a time";
  } else if ((no_mouse || line.editor.door) && (print || set)) {
    line.error = std::string(no_mouse ? "--no-mouse" : "--door") + " is for the editor alone";
  } else if (idle && !line.editor.door) {
    line.error = "--idle is for --door alone";
  } else if (set && parsed.operands.empty()) {
    line.error = "--set needs at least one KEY=VALUE";
  } else if (!set && !parsed.operands.empty()) {
    line.error = "unexpected argument '" + parsed.operands[0] + "'";
  } else {
    line.mode = print ? Mode::kPrint : set ? Mode::kSet : Mode::kEditor;
    // Operands can be present here only with --set, as the branch above refuses them in the other
    // modes.
    line.assignments = parsed.operands;
    line.editor.mouse = !no_mouse;
  }
  return line;
}

// The key names, limits, default minutes and exit codes are written out by hand, not built from
// kConfigKeys or the constants, so a change to those needs the same change here.
constexpr char kHelp[] =
    "bbsconfig edits EFLBBS.CFG, the settings of the BBS door game Emberfall,\n"
    "in the current folder.\n"
    "\n"
    "Keys for --set:\n"
    "  SYSOPFIRST, SYSOPLAST, BBSNAME   a name of at most 50 characters\n"
    "                                   (SYSOPLAST may be empty)\n"
    "  BBSTYPE    DOORSYS RBBS QUICK DORINFO1 PCB14 PCB15 PHOENIX SPITFIRE\n"
    "             TRIBBS WWIV 2AM\n"
    "  LOCKBAUD   \"not locked\" 300 600 1200 2400 4800 9600 19200 38400 57600\n"
    "  COMPORT    0 (not forced) to 32767\n"
    "  DIGI, FOSSIL, XFOSSIL, PAUSECODE   on or off (FOSSIL and XFOSSIL\n"
    "             exclude each other; PAUSECODE creates RIP bulletins)\n"
    "\n"
    "--no-mouse leaves the mouse to the terminal, so that a click selects text\n"
    "(Shift+click does that in most terminals in any case).\n"
    "\n"
    "--door runs the editor as a BBS door, in code page 437 and ANSI-BBS for the\n"
    "caller's terminal: on standard input and output, or on the connection the\n"
    "drop file DROPFILE names (DOOR32.SYS, DOOR.SYS or DORINFO1.DEF). A door\n"
    "ends after --idle minutes without a key (5 unless given).\n"
    "\n"    "A long option may be cut to any start that names it alone (--pri);\n"
    "-- ends the options.\n"
    "\n"
    "Exit codes: 0 done, 2 a wrong option, key or value (or drop file), 255\n"
    "Ctrl-C, 105 no terminal to draw on, 90 a door's connection lost, 91 the\n"
    "caller's time used up, 92 idle, and the DOS error number after a failed\n"
    "file operation (2, 3, 4, 5, 100, 101). See bbsconfig(1).\n";

// Writes the whole text; output that did not arrive (a full disk, a closed
// pipe or standard output) is a write error, as on DOS, not a success.
int WriteOutput(const std::string& text, std::FILE* out, std::FILE* err) {
  std::fputs(text.c_str(), out);
  // fputs may only fill the stream's buffer, so a full disk can show first at the flush; ferror
  // also catches a failure from an earlier write.
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  std::fprintf(err, "bbsconfig: the output could not be written: %s\n", std::strerror(errno));
  return dos_error::kWriteError;
}

}  // namespace

// A value as --print and --set show it: UTF-8 whatever the locale, the
// form --set takes, so that what --print shows under cron (LANG=C) can be
// given back.
std::string ShownValue(const ConfigKey& key, const BbsConfig& config) {
  return cp437::ToUtf8(key.Shown(config));
}

std::string PrintedSettings(const BbsConfig& config) {
  std::string text;
  // The value is not escaped or quoted here, since it has to be usable with --set as it stands. An
  // empty value leaves the key name and one blank.
  for (const ConfigKey& key : kConfigKeys) text += std::string(key.name) + " " + ShownValue(key, config) + "\n";
  return text;
}

std::string ChangedSettings(const BbsConfig& before, const BbsConfig& after) {
  std::string text;
  for (const ConfigKey& key : kConfigKeys) {
    const std::string old_value = ShownValue(key, before);
    const std::string new_value = ShownValue(key, after);
    // The shown forms are compared, not the stored ones, so a line appears only where the reader
    // would see a difference, such as LOCKBAUD: "9600" -> "19200".
    if (old_value == new_value) continue;
    const char* quote = std::holds_alternative<FlagKey>(key.kind) ? "" : "\"";
    text += std::string(key.name) + ": " + quote + EscapedForTerminal(old_value) + quote + " -> " + quote +
            EscapedForTerminal(new_value) + quote + "\n";
  }
  return text;
}

SettingApplied ApplySetting(BbsConfig& config, const std::string& assignment) {
  // Only the first equals sign divides, so a value may hold more of them: BBSNAME=A=B sets the
  // name A=B. The key may be typed in either case.
  const size_t equals = assignment.find('=');
  if (equals == std::string::npos) return {nullptr, "\"" + assignment + "\" is not KEY=VALUE"};
  const std::string name = UpperStr(assignment.substr(0, equals));
  const std::string value = assignment.substr(equals + 1);
  const ConfigKey* key = FindConfigKey(name);
  if (key == nullptr) return {nullptr, "unknown key \"" + assignment.substr(0, equals) + "\""};
  // Set answers with an empty string when it took the value, otherwise with the reason.
  const std::string why = key->Set(config, value);
  if (!why.empty()) return {nullptr, "bad value \"" + value + "\" for " + name + ": " + why};
  return {key, {}};
}

std::optional<EditorOptions> EditorOptionsOf(const std::vector<std::string>& arguments) {
  const CommandLine line = ParsedCommandLine(arguments);
  // Wrong arguments give nothing too; RunCommandLine, given the same arguments, parses them again
  // and prints the error.
  if (line.mode != CommandLine::Mode::kEditor) return std::nullopt;
  return line.editor;
}

std::string SetResultRefusal(const BbsConfig& loaded, const BbsConfig& changed,
                             const std::set<const ConfigKey*>& assigned) {
  // A key named on the command line must read back as set, even if the loaded file already had the
  // same trouble with it. Keys are matched by address, so both sides have to point to the same
  // ConfigKey objects.
  for (const ReadBackDifference& difference : ReadBackDifferences(changed)) {
    if (assigned.count(difference.key)) {
      return std::string(difference.key->name) + " would not read back as set: " + difference.why;
    }
  }
  // For the remaining keys the loaded settings are the measure, so that setting one key is not
  // refused for an old difference in another.
  if (auto difference = NewReadBackDifference(loaded, changed)) {
    return std::string(difference->key->name) + " would not read back as set: " + difference->why;
  }
  return {};
}

int RunSet(const std::vector<std::string>& assignments, const std::string& config_path, std::FILE* out,
           std::FILE* err) {
  // Held from the read to the write, so that two runs at once each change
  // the file the other left.
  const ConfigFileLock lock(config_path);
  lock.CheckHeld("SaveConfig lock");
  const LoadedConfig loaded_file = LoadConfigFile(config_path);
  const BbsConfig& loaded = loaded_file.config;
  // The loaded settings stay untouched beside this copy, both to tell whether anything changed and
  // to list the changes at the end.
  BbsConfig config = loaded;
  std::set<const ConfigKey*> assigned;
  std::string why;
  for (const std::string& assignment : assignments) {
    const SettingApplied applied = ApplySetting(config, assignment);
    why = applied.refusal;
    // One refusal stops the whole run. Earlier assignments have changed only the copy, so none of
    // them reaches the file.
    if (!why.empty()) break;
    assigned.insert(applied.key);
  }
  // The game reads the file with its own rules: a setting it would not
  // see as given is refused, not written to change at the next reading.
  if (why.empty()) why = SetResultRefusal(loaded, config, assigned);
  if (!why.empty()) {
    // The reason can quote the argument as it was typed, so control characters in it are escaped
    // before they reach the terminal.
    std::fprintf(err, "bbsconfig: %s; nothing was written\n", EscapedForTerminal(why).c_str());
    return 2;
  }
  // A provisioning run that changes nothing leaves the file as it is, its
  // time stamp included; a missing file is written all the same.
  if (config == loaded && loaded_file.file.exists) return 0;
  if (SaveConfig(config, config_path, RealFileCalls(), &loaded_file.file) == SaveOutcome::kChangedOnDisk) {
    // Only a program that does not take the lock (a hand edit, the game)
    // can change the file between this run's read and its write.
    std::fprintf(err, "bbsconfig: %s was changed by another program while it was set; nothing was written\n",
                 EscapedForTerminal(config_path).c_str());
    return 1;
  }
  // The file is already saved at this point: if the list of changes cannot be written, the exit
  // code is the write error but the new settings stay.
  return WriteOutput(ChangedSettings(loaded, config), out, err);
}

int RunCommandLine(const std::vector<std::string>& arguments, const std::string& config_path,
                   std::FILE* out, std::FILE* err) {
  const CommandLine line = ParsedCommandLine(arguments);
  switch (line.mode) {
    case CommandLine::Mode::kHelp:
      return WriteOutput(std::string(kUsage) + "\n" + kHelp + "\n" + kReportBugsLine, out, err);
    case CommandLine::Mode::kVersion:
      return WriteOutput(VersionText("bbsconfig", EMBERFALL_VERSION), out, err);
    case CommandLine::Mode::kPrint:
      return WriteOutput(PrintedSettings(LoadConfig(config_path)), out, err);
    case CommandLine::Mode::kSet:
      return RunSet(line.assignments, config_path, out, err);
    case CommandLine::Mode::kEditor:
    // The editor is not started here. A caller has to ask EditorOptionsOf first, because kEditor
    // ends with exit code 2 just like a wrong option.
    case CommandLine::Mode::kWrong:
      break;
  }
  std::fputs(OptionErrorText("bbsconfig", line.error).c_str(), err);
  return 2;
}
