// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two long options that start alike, so that an abbreviation can be
// ambiguous, and one that takes a value.
constexpr OptionSpec kSpecs[] = {
    {"help", 'h', false}, {"print", 0, false}, {"prompt", 0, false}, {"scale", 's', true}, {"set", 0, false},
    {"terminal", 0, false, true}};

// The options as "name=value" words, then the operands, or the error.
std::string Parsed(const std::vector<std::string>& arguments) {
  // Names are read back through each option's table entry, so a short letter or an abbreviation
  // shows up under its full long name: "-h" and "--he" both come out as "help= |".
  const ParsedOptions parsed = ParseOptions(kSpecs, arguments);
  // An error replaces the whole result, so operands parsed before it do not show: "A=1 --bogus"
  // gives the error text alone.
  if (!parsed.error.empty()) return "error: " + parsed.error;
  std::string shown;
  for (const ParsedOption& option : parsed.options) {
    // The "=" is written even when the value is empty, so this form cannot tell an option without
    // a value from one given an empty value.
    shown += std::string(option.entry->long_name) + "=" + option.value + " ";
  }
  // The bar is written even with nothing on either side, so an empty command line gives "|" and
  // "-" alone gives "| -".
  shown += "|";
  for (const std::string& operand : parsed.operands) shown += " " + operand;
  return shown;
}

// Options and operands are listed apart, each in its own order, so how they were mixed is lost:
// "--se A=1 B=2" and "A=1 --set B=2" expect the same text.
TEST(OptionParser, ParsesAsGnuProgramsDo) {
  const struct {
    std::vector<std::string> arguments;
    const char* expected;
  } cases[] = {
      {{}, "|"},
      {{"-h"}, "help= |"},
      {{"--help"}, "help= |"},
      {{"--he"}, "help= |"},
      {{"--pri"}, "print= |"},
      {{"--se", "A=1", "B=2"}, "set= | A=1 B=2"},
      {{"A=1", "--set", "B=2"}, "set= | A=1 B=2"},
      {{"--scale=sharp"}, "scale=sharp |"},
      {{"--scale", "nearest"}, "scale=nearest |"},
      {{"-s", "sharp"}, "scale=sharp |"},
      {{"-ssharp"}, "scale=sharp |"},
      {{"-hs", "x"}, "help= scale=x |"},
      {{"--set", "--", "--help", "-h"}, "set= | --help -h"},
      {{"-"}, "| -"},
      // A value that may be left out comes only after "=".
      {{"--terminal"}, "terminal= |"},
      {{"--term=sixel"}, "terminal=sixel |"},
      {{"--terminal", "sixel"}, "terminal= | sixel"},
      {{"--bogus"}, "error: unknown option '--bogus'"},
      {{"--bogus=1"}, "error: unknown option '--bogus'"},
      {{"-x"}, "error: unknown option '-x'"},
      {{"-hx"}, "error: unknown option '-x'"},
      {{"--pr"}, "error: option '--pr' is ambiguous (--print, --prompt)"},
      {{"--s"}, "error: option '--s' is ambiguous (--scale, --set)"},
      {{"--scale"}, "error: option '--scale' needs a value"},
      {{"-s"}, "error: option '-s' needs a value"},
      {{"--help=yes"}, "error: option '--help' takes no value"},
      {{"--he=yes"}, "error: option '--help' takes no value"},
      {{"A=1", "--bogus"}, "error: unknown option '--bogus'"},
  };
  for (const auto& c : cases) {
    // Serves only to label a failure with the arguments of its row; the row with no arguments has
    // an empty label.
    std::string joined;
    for (const std::string& argument : c.arguments) joined += argument + " ";
    EXPECT_EQ(Parsed(c.arguments), c.expected) << joined;
  }
}

TEST(OptionParser, ErrorAndVersionTexts) {
  EXPECT_EQ(OptionErrorText("bbsconfig", "unknown option '--bogus'"),
            "bbsconfig: unknown option '--bogus'\nTry 'bbsconfig --help' for more information.\n");
  // An argument that would drive the terminal is shown escaped.
  EXPECT_EQ(OptionErrorText("promo", "unknown option '--\x1b]0;x\x07'"),
            "promo: unknown option '--\\e]0;x\\x07'\nTry 'promo --help' for more information.\n");
  const std::string version = VersionText("promo", "1.0.0");
  // Only the text before the first newline is compared; without a newline, find returns npos and
  // substr takes the whole text.
  EXPECT_EQ(version.substr(0, version.find('\n')), "promo (Emberfall) 1.0.0");
  // The newlines at both ends make this match a complete line, never the first one.
  EXPECT_NE(version.find("\nCopyright (C) 2026 the Emberfall companion programs authors.\n"), std::string::npos);
  // No closing newline here, so the rest of the licence line is free to change.
  EXPECT_NE(version.find("\nLicense MIT"), std::string::npos);
}

}  // namespace
