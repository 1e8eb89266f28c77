// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Brings a terminal from what it shows to what the text screen model holds,
// in as few bytes as it can: only changed cells go out, the cursor takes
// the shortest way the terminal offers, a colour is sent only when a glyph
// needs it (a blank looks the same in any foreground), and a screen that
// changes almost whole is cleared first when that is shorter. It knows the
// terminal only through the control strings it is given, so tests can
// give it fixed ones.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text_screen.h"

// A terminal's control strings, ready to send (padding already expanded).
// An empty string or function means the terminal lacks the control.
struct TerminalControls {
  // Rows and columns count from 1.
  std::function<std::string(int row, int column)> move_to;
  std::function<std::string(int column)> column_to;
  std::function<std::string(int row)> row_to;
  std::function<std::string(int count)> right;
  std::function<std::string(int count)> left;
  std::function<std::string(int count)> down;
  std::function<std::string(int count)> up;
  std::string back_one, down_one, up_one, carriage_return;
  std::string clear_screen, clear_to_line_end;
  std::string show_cursor, hide_cursor;
  // Back to the terminal's default colours and no attributes; bold.
  std::string normal, bold;
  // Takes an ANSI colour number (0 to 7, or 0 to 15 with bright_colours).
  std::function<std::string(int ansi_colour)> foreground;
  bool bright_colours = false;
  // Writing the last column leaves the cursor at the margin (xenl); without
  // it the bottom-right cell cannot be written without scrolling.
  bool auto_margin = true;
  bool holds_at_margin = true;
  bool utf8 = true;
  // Glyphs go out as code page 437's own bytes, as a BBS terminal takes
  // them (the control codes below 32 and 127 as ASCII stand-ins, since the
  // terminal would act on them); over utf8.
  bool cp437 = false;
};

class ScreenPainter {
 public:
  explicit ScreenPainter(TerminalControls controls) : controls_(std::move(controls)) {}

  // The terminal's own size, and the part of the screen shown on it (its
  // top-left rows x columns).
  struct Area {
    int rows = kScreenRows;
    int columns = kScreenColumns;
    int terminal_rows = kScreenRows;
    int terminal_columns = kScreenColumns;
  };

  // The bytes that make the terminal show the screen's area, its cursor
  // shown where the user types and hidden elsewhere.
  std::string Paint(const TextScreen& screen, const Area& area);
  // Text in one colour and then the terminal's own colours again, for a
  // line written after the screen is left; plain where the terminal has
  // no colours.
  std::string InColour(uint8_t colour, std::string_view text) const;
  // What the terminal shows is no longer known (a resize, a return from a
  // stop, another program's output): the next paint starts from a clear.
  void Forget() { picture_ = Picture{}; }

 private:
  // The terminal as the painter last left it.
  struct Picture {
    std::array<Cell, kScreenColumns * kScreenRows> shown{};
    bool shown_known = false;
    int cursor_column = 0;  // 0: not known
    int cursor_row = 0;
    int pen_colour = -1;  // the PC colour glyphs come out in; -1: not known
    bool pen_bold = false;
    int cursor_visible = -1;  // -1: not known
  };
  void PaintCells(Picture& picture, const TextScreen& screen, const Area& area, bool cleared,
                  std::string& out) const;
  void PaintCell(Picture& picture, const TextScreen& screen, int column, int row, const Area& area,
                 std::string& out) const;
  // Blanks out the rest of a row at once when that is shorter than
  // writing each changed cell; true if it did.
  bool ClearRowTail(Picture& picture, const TextScreen& screen, int column, int row,
                    const Area& area, std::string& out) const;
  void MoveTo(Picture& picture, const TextScreen& screen, int column, int row,
              std::string& out) const;
  // The shortest way along a row, or down or up a column; nothing when
  // the terminal has no way.
  std::optional<std::string> Horizontal(const Picture& picture, const TextScreen& screen, int from,
                                        int to, int row) const;
  std::optional<std::string> Vertical(int from, int to) const;
  void SetPen(Picture& picture, uint8_t colour, std::string& out) const;
  void SetCursorVisible(Picture& picture, bool visible, std::string& out) const;
  std::string Glyph(uint8_t character) const;

  TerminalControls controls_;
  Picture picture_;
};

// A cell as the terminal shows it: a blank is a blank in any foreground.
Cell Visible(const Cell& cell);
