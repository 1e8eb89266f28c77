#include "program_end.h"

#include <cstdio>

void RunTimeError(int error_number, const std::string& place) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", error_number % 1000);
  throw ProgramEnd{error_number, "Runtime error " + std::string(number) + " at " + place + ".\n"};
}
