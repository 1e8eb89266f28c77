// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "program_end.h"

#include <cstdio>

// Words a run-time error and throws it as a ProgramEnd. The number has at least three digits, so 5
// reads "005".
std::string RunTimeErrorReport(int error_number, const std::string& place) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", error_number % 1000);
  return "Runtime error " + std::string(number) + " at " + place + ".\n";
}

// The exit code keeps the whole number; the report shows it modulo 1000.
void RunTimeError(int error_number, const std::string& place) {
  throw ProgramEnd{error_number, RunTimeErrorReport(error_number, place)};
}
