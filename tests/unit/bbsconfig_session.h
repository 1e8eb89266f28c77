// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// bbsconfig run from its main screen on a scripted console, and the state
// its keys left: enough to tell that a screen came back exactly as it was.

#include <functional>
#include <optional>
#include <ostream>

#include "screen_harness.h"

// Everything a screen restore must bring back, not only the glyphs.
struct ScreenState {
  std::string text;
  int cursor_column = 0;
  int cursor_row = 0;
  uint8_t attribute = 0;
  bool cursor_visible = false;
  BbsConfig config;

  bool operator==(const ScreenState&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ScreenState& s) {
  return out << s.text << "cursor " << s.cursor_column << "," << s.cursor_row << " attribute "
             << int(s.attribute);
}

// Runs bbsconfig from its main screen with the keys the script gives;
// the script running dry leaves it where the keys took it.
struct Session {
  ScreenHarness h;
  std::optional<ProgramEnd> end;

  explicit Session(const std::function<void(ScriptedDevice&)>& keys) {
    h.editor.ConfigPath = "/nonexistent-folder/EFLBBS.CFG";
    keys(h.device);
    end = h.Run([&] { RunBbsConfig(h.editor); });
  }
  ScreenState State() const {
    const TextScreen& screen = h.console.Screen();
    return {h.Text(), screen.CursorColumn(), screen.CursorRow(), screen.Attribute(),
            screen.CursorVisible(), h.editor.Config};
  }
};
