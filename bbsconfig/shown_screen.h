// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What the screen on show offers besides its text, recorded by the screen
// while it draws, as FTXUI records each element's box while it renders:
// the help page F1 opens and the rows a click acts on. Nothing is read
// back from the text, so a reworded label or help text changes no click.

#include <array>
#include <cstdint>
#include <optional>

#include "help_texts.h"
#include "text_screen.h"

class ShownScreen {
 public:
  // A screen starts afresh: it names its help page, and no row takes a
  // click until the screen draws one.
  void Start(HelpTopic help) {
    help_ = &HelpPageOf(help);
    commands_.fill(std::nullopt);
  }
  // A click on the row stands for the command key. A row drawn over again
  // takes the command of what was drawn last, which is what it shows.
  void AddClickableRow(int row, uint8_t command) {
    if (row >= 1 && row <= kScreenRows) commands_[row - 1] = command;
  }
  // Null before the first screen started.
  const HelpPage* Help() const { return help_; }
  std::optional<uint8_t> CommandAt(int row) const {
    if (row < 1 || row > kScreenRows) return std::nullopt;
    return commands_[row - 1];
  }

 private:
  const HelpPage* help_ = nullptr;
  std::array<std::optional<uint8_t>, kScreenRows> commands_{};
};
