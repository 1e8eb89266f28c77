// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Command-line options parsed as GNU programs parse them, by getopt_long:
// short and long forms, unambiguous abbreviations of the long ones, a value
// after "=" or as the next argument, "--" ending the options, and a wrong
// option named in one line.

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct OptionSpec {
  const char* long_name = "";  // without the leading "--"
  char short_name = 0;         // 0 for none
  bool takes_value = false;
  // A value that may follow "=" and may be left out ("--terminal[=kind]").
  bool value_optional = false;
};

struct ParsedOption {
  const OptionSpec* entry = nullptr;
  std::string value;
};

struct ParsedOptions {
  std::vector<ParsedOption> options;  // in the order given
  std::vector<std::string> operands;  // the other arguments, and all after "--"
  std::string error;                  // what was wrong, or empty
};

// Parses arguments (without the program's name) against specs. On a
// wrong option, error says which, as "unknown option '--bogus'".
ParsedOptions ParseOptions(std::span<const OptionSpec> specs, const std::vector<std::string>& arguments);

// The two lines on standard error after a wrong option or argument: the
// error behind the program's name, then where to read more.
std::string OptionErrorText(std::string_view program, std::string_view error);

// --version's text in the GNU form: the program and its package with the
// version ("promo (Emberfall) 1.0.0"), the copyright, the licence.
std::string VersionText(std::string_view program, std::string_view version);

// The last line of both programs' --help, as GNU programs end theirs.
inline constexpr char kReportBugsLine[] = "Report bugs to: emberfall@example.org\n";
