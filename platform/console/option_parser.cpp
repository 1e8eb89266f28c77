// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "option_parser.h"

#include <getopt.h>

#include <algorithm>

#include "escaped_text.h"

namespace {

std::string Dashed(const OptionSpec& entry) { return std::string("--") + entry.long_name; }

// The long option an argument names ("--sc=x" names "sc"), and the specs
// it is the start of.
std::vector<const OptionSpec*> LongOptionsStartingWith(std::span<const OptionSpec> specs,
                                                       std::string_view name) {
  std::vector<const OptionSpec*> found;
  for (const OptionSpec& entry : specs) {
    const std::string_view long_name = entry.long_name;
    if (long_name == name) return {&entry};
    if (long_name.starts_with(name)) found.push_back(&entry);
  }
  return found;
}

// Why getopt_long refused the argument given, in words of our own.
std::string RefusalOf(std::span<const OptionSpec> specs, const std::string& argument, bool missing_value) {
  if (!argument.starts_with("--")) {
    const std::string option = argument.substr(0, 2);
    return missing_value ? "option '" + option + "' needs a value" : "unknown option '" + option + "'";
  }
  const std::string name = argument.substr(2, argument.find('=') - 2);
  const std::vector<const OptionSpec*> matches = LongOptionsStartingWith(specs, name);
  if (matches.empty()) return "unknown option '--" + name + "'";
  if (matches.size() > 1) {
    std::string error = "option '--" + name + "' is ambiguous (";
    for (size_t i = 0; i < matches.size(); ++i) error += (i ? ", " : "") + Dashed(*matches[i]);
    return error + ")";
  }
  if (missing_value) return "option '" + Dashed(*matches[0]) + "' needs a value";
  return "option '" + Dashed(*matches[0]) + "' takes no value";
}

// The specs as getopt_long takes them. A long option's value is 256 and
// more, its entry's place in specs, so that it cannot be a short option's
// character.
constexpr int kFirstLongValue = 256;
struct GetoptTables {
  std::string short_options;
  std::vector<option> long_options;
};

GetoptTables GetoptTablesOf(std::span<const OptionSpec> specs) {
  // A leading ':' tells a missing value from an unknown option; a leading
  // '+' would stop at the first operand, which GNU programs do not.
  GetoptTables tables{":", {}};
  for (const OptionSpec& entry : specs) {
    if (entry.short_name != 0) {
      tables.short_options += entry.short_name;
      if (entry.takes_value) tables.short_options += ':';
    }
    const int value = entry.takes_value ? required_argument : entry.value_optional ? optional_argument : no_argument;
    tables.long_options.push_back({entry.long_name, value, nullptr,
                                   static_cast<int>(&entry - specs.data()) + kFirstLongValue});
  }
  tables.long_options.push_back({nullptr, 0, nullptr, 0});
  return tables;
}

// The entry getopt_long's answer names.
const OptionSpec* EntryOf(std::span<const OptionSpec> specs, int got) {
  if (got >= kFirstLongValue) return &specs[static_cast<size_t>(got - kFirstLongValue)];
  for (const OptionSpec& candidate : specs) {
    if (candidate.short_name == got) return &candidate;
  }
  return nullptr;
}

}  // namespace

ParsedOptions ParseOptions(std::span<const OptionSpec> specs, const std::vector<std::string>& arguments) {
  // getopt_long works on a writable argv with the program's name first.
  std::vector<std::string> words = {"program"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const GetoptTables tables = GetoptTablesOf(specs);

  ParsedOptions parsed;
  opterr = 0;  // the messages are ours
  optind = 0;  // 0, not 1: glibc then starts afresh, as a second parse needs
  const int argc = static_cast<int>(words.size());
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    const int got = getopt_long(argc, argv.data(), tables.short_options.c_str(), tables.long_options.data(), nullptr);
    if (got == -1) break;
    if (got == '?' || got == ':') {
      // The argument that was refused: the one getopt_long just passed,
      // or for a cluster of short options ("-px") the one it stands in.
      const int refused = optind > previous ? optind - 1 : previous;
      std::string argument = argv[static_cast<size_t>(std::min(refused, argc - 1))];
      if (!argument.starts_with("--") && optopt != 0) argument = std::string("-") + static_cast<char>(optopt);
      parsed.error = RefusalOf(specs, argument, got == ':');
      return parsed;
    }
    parsed.options.push_back({EntryOf(specs, got), optarg != nullptr ? optarg : ""});
  }
  // getopt_long has moved the operands behind the options in argv.
  for (int i = optind; i < argc; ++i) parsed.operands.push_back(argv[static_cast<size_t>(i)]);
  return parsed;
}

std::string OptionErrorText(std::string_view program, std::string_view error) {
  // The error quotes the user's own argument, control bytes and all.
  return std::string(program) + ": " + EscapedForTerminal(error) + "\nTry '" + std::string(program) +
         " --help' for more information.\n";
}

std::string VersionText(std::string_view program, std::string_view version) {
  return std::string(program) + " (Emberfall) " + std::string(version) +
         "\n"
         "Copyright (C) 2026 the Emberfall companion programs authors.\n"
         "License MIT: <https://opensource.org/license/mit>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}
