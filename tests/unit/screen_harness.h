// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Runs bbsconfig's screens on a scripted console and reads the screen.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "editor.h"
#include "program_end.h"
#include "screen_snapshot.h"
#include "scripted_device.h"

struct ScreenHarness {
  ScriptedDevice device;
  Console console{device};
  Editor editor{console};

  // Runs until the script runs dry; returns how the program ended, if it did.
  std::optional<ProgramEnd> Run(const std::function<void()>& screen) {
    try {
      screen();
    } catch (const ScriptEnded&) {
      return std::nullopt;
    } catch (const ProgramEnd& end) {
      return end;
    }
    return std::nullopt;
  }
  // Runs a screen that returns on Esc; what it returned with.
  std::optional<ScreenEnd> RunEditor(ScreenEnd (*screen)(Editor&)) {
    try {
      return screen(editor);
    } catch (const ScriptEnded&) {
      ADD_FAILURE() << "the screen did not return";
    }
    return std::nullopt;
  }
  // The whole screen with its colours inline (see screen_snapshot.h).
  std::string Text() const { return ScreenSnapshot(console.Screen()); }
  // One row's glyphs without colours.
  std::string Row(int row) const { return console.Screen().RowText(row); }
};

// An expected snapshot from its rows; rows not given are blank.
inline std::string ScreenOf(std::initializer_list<std::pair<int, std::string>> rows) {
  std::string lines[25];
  for (const auto& [row, text] : rows) lines[row - 1] = text;
  std::string screen;
  for (const std::string& line : lines) screen += line + "\n";
  return screen;
}
