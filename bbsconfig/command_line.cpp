#include "command_line.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstring>

#include "config_file.h"
#include "console.h"
#include "cp437.h"
#include "key_decoder.h"
#include "program_end.h"
#include "text_helpers.h"

#ifndef EMBERFALL_VERSION
#define EMBERFALL_VERSION "unknown"
#endif

namespace {

constexpr char kUsage[] =
    "Usage: bbsconfig                 edit EFLBBS.CFG in this folder on the screen\n"
    "       bbsconfig --print         print the settings, one KEY value a line\n"
    "       bbsconfig --set KEY=VALUE ...\n"
    "                                 change settings and save EFLBBS.CFG\n"
    "       bbsconfig --help | --version\n";

constexpr char kHelp[] =
    "bbsconfig edits EFLBBS.CFG, the settings of the BBS door game Emberfall,\n"
    "in the current folder.\n"
    "\n"
    "Keys for --set:\n"
    "  SYSOPFIRST, SYSOPLAST, BBSNAME   a name of at most 126 characters\n"
    "                                   (SYSOPLAST may be empty)\n"
    "  BBSTYPE    DOORSYS RBBS QUICK DORINFO1 PCB14 PCB15 PHOENIX SPITFIRE\n"
    "             TRIBBS WWIV 2AM\n"
    "  LOCKBAUD   \"not locked\" 300 600 1200 2400 4800 9600 19200 38400 57600\n"
    "  COMPORT    0 (not forced) to 32767\n"
    "  DIGI, FOSSIL, XFOSSIL, PAUSECODE   on or off (FOSSIL and XFOSSIL\n"
    "             exclude each other; PAUSECODE creates RIP bulletins)\n"
    "\n"
    "Exit codes: 0 done, 2 a wrong option, key or value, 255 Ctrl-C,\n"
    "and the DOS error number after a failed file operation (2, 3, 4, 5,\n"
    "100, 101). See bbsconfig(1).\n";

bool LocaleIsUtf8() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

std::string Shown(const std::string& cp437_text, bool utf8) {
  if (utf8) return cp437::ToUtf8(cp437_text);
  std::string ascii;
  for (unsigned char c : cp437_text) ascii += cp437::ToAscii(c);
  return ascii;
}

// A name as the screens would take it: code page 437 characters, no
// control codes, at most as many as a typed line holds.
std::optional<std::string> NameFromUtf8(const std::string& utf8, std::string& why) {
  KeyDecoder decoder(true);
  std::vector<KeyEvent> keys;
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7F) {
      why = "holds a control character";
      return std::nullopt;
    }
    decoder.Feed(c, 0, keys);
  }
  std::string name;
  for (const KeyEvent& key : keys) name += static_cast<char>(key.code);
  // Every character must have come through: the decoder drops those the
  // code page lacks, and broken UTF-8.
  if (cp437::ToUtf8(name) != utf8) {
    why = "holds a character that code page 437 does not have";
    return std::nullopt;
  }
  if (name.size() > Console::kReadLineLimit) {
    why = "is longer than 126 characters";
    return std::nullopt;
  }
  return name;
}

std::optional<uint8_t> OnOff(const std::string& value) {
  const std::string upper = UpperStr(value);
  if (upper == "ON") return 1;
  if (upper == "OFF") return 0;
  return std::nullopt;
}

}  // namespace

std::string PrintedSettings(const BbsConfig& config, bool utf8) {
  auto flag = [](uint8_t on) { return std::string(on == 1 ? "on" : "off"); };
  std::string text;
  text += "SYSOPFIRST " + Shown(config.SysopFirst, utf8) + "\n";
  text += "SYSOPLAST " + Shown(config.SysopLast, utf8) + "\n";
  text += "BBSNAME " + Shown(config.BbsName, utf8) + "\n";
  text += "BBSTYPE " + Shown(config.BbsType, utf8) + "\n";
  text += "COMPORT " + Shown(config.ComPort, utf8) + "\n";
  text += "DIGI " + flag(config.Digi) + "\n";
  text += "FOSSIL " + flag(config.Fossil) + "\n";
  text += "XFOSSIL " + flag(config.XFossil) + "\n";
  text += "LOCKBAUD " + Shown(config.LockBaud, utf8) + "\n";
  text += "PAUSECODE " + flag(config.RipBulletins) + "\n";
  return text;
}

std::string ApplySetting(BbsConfig& config, const std::string& assignment) {
  const size_t equals = assignment.find('=');
  if (equals == std::string::npos) return "\"" + assignment + "\" is not KEY=VALUE";
  const std::string key = UpperStr(assignment.substr(0, equals));
  const std::string value = assignment.substr(equals + 1);
  const std::string bad_value = "bad value \"" + value + "\" for " + key + ": ";
  std::string why;

  if (key == "SYSOPFIRST" || key == "SYSOPLAST" || key == "BBSNAME") {
    auto name = NameFromUtf8(value, why);
    if (!name) return bad_value + why;
    // The screens keep the old first name or BBS name for an empty line.
    if (name->empty() && key != "SYSOPLAST") return bad_value + "it may not be empty";
    (key == "SYSOPFIRST" ? config.SysopFirst : key == "SYSOPLAST" ? config.SysopLast : config.BbsName) =
        *name;
    return {};
  }
  if (key == "BBSTYPE") {
    const std::string code = UpperStr(value);
    for (const DropFileType& type : DropFileTypes) {
      if (type.Code == code) {
        config.BbsType = code;
        return {};
      }
    }
    return bad_value + "not a drop-file type (see --help)";
  }
  if (key == "LOCKBAUD") {
    for (std::string_view choice : BaudChoices) {
      if (choice == value) {
        config.LockBaud = value;
        return {};
      }
    }
    return bad_value + "not a baud rate (see --help)";
  }
  if (key == "COMPORT") {
    const bool digits = !value.empty() && value.size() <= 5 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoi(value) > 32767) return bad_value + "not a number from 0 to 32767";
    config.ComPort = IntToStr(std::stoi(value));
    return {};
  }
  if (key == "DIGI" || key == "FOSSIL" || key == "XFOSSIL" || key == "PAUSECODE") {
    auto on = OnOff(value);
    if (!on) return bad_value + "use on or off";
    if (key == "DIGI") config.Digi = *on;
    if (key == "PAUSECODE") config.RipBulletins = *on;
    // As on the Fossil screen, turning one of the two on turns the other off.
    if (key == "FOSSIL") {
      config.Fossil = *on;
      if (*on == 1) config.XFossil = 0;
    }
    if (key == "XFOSSIL") {
      config.XFossil = *on;
      if (*on == 1) config.Fossil = 0;
    }
    return {};
  }
  return "unknown key \"" + assignment.substr(0, equals) + "\"";
}

int RunCommandLine(const std::vector<std::string>& arguments, const std::string& config_path,
                   std::FILE* out, std::FILE* err) {
  if (arguments.size() == 1 && arguments[0] == "--help") {
    std::fputs(kUsage, out);
    std::fputs("\n", out);
    std::fputs(kHelp, out);
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::fputs("bbsconfig " EMBERFALL_VERSION "\n", out);
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--print") {
    std::fputs(PrintedSettings(LoadConfig(config_path), LocaleIsUtf8()).c_str(), out);
    return 0;
  }
  if (arguments.size() >= 2 && arguments[0] == "--set") {
    BbsConfig config = LoadConfig(config_path);
    for (size_t i = 1; i < arguments.size(); ++i) {
      const std::string why = ApplySetting(config, arguments[i]);
      if (!why.empty()) {
        std::fprintf(err, "bbsconfig: %s; nothing was written\n", why.c_str());
        return 2;
      }
    }
    SaveConfig(config, config_path);
    return 0;
  }
  std::fputs(kUsage, err);
  return 2;
}
