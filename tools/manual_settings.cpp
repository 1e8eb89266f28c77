// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// Writes the SETTINGS section of bbsconfig(1) from the help texts that F1
// shows, after they have changed; a unit test fails until it has run.
// Usage: manual_settings man/bbsconfig.1
#include <cstdio>
#include <fstream>
#include <sstream>

#include "help_manual.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: manual_settings MANUAL_PAGE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "manual_settings: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string updated = WithHelpManualSection(page.str());
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << updated;
  if (!out.flush()) {
    std::fprintf(stderr, "manual_settings: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
