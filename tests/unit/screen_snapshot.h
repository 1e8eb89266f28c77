// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A whole screen as text with its colours written inline, so that an
// expected screen in a test reads at a glance. Each row starts in grey on
// black, the colours a cleared screen has; a tag such as {cyan} or
// {white on blue} stands before every cell whose colours differ from the
// cell before it. Trailing blanks on black are dropped whatever their
// foreground, which nothing shows; blanks inside a row keep their tags, as
// a blank check mark shows where the mark's colour goes.

#include <string>

#include "cp437.h"
#include "text_screen.h"

inline const char* ColourName(uint8_t colour) {
  static constexpr const char* kNames[16] = {
      "black",    "blue",      "green",      "cyan",      "red",      "magenta",
      "brown",    "grey",      "dark grey",  "light blue", "light green", "light cyan",
      "light red", "light magenta", "yellow", "white"};
  return kNames[colour & 0x0F];
}

inline std::string ColourTag(uint8_t attribute) {
  std::string tag = std::string("{") + ColourName(attribute & 0x0F);
  if ((attribute >> 4) != kBlack) tag += std::string(" on ") + ColourName(attribute >> 4);
  return tag + "}";
}

inline std::string RowSnapshot(const TextScreen& screen, int row) {
  int last = kScreenColumns;
  while (last >= 1 && screen.At(last, row).character == ' ' &&
         (screen.At(last, row).attribute >> 4) == kBlack) {
    --last;
  }
  std::string line;
  uint8_t attribute = Cell{}.attribute;
  for (int column = 1; column <= last; ++column) {
    const Cell& cell = screen.At(column, row);
    if (cell.attribute != attribute) line += ColourTag(cell.attribute);
    attribute = cell.attribute;
    cp437::AppendUtf8(line, cp437::ToUnicode(cell.character));
  }
  return line;
}

inline std::string ScreenSnapshot(const TextScreen& screen) {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) text += RowSnapshot(screen, row) + "\n";
  return text;
}
