// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What F1 explains on each screen, and what the manual page's SETTINGS
// section says: one table, so that the two never tell the sysop different
// things.

#include <cstdint>
#include <span>
#include <string_view>

// The screens that have a help page, in the order the main screen lists
// them; each screen names its own as it starts.
enum class HelpTopic : uint8_t {
  kMainScreen,
  kSysopName,
  kBbsName,
  kDropFile,
  kFossils,
  kComPort,
  kLockedBaud,
};

struct HelpParagraph {
  // The row or key as its screen shows it ("(L)ocked-Baud"); empty for
  // the paragraph that introduces the screen.
  std::string_view label;
  // Plain words in printable ASCII, one space between words; the panel
  // and the manual page each wrap it to their own width.
  std::string_view text;
};

struct HelpPage {
  HelpTopic topic;
  std::string_view heading;
  std::span<const HelpParagraph> paragraphs;
};

// Every screen's page, in the order the main screen lists the screens.
std::span<const HelpPage> HelpPages();

// The page of that screen.
const HelpPage& HelpPageOf(HelpTopic topic);
