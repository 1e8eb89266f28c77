// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The one file that talks to libchafa.
#include "terminal_picture.h"

#include <chafa.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "palette.h"

namespace {

// The terminal does the symbols' work in 8 x 8 pixels a cell; more effort
// finds closer shapes for little gain on pictures of flat colours.
constexpr float kWorkFactor = 0.2f;

ChafaCanvasMode CanvasModeOf(ColourDepth colours) {
  switch (colours) {
    case ColourDepth::kNone: return CHAFA_CANVAS_MODE_FGBG;
    case ColourDepth::k16: return CHAFA_CANVAS_MODE_INDEXED_16;
    case ColourDepth::k256: return CHAFA_CANVAS_MODE_INDEXED_256;
    case ColourDepth::kDirect: return CHAFA_CANVAS_MODE_TRUECOLOR;
  }
  return CHAFA_CANVAS_MODE_INDEXED_16;
}

// The value of an environment variable, or empty.
std::string_view Variable(const char* const* environment, std::string_view name) {
  for (const char* const* entry = environment; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
      return text.substr(name.size() + 1);
    }
  }
  return {};
}

// Terminals known to draw the sextants themselves, by what they set in
// the environment of the programs they start.
bool DrawsSextants(const char* const* environment) {
  const std::string_view term = Variable(environment, "TERM");
  return term == "xterm-kitty" || term.starts_with("foot") || !Variable(environment, "KITTY_WINDOW_ID").empty() ||
         !Variable(environment, "VTE_VERSION").empty() || !Variable(environment, "KONSOLE_VERSION").empty() ||
         Variable(environment, "TERM_PROGRAM") == "WezTerm";
}

}  // namespace

TerminalAbilities DetectTerminalAbilities(const char* const* environment) {
  ChafaTermDb* database = chafa_term_db_get_default();
  ChafaTermInfo* info = chafa_term_db_detect(database, const_cast<gchar**>(environment));
  TerminalAbilities abilities;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    abilities.mode = PictureMode::kKitty;
  } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
    abilities.mode = PictureMode::kSixel;
  }
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
    abilities.colours = ColourDepth::kDirect;
  } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
    abilities.colours = ColourDepth::k256;
  } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16)) {
    abilities.colours = ColourDepth::k16;
  } else {
    abilities.colours = ColourDepth::kNone;
  }
  // The database is libchafa's own; only the answer is ours.
  chafa_term_info_unref(info);
  abilities.sextants = DrawsSextants(environment);
  return abilities;
}

struct TerminalPicture::State {
  ChafaCanvasConfig* config = nullptr;
  ChafaCanvas* canvas = nullptr;
  ChafaSymbolMap* symbols = nullptr;
  int columns = 0;
  int rows = 0;

  // Symbols: the last picture and its cells, so that only the cells whose
  // pixels changed go through libchafa again, gathered into a strip of
  // kStripColumns cells a row; one canvas for each height of strip.
  std::vector<uint32_t> last_pixels;
  std::vector<SymbolCell> last_cells;
  std::vector<ChafaCanvas*> strips;
  std::vector<uint32_t> strip_pixels;
  std::vector<size_t> changed;

  void DropStrips() {
    for (ChafaCanvas* strip : strips) {
      if (strip) chafa_canvas_unref(strip);
    }
    strips.clear();
  }

  ~State() {
    DropStrips();
    if (canvas) chafa_canvas_unref(canvas);
    if (config) chafa_canvas_config_unref(config);
    if (symbols) chafa_symbol_map_unref(symbols);
  }
};

TerminalPicture::TerminalPicture(ColourDepth colours, bool utf8, bool sextants)
    : colours_(colours), utf8_(utf8), sextants_(sextants), state_(std::make_unique<State>()) {
  State& s = *state_;
  // libchafa starts its worker threads anew for every picture; for one
  // terminal's worth of cells that costs more than the work it shares.
  chafa_set_n_threads(1);

  s.symbols = chafa_symbol_map_new();
  if (utf8_) {
    const int sextants = sextants_ ? CHAFA_SYMBOL_TAG_SEXTANT : 0;
    chafa_symbol_map_add_by_tags(
        s.symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | sextants | CHAFA_SYMBOL_TAG_SPACE |
                                                CHAFA_SYMBOL_TAG_SOLID));
    chafa_symbol_map_remove_by_tags(
        s.symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_AMBIGUOUS));
  } else {
    chafa_symbol_map_add_by_tags(s.symbols,
                                 static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_ASCII | CHAFA_SYMBOL_TAG_SPACE));
  }

  input_palette_ = kDefaultPalette;

  s.config = chafa_canvas_config_new();
  // The pictures are the 16 flat colours of the PC: no dithering, and a
  // cell's colours the ones most of its pixels have, not a blend.
  chafa_canvas_config_set_dither_mode(s.config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_color_extractor(s.config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
  chafa_canvas_config_set_preprocessing_enabled(s.config, FALSE);
  chafa_canvas_config_set_work_factor(s.config, kWorkFactor);
  chafa_canvas_config_set_symbol_map(s.config, s.symbols);
  chafa_canvas_config_set_pixel_mode(s.config, CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_canvas_mode(s.config, CanvasModeOf(colours_));
}

TerminalPicture::~TerminalPicture() = default;

void TerminalPicture::SetGeometry(int columns, int rows, int cell_width_px, int cell_height_px) {
  State& s = *state_;
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  if (s.canvas != nullptr && columns == s.columns && rows == s.rows) {
    int width = 0, height = 0;
    chafa_canvas_config_get_cell_geometry(s.config, &width, &height);
    if (width == cell_width_px && height == cell_height_px) return;
  }
  s.columns = columns;
  s.rows = rows;
  chafa_canvas_config_set_geometry(s.config, columns, rows);
  chafa_canvas_config_set_cell_geometry(s.config, std::max(cell_width_px, 1), std::max(cell_height_px, 1));
  if (s.canvas) chafa_canvas_unref(s.canvas);
  s.canvas = chafa_canvas_new(s.config);
  s.DropStrips();
  s.last_pixels.clear();
}

namespace {

constexpr int kStripColumns = 64;
// libchafa works out each cell from 8 x 8 of its pixels.
constexpr int kCell_px = 8;

void ReadCell(ChafaCanvas* canvas, int column, int row, SymbolCell& cell) {
  gint foreground = 0, background = 0;
  chafa_canvas_get_raw_colors_at(canvas, column, row, &foreground, &background);
  cell.symbol = chafa_canvas_get_char_at(canvas, column, row);
  cell.foreground = static_cast<uint32_t>(std::max(foreground, 0)) & 0xFFFFFF;
  cell.background = static_cast<uint32_t>(std::max(background, 0)) & 0xFFFFFF;
}

bool SameBlock(const uint32_t* a, const uint32_t* b, int stride_px) {
  for (int y = 0; y < kCell_px; ++y) {
    if (std::memcmp(a + y * stride_px, b + y * stride_px, kCell_px * sizeof(uint32_t)) != 0) return false;
  }
  return true;
}

}  // namespace

void TerminalPicture::RenderSymbols(const uint32_t* argb, int width_px, int height_px,
                                    std::vector<SymbolCell>& cells) {
  State& s = *state_;
  const size_t count = static_cast<size_t>(s.columns) * s.rows;
  cells.resize(count);
  if (s.canvas == nullptr) return;
  const size_t pixel_count = static_cast<size_t>(width_px) * height_px;
  const bool cell_sized = width_px == s.columns * kCell_px && height_px == s.rows * kCell_px;
  if (cell_sized && s.last_pixels.size() == pixel_count && s.last_cells.size() == count) {
    // Cells are worked out one by one from their own pixels (no dithering,
    // no preprocessing), so a cell whose pixels did not change keeps its
    // symbol and colours.
    s.changed.clear();
    for (size_t i = 0; i < count; ++i) {
      const size_t first = (i / s.columns) * kCell_px * width_px + (i % s.columns) * kCell_px;
      if (!SameBlock(argb + first, s.last_pixels.data() + first, width_px)) s.changed.push_back(i);
    }
    if (s.changed.size() * 2 < count) {
      RenderChangedCells(argb, width_px);
      std::memcpy(s.last_pixels.data(), argb, pixel_count * sizeof(uint32_t));
      cells = s.last_cells;
      return;
    }
  }
  // 0xAARRGGBB in a little-endian word is the bytes B, G, R, A.
  chafa_canvas_draw_all_pixels(s.canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(argb),
                               width_px, height_px, width_px * 4);
  for (int row = 0; row < s.rows; ++row) {
    for (int column = 0; column < s.columns; ++column) {
      ReadCell(s.canvas, column, row, cells[static_cast<size_t>(row) * s.columns + column]);
    }
  }
  if (cell_sized) {
    s.last_pixels.assign(argb, argb + pixel_count);
    s.last_cells = cells;
  }
}

void TerminalPicture::RenderChangedCells(const uint32_t* argb, int width_px) {
  State& s = *state_;
  if (s.changed.empty()) return;
  const int strip_rows = static_cast<int>((s.changed.size() + kStripColumns - 1) / kStripColumns);
  if (s.strips.size() < static_cast<size_t>(strip_rows)) s.strips.resize(strip_rows, nullptr);
  ChafaCanvas*& strip = s.strips[strip_rows - 1];
  if (strip == nullptr) {
    ChafaCanvasConfig* config = chafa_canvas_config_copy(s.config);
    chafa_canvas_config_set_geometry(config, kStripColumns, strip_rows);
    strip = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
  }
  const int strip_width_px = kStripColumns * kCell_px;
  s.strip_pixels.assign(static_cast<size_t>(strip_width_px) * strip_rows * kCell_px, 0xFF000000u);
  for (size_t k = 0; k < s.changed.size(); ++k) {
    const size_t i = s.changed[k];
    const uint32_t* from = argb + (i / s.columns) * kCell_px * width_px + (i % s.columns) * kCell_px;
    uint32_t* to = s.strip_pixels.data() + (k / kStripColumns) * kCell_px * strip_width_px + (k % kStripColumns) * kCell_px;
    for (int y = 0; y < kCell_px; ++y) {
      std::memcpy(to + y * strip_width_px, from + y * width_px, kCell_px * sizeof(uint32_t));
    }
  }
  chafa_canvas_draw_all_pixels(strip, CHAFA_PIXEL_BGRA8_UNASSOCIATED,
                               reinterpret_cast<const guint8*>(s.strip_pixels.data()), strip_width_px,
                               strip_rows * kCell_px, strip_width_px * 4);
  for (size_t k = 0; k < s.changed.size(); ++k) {
    ReadCell(strip, static_cast<int>(k % kStripColumns), static_cast<int>(k / kStripColumns),
             s.last_cells[s.changed[k]]);
  }
}

