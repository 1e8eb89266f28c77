// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "screen_painter.h"

#include "cp437.h"

namespace {

constexpr Cell kBlank{};

int IndexOf(int column, int row) { return (row - 1) * kScreenColumns + (column - 1); }

bool IsBlank(const Cell& cell) { return cell.character == ' ' || cell.character == 0; }

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Keeps the shorter of two ways, either of which may be missing.
void KeepShorter(std::optional<std::string>& best, std::optional<std::string> candidate) {
  if (candidate && (!best || candidate->size() < best->size())) best = std::move(candidate);
}

std::optional<std::string> Call(const std::function<std::string(int)>& control, int value) {
  if (!control) return std::nullopt;
  return control(value);
}

std::optional<std::string> Times(const std::string& step, int count) {
  if (step.empty()) return std::nullopt;
  return Repeat(step, count);
}

}  // namespace

Cell Visible(const Cell& cell) {
  if (!IsBlank(cell)) return cell;
  return Cell{' ', static_cast<uint8_t>((cell.attribute & 0xF0) | kLightGrey)};
}

std::string ScreenPainter::InColour(uint8_t colour, std::string_view text) const {
  Picture picture;
  picture.pen_colour = kLightGrey;
  std::string out;
  SetPen(picture, colour, out);
  const bool coloured = !out.empty();
  out += text;
  if (coloured) out += controls_.normal;
  return out;
}

std::string ScreenPainter::Paint(const TextScreen& screen, const Area& area) {
  const bool cursor_wanted = screen.CursorVisible() && screen.CursorRow() <= area.rows &&
                             screen.CursorColumn() <= area.columns;
  auto paint = [&](Picture& picture, bool clear_first) {
    std::string out;
    if (!cursor_wanted) SetCursorVisible(picture, false, out);
    if (clear_first) {
      // A clear fills with the current background: the default one, once
      // the pen is known (no colour this painter sets has another).
      if (picture.pen_colour < 0) {
        out += controls_.normal;
        picture.pen_colour = kLightGrey;
        picture.pen_bold = false;
      }
      out += controls_.clear_screen;
      picture.shown.fill(kBlank);
      picture.shown_known = true;
      picture.cursor_column = picture.cursor_row = 1;
    }
    PaintCells(picture, screen, area, clear_first, out);
    if (cursor_wanted) {
      MoveTo(picture, screen, screen.CursorColumn(), screen.CursorRow(), out);
      SetCursorVisible(picture, true, out);
    }
    return out;
  };
  Picture cleared = picture_;
  std::string out = paint(cleared, true);
  if (picture_.shown_known) {
    Picture changed = picture_;
    std::string changes = paint(changed, false);
    if (changes.size() <= out.size()) {
      picture_ = changed;
      return changes;
    }
  }
  picture_ = cleared;
  return out;
}

void ScreenPainter::PaintCells(Picture& picture, const TextScreen& screen, const Area& area,
                               bool cleared, std::string& out) const {
  // A hidden cursor stays wherever the last change left it. The cell the
  // program wrote last goes out last, so the cursor rests beside it: the
  // next change, as a rule a check mark that moves or toggles, is then one
  // short step away.
  const int last_column = screen.LastWrittenColumn(), last_row = screen.LastWrittenRow();
  const bool last_apart = !screen.CursorVisible() && last_row <= area.rows &&
                          last_column <= area.columns;
  for (int row = 1; row <= area.rows; ++row) {
    for (int column = 1; column <= area.columns; ++column) {
      if (last_apart && row == last_row && column == last_column) continue;
      if (ClearRowTail(picture, screen, column, row, area, out)) break;
      PaintCell(picture, screen, column, row, area, out);
    }
  }
  if (!last_apart) return;
  PaintCell(picture, screen, last_column, last_row, area, out);
  // A screen drawn whole, whose last cell needed nothing after the clear
  // (a blank mark), still leaves the cursor resting beside that cell.
  if (cleared && last_column < area.columns && last_column < area.terminal_columns) {
    MoveTo(picture, screen, last_column + 1, last_row, out);
  }
}

void ScreenPainter::PaintCell(Picture& picture, const TextScreen& screen, int column, int row,
                              const Area& area, std::string& out) const {
  const Cell target = Visible(screen.At(column, row));
  Cell& shown = picture.shown[IndexOf(column, row)];
  if (shown == target) return;
  // Without a margin that holds the cursor, the bottom-right cell would
  // scroll the terminal.
  const bool at_margin = column >= area.terminal_columns;
  if (at_margin && row >= area.terminal_rows && controls_.auto_margin &&
      !controls_.holds_at_margin) {
    return;
  }
  MoveTo(picture, screen, column, row, out);
  if (!IsBlank(target)) SetPen(picture, target.attribute & 0x0F, out);
  out += Glyph(target.character);
  shown = target;
  // At the margin the terminal's cursor is in a state of its own.
  if (at_margin) {
    picture.cursor_column = picture.cursor_row = 0;
  } else {
    picture.cursor_column = column + 1;
  }
}

bool ScreenPainter::ClearRowTail(Picture& picture, const TextScreen& screen, int column, int row,
                                 const Area& area, std::string& out) const {
  if (controls_.clear_to_line_end.empty()) return false;
  if (picture.shown[IndexOf(column, row)] == Visible(screen.At(column, row))) return false;
  int shown_glyphs = 0;
  for (int c = column; c <= area.columns; ++c) {
    if (!(Visible(screen.At(c, row)) == kBlank)) return false;
    if (!(picture.shown[IndexOf(c, row)] == kBlank)) ++shown_glyphs;
  }
  // Two blanks written cost about what the clear does.
  if (shown_glyphs < 2) return false;
  MoveTo(picture, screen, column, row, out);
  out += controls_.clear_to_line_end;
  for (int c = column; c <= area.columns; ++c) picture.shown[IndexOf(c, row)] = kBlank;
  return true;
}

void ScreenPainter::MoveTo(Picture& picture, const TextScreen& screen, int column, int row,
                           std::string& out) const {
  if (picture.cursor_column == column && picture.cursor_row == row) return;
  std::optional<std::string> best = controls_.move_to(row, column);
  if (picture.cursor_column > 0) {
    const int from_column = picture.cursor_column, from_row = picture.cursor_row;
    auto along = [&](std::optional<std::string> first, int start_column) {
      if (!first) return std::optional<std::string>{};
      auto second = Horizontal(picture, screen, start_column, column, row);
      if (!second) return std::optional<std::string>{};
      return std::optional<std::string>{*first + *second};
    };
    KeepShorter(best, along(Vertical(from_row, row), from_column));
    if (!controls_.carriage_return.empty()) {
      auto down = Vertical(from_row, row);
      if (down) KeepShorter(best, along(controls_.carriage_return + *down, 1));
    }
  }
  out += *best;
  picture.cursor_column = column;
  picture.cursor_row = row;
}

std::optional<std::string> ScreenPainter::Horizontal(const Picture& picture,
                                                     const TextScreen& screen, int from, int to,
                                                     int row) const {
  if (from == to) return std::string();
  std::optional<std::string> best = Call(controls_.column_to, to);
  if (to < from) {
    KeepShorter(best, Times(controls_.back_one, from - to));
    KeepShorter(best, Call(controls_.left, from - to));
    return best;
  }
  KeepShorter(best, Call(controls_.right, to - from));
  // Or write again what the row shows already: blanks in any colour,
  // glyphs in the pen's.
  std::string again;
  for (int column = from; column < to; ++column) {
    const Cell& shown = picture.shown[IndexOf(column, row)];
    if (!(shown == Visible(screen.At(column, row)))) return best;
    if (!IsBlank(shown) && (shown.attribute & 0x0F) != picture.pen_colour) return best;
    again += Glyph(shown.character);
  }
  KeepShorter(best, again);
  return best;
}

std::optional<std::string> ScreenPainter::Vertical(int from, int to) const {
  if (from == to) return std::string();
  std::optional<std::string> best = Call(controls_.row_to, to);
  if (to > from) {
    KeepShorter(best, Times(controls_.down_one, to - from));
    KeepShorter(best, Call(controls_.down, to - from));
  } else {
    KeepShorter(best, Times(controls_.up_one, from - to));
    KeepShorter(best, Call(controls_.up, from - to));
  }
  return best;
}

void ScreenPainter::SetPen(Picture& picture, uint8_t colour, std::string& out) const {
  // Without colours every glyph comes out in the terminal's own.
  if (!controls_.foreground) return;
  const bool bold = !controls_.bright_colours && colour >= 8;
  if (picture.pen_colour == colour && picture.pen_bold == bold) return;
  // Light grey on black, the PC's own colours, are the terminal's own.
  if (colour == kLightGrey || picture.pen_colour < 0 || (picture.pen_bold && !bold)) {
    out += controls_.normal;
    picture.pen_colour = kLightGrey;
    picture.pen_bold = false;
    if (colour == kLightGrey) return;
  }
  if (bold && !picture.pen_bold) out += controls_.bold;
  const uint8_t ansi = AnsiColourOf(colour);
  out += controls_.foreground(controls_.bright_colours ? ansi : ansi & 7);
  picture.pen_colour = colour;
  picture.pen_bold = bold;
}

void ScreenPainter::SetCursorVisible(Picture& picture, bool visible, std::string& out) const {
  if (picture.cursor_visible == static_cast<int>(visible)) return;
  out += visible ? controls_.show_cursor : controls_.hide_cursor;
  picture.cursor_visible = visible;
}

std::string ScreenPainter::Glyph(uint8_t character) const {
  std::string glyph;
  if (controls_.cp437 && character >= 32 && character != 127) {
    glyph += static_cast<char>(character);
  } else if (controls_.utf8 && !controls_.cp437) {
    cp437::AppendUtf8(glyph, cp437::ToUnicode(character));
  } else {
    glyph += cp437::ToAscii(character);
  }
  return glyph;
}
