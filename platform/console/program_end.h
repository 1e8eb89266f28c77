// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// How a program of this system ends from deep inside an operation: the
// console's Ctrl-Break, a run-time error, or a screen's quit key throw
// ProgramEnd, and the program's main gives the terminal back before it
// prints the last words and returns the exit code.

#include <string>
#include <utility>

struct ProgramEnd {
  ProgramEnd() = default;
  ProgramEnd(int code, std::string words, std::string why = {})
      : exit_code(code), last_words(std::move(words)), explanation(std::move(why)) {}

  int exit_code = 0;
  // Printed on the normal screen once the terminal is restored.
  std::string last_words;
  // Printed on standard error after the last words: why an access was
  // refused, where the report alone would not tell.
  std::string explanation;
};

// The run-time error report: "Runtime error 101 at SaveConfig write."
std::string RunTimeErrorReport(int error_number, const std::string& place);
// Ends the program with that report and the error number as exit code.
[[noreturn]] void RunTimeError(int error_number, const std::string& place);
