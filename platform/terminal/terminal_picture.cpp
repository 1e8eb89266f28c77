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

#include "character_marks.h"
#include "cp437.h"
#include "palette.h"
#include "seen_cells.h"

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

// libchafa works out each cell from 8 x 8 of its pixels.
constexpr int kCell_px = 8;
// A camera show at 240 x 67 meets about 160 new cells a frame; this many
// (6 MB of table) last it all of its 360 frames before they are forgotten
// and learnt anew.
constexpr size_t kMostCellsSeen = 65536;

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

  // Symbols: the last picture (palette numbers) and its cells, so that
  // only the cells whose numbers changed are worked out again; those
  // libchafa has not seen before are gathered, in their colours, into a
  // strip of kStripColumns cells a row, one canvas for each height of
  // strip.
  std::vector<uint8_t> last_numbers;
  std::vector<SymbolCell> last_cells;
  std::vector<ChafaCanvas*> strips;
  std::vector<uint32_t> strip_pixels;
  // A whole picture in its colours, for libchafa to draw all at once.
  std::vector<uint32_t> colours;
  std::vector<size_t> changed;
  std::vector<SeenCells::Key> changed_keys;
  std::vector<size_t> unseen;
  std::vector<SeenCells::Key> unseen_keys;
  SeenCells seen{kMostCellsSeen};
  std::vector<character_marks::Mark> marks;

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

  // libchafa's own answer for a cell all of one colour, so that what is
  // laid over its cells has its colours exactly.
  ChafaCanvasConfig* flat = chafa_canvas_config_copy(s.config);
  chafa_canvas_config_set_geometry(flat, 1, 1);
  ChafaCanvas* canvas = chafa_canvas_new(flat);
  std::array<uint32_t, kCell_px * kCell_px> pixels{};
  for (int colour = 0; colour < 16; ++colour) {
    pixels.fill(input_palette_[colour]);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(pixels.data()),
                                 kCell_px, kCell_px, kCell_px * 4);
    gint foreground = 0, background = 0;
    chafa_canvas_get_raw_colors_at(canvas, 0, 0, &foreground, &background);
    const gint shown = chafa_canvas_get_char_at(canvas, 0, 0) == U' ' ? background : foreground;
    cell_colours_[colour] = static_cast<uint32_t>(std::max(shown, 0)) & 0xFFFFFF;
  }
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(flat);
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
  s.last_numbers.clear();
  // libchafa picks symbols for the cell's shape too.
  s.seen.Clear();
}

namespace {

// Narrow, so that the strip's last row wastes few cells: libchafa works
// out the padding as hard as the cells.
constexpr int kStripColumns = 8;

void ReadCell(ChafaCanvas* canvas, int column, int row, SymbolCell& cell) {
  gint foreground = 0, background = 0;
  chafa_canvas_get_raw_colors_at(canvas, column, row, &foreground, &background);
  cell.symbol = chafa_canvas_get_char_at(canvas, column, row);
  cell.foreground = static_cast<uint32_t>(std::max(foreground, 0)) & 0xFFFFFF;
  cell.background = static_cast<uint32_t>(std::max(background, 0)) & 0xFFFFFF;
}

// A row of a cell's palette numbers, as one word.
uint64_t CellRow(const uint8_t* numbers) {
  uint64_t row = 0;
  std::memcpy(&row, numbers, sizeof row);
  return row;
}

// Whether a cell's 8 x 8 numbers differ between the pictures, looking only
// at the rows of its band that differ somewhere (bit y of rows_differ).
bool BlockDiffers(const uint8_t* now, const uint8_t* last, int stride_px, unsigned rows_differ) {
  uint64_t difference = 0;
  for (int y = 0; y < kCell_px; ++y) {
    if ((rows_differ >> y & 1) == 0) continue;
    const size_t at = static_cast<size_t>(y) * stride_px;
    difference |= CellRow(now + at) ^ CellRow(last + at);
  }
  return difference != 0;
}

}  // namespace

void TerminalPicture::RenderSymbols(const uint8_t* numbers, int width_px, int height_px,
                                    std::span<const uint8_t> rows_changed, std::vector<SymbolCell>& cells) {
  State& s = *state_;
  const size_t count = static_cast<size_t>(s.columns) * s.rows;
  cells.resize(count);
  if (s.canvas == nullptr) return;
  const size_t pixel_count = static_cast<size_t>(width_px) * height_px;
  const bool cell_sized = width_px == s.columns * kCell_px && height_px == s.rows * kCell_px;
  if (cell_sized && s.last_numbers.size() == pixel_count && s.last_cells.size() == count) {
    // Cells are worked out one by one from their own pixels (no dithering,
    // no preprocessing), so a cell whose numbers did not change keeps its
    // symbol and colours.
    FindChangedCells(numbers, width_px, rows_changed.size() == static_cast<size_t>(height_px) ? rows_changed
                                                                                               : std::span<const uint8_t>());
    RenderChangedCells(numbers, width_px);
    cells = s.last_cells;
    return;
  }
  s.colours.resize(pixel_count);
  for (size_t i = 0; i < pixel_count; ++i) s.colours[i] = input_palette_[numbers[i] & 0x0F];
  // 0xAARRGGBB in a little-endian word is the bytes B, G, R, A.
  chafa_canvas_draw_all_pixels(s.canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED,
                               reinterpret_cast<const guint8*>(s.colours.data()), width_px, height_px, width_px * 4);
  for (int row = 0; row < s.rows; ++row) {
    for (int column = 0; column < s.columns; ++column) {
      ReadCell(s.canvas, column, row, cells[static_cast<size_t>(row) * s.columns + column]);
    }
  }
  if (cell_sized) {
    s.last_numbers.assign(numbers, numbers + pixel_count);
    s.last_cells = cells;
  }
}

void TerminalPicture::LayMarksOver(const Page& page, std::vector<SymbolCell>& cells) {
  State& s = *state_;
  if (cells.size() != static_cast<size_t>(s.columns) * s.rows) return;
  std::vector<character_marks::Mark>& marks = s.marks;
  character_marks::FindMarks(page, s.columns, s.rows, marks);
  for (size_t i = 0; i < marks.size(); ++i) {
    const character_marks::Mark& mark = marks[i];
    char32_t symbol = U' ';
    switch (mark.kind) {
      case character_marks::Kind::kNone: continue;
      case character_marks::Kind::kClear: break;
      case character_marks::Kind::kText: symbol = cp437::ToUnicode(mark.byte); break;
      case character_marks::Kind::kSpeckHigh: symbol = U'\''; break;
      // Without UTF-8, the star the door's ASCII callers see too.
      case character_marks::Kind::kSpeckMiddle: symbol = utf8_ ? U'\u00B7' : U'*'; break;
      case character_marks::Kind::kSpeckLow: symbol = U'.'; break;
    }
    if (!utf8_ && symbol >= 0x80) symbol = static_cast<unsigned char>(cp437::ToAscii(mark.byte));
    cells[i] = {symbol, cell_colours_[mark.colour & 15], cell_colours_[0]};
  }
}

void TerminalPicture::FindChangedCells(const uint8_t* numbers, int width_px, std::span<const uint8_t> rows_changed) {
  State& s = *state_;
  s.changed.clear();
  // Whole rows are compared first, those the caller says may have changed
  // (all of them when it says nothing): most of a picture's rows are the
  // same as before, and a row's compare runs far faster than its cells'.
  const size_t row_bytes = static_cast<size_t>(width_px);
  uint8_t* last = s.last_numbers.data();
  for (int band = 0; band < s.rows; ++band) {
    const size_t band_first = static_cast<size_t>(band) * kCell_px * width_px;
    unsigned rows_differ = 0;
    for (int y = 0; y < kCell_px; ++y) {
      const size_t row_first = band_first + static_cast<size_t>(y) * width_px;
      if (!rows_changed.empty() && rows_changed[static_cast<size_t>(band) * kCell_px + y] == 0) continue;
      if (std::memcmp(numbers + row_first, last + row_first, row_bytes) != 0) rows_differ |= 1u << y;
    }
    if (rows_differ == 0) continue;
    for (int column = 0; column < s.columns; ++column) {
      const size_t first = band_first + static_cast<size_t>(column) * kCell_px;
      if (BlockDiffers(numbers + first, last + first, width_px, rows_differ)) {
        s.changed.push_back(static_cast<size_t>(band) * s.columns + column);
      }
    }
    for (int y = 0; y < kCell_px; ++y) {
      if ((rows_differ >> y & 1) == 0) continue;
      const size_t row_first = band_first + static_cast<size_t>(y) * width_px;
      std::memcpy(last + row_first, numbers + row_first, row_bytes);
    }
  }
}

void TerminalPicture::RenderChangedCells(const uint8_t* numbers, int width_px) {
  State& s = *state_;
  auto cell_numbers = [&](size_t i) {
    return numbers + (i / s.columns) * kCell_px * width_px + (i % s.columns) * kCell_px;
  };
  // Every lookup's memory is asked for before the first is read.
  s.changed_keys.resize(s.changed.size());
  for (size_t k = 0; k < s.changed.size(); ++k) {
    s.changed_keys[k] = SeenCells::KeyOf(cell_numbers(s.changed[k]), width_px);
    s.seen.Prefetch(s.changed_keys[k]);
  }
  s.unseen.clear();
  s.unseen_keys.clear();
  for (size_t k = 0; k < s.changed.size(); ++k) {
    if (const SymbolCell* found = s.seen.Find(s.changed_keys[k])) {
      s.last_cells[s.changed[k]] = *found;
    } else {
      s.unseen.push_back(s.changed[k]);
      s.unseen_keys.push_back(s.changed_keys[k]);
    }
  }
  if (s.unseen.empty()) return;
  const int strip_rows = static_cast<int>((s.unseen.size() + kStripColumns - 1) / kStripColumns);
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
  for (size_t k = 0; k < s.unseen.size(); ++k) {
    const uint8_t* from = cell_numbers(s.unseen[k]);
    uint32_t* to = s.strip_pixels.data() + (k / kStripColumns) * kCell_px * strip_width_px + (k % kStripColumns) * kCell_px;
    for (int y = 0; y < kCell_px; ++y) {
      for (int x = 0; x < kCell_px; ++x) to[y * strip_width_px + x] = input_palette_[from[y * width_px + x] & 0x0F];
    }
  }
  chafa_canvas_draw_all_pixels(strip, CHAFA_PIXEL_BGRA8_UNASSOCIATED,
                               reinterpret_cast<const guint8*>(s.strip_pixels.data()), strip_width_px,
                               strip_rows * kCell_px, strip_width_px * 4);
  if (s.seen.size() + s.unseen.size() > s.seen.most()) s.seen.Clear();
  for (size_t k = 0; k < s.unseen.size(); ++k) {
    const size_t i = s.unseen[k];
    ReadCell(strip, static_cast<int>(k % kStripColumns), static_cast<int>(k / kStripColumns), s.last_cells[i]);
    // The same cell twice in one frame is worked out twice, and kept once.
    if (s.seen.Find(s.unseen_keys[k]) == nullptr) s.seen.Insert(s.unseen_keys[k], s.last_cells[i]);
  }
}
