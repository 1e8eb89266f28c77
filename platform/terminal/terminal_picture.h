// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Pictures for a terminal: what the terminal can show, by the terminal
// database of libchafa, and a picture turned into cells of block symbols
// in the colours the terminal has (sixels and kitty images are promo's own
// encoders'). Nothing here writes to the terminal.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "page.h"
#include "picture_mode.h"


struct TerminalAbilities {
  PictureMode mode = PictureMode::kSymbols;
  ColourDepth colours = ColourDepth::k16;
  // The terminal draws the sextants (U+1FB00 on) itself, as kitty, VTE,
  // Konsole, foot and WezTerm do: no font on a desktop has them, so
  // anywhere else they would show as empty boxes.
  bool sextants = false;
  bool operator==(const TerminalAbilities&) const = default;
};

// What the terminal that the environment names (TERM, COLORTERM and the
// variables terminals set of their own) can show. environment ends with
// nullptr, as environ does.
TerminalAbilities DetectTerminalAbilities(const char* const* environment);

// One cell of a picture in symbols. The colours are 0xRRGGBB in direct
// colour and palette numbers (ANSI order) with 16 or 256 colours; without
// colours, foreground and background are the terminal's own.
struct SymbolCell {
  char32_t symbol = U' ';
  uint32_t foreground = 0;
  uint32_t background = 0;
  bool operator==(const SymbolCell&) const = default;
};

class TerminalPicture {
 public:
  // utf8: whether the terminal takes UTF-8; without it symbols are ASCII.
  // Without sextants, the half and quarter blocks every font has.
  TerminalPicture(ColourDepth colours, bool utf8, bool sextants = false);
  ~TerminalPicture();
  TerminalPicture(const TerminalPicture&) = delete;
  TerminalPicture& operator=(const TerminalPicture&) = delete;

  // The colours to paint the page's 16 palette numbers in for this
  // picture (0xAARRGGBB).
  const std::array<uint32_t, 16>& InputPalette() const { return input_palette_; }

  // The picture covers columns x rows cells of the given size in pixels
  // (only their ratio matters for symbols).
  void SetGeometry(int columns, int rows, int cell_width_px, int cell_height_px);

  // The picture is the page's palette numbers (0 to 15, one byte a
  // pixel, in the colours of InputPalette()), row after row, width x
  // height of them; the cells come out row after row (columns x rows of
  // them). rows_changed, one a pixel row, may say which rows can differ
  // from the picture before (0 where a row is the same); empty, any row
  // may.
  void RenderSymbols(const uint8_t* numbers, int width_px, int height_px, std::span<const uint8_t> rows_changed,
                     std::vector<SymbolCell>& cells);

  // Lays over the cells of the page's picture what is better written as
  // characters of their own: the words the kernel wrote (where a cell is
  // as wide as its font's characters) and cells of a few lone pixels, a
  // dot in their colour, which libchafa's averaging turns black.
  void LayMarksOver(const Page& page, std::vector<SymbolCell>& cells);

 private:
  // The cells whose numbers differ from the last picture's, which then
  // takes this one's.
  void FindChangedCells(const uint8_t* numbers, int width_px, std::span<const uint8_t> rows_changed);
  void RenderChangedCells(const uint8_t* numbers, int width_px);

  struct State;
  ColourDepth colours_;
  bool utf8_;
  bool sextants_;
  std::array<uint32_t, 16> input_palette_{};
  // Each palette number as libchafa writes it in this picture's colours.
  std::array<uint32_t, 16> cell_colours_{};
  std::unique_ptr<State> state_;
};
