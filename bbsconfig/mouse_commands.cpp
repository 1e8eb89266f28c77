// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "mouse_commands.h"

#include <optional>
#include <string>
#include <string_view>

#include "help_texts.h"
#include "key_codes.h"

namespace {

// The row's characters as the screen holds them, code page 437 bytes.
std::string RowBytes(const TextScreen& screen, int row) {
  std::string bytes;
  for (int column = 1; column <= kScreenColumns; ++column) {
    bytes += static_cast<char>(screen.At(column, row).character);
  }
  return bytes;
}

// The letter between the first pair of parentheses of a label.
std::optional<uint8_t> CommandLetter(std::string_view label) {
  const size_t open = label.find('(');
  if (open == std::string_view::npos || open + 2 >= label.size() || label[open + 2] != ')') {
    return std::nullopt;
  }
  return static_cast<uint8_t>(label[open + 1]);
}

// The command of a row: the help page names every row that shows a
// command letter, under the label the row starts with (after its check
// mark's brackets, where it has one). A row that goes on from a full row
// above it is the wrapped end of a long value, whatever it shows: a BBS
// name may well hold "(Q)uit".
std::optional<uint8_t> RowCommand(const TextScreen& screen, int row) {
  const HelpPage* page = FindHelpPage(screen.RowText(1));
  if (page == nullptr) return std::nullopt;
  if (row > 1 && screen.At(kScreenColumns, row - 1).character != ' ') return std::nullopt;
  const std::string bytes = RowBytes(screen, row);
  std::string_view text = bytes;
  if (text.size() > 4 && text[0] == '[' && text[2] == ']' && text[3] == ' ') text.remove_prefix(4);
  for (const HelpParagraph& paragraph : page->paragraphs) {
    if (!paragraph.label.empty() && text.starts_with(paragraph.label)) {
      return CommandLetter(paragraph.label);
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<uint8_t> KeysForMouse(const TextScreen& screen, const MouseEvent& event) {
  switch (event.kind) {
    case MouseEvent::Kind::kWheelUp: return {key::kExtended, key::kUp};
    case MouseEvent::Kind::kWheelDown: return {key::kExtended, key::kDown};
    case MouseEvent::Kind::kPress: break;
  }
  if (event.row < 1 || event.row > kScreenRows) return {};
  if (auto letter = RowCommand(screen, event.row)) return {*letter};
  return {};
}
