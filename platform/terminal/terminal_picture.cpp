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
#include <unordered_map>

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

// libchafa works out each cell from 8 x 8 of its pixels.
constexpr int kCell_px = 8;
constexpr int kCellPixelCount = kCell_px * kCell_px;
// A camera show at 240 x 67 meets about 200 new cells a frame; this many
// (about 20 MB of them) last it most of its 360 frames before they are
// forgotten and learnt anew.
constexpr size_t kMostCellsSeen = 65536;

using CellPixels = std::array<uint32_t, kCellPixelCount>;

struct CellPixelsHash {
  size_t operator()(const CellPixels& pixels) const {
    // Four lanes of multiply and shift over the pixels in pairs, so that
    // the multiplications overlap; the cells differ in a few pixels.
    uint64_t lanes[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    for (int i = 0; i < kCellPixelCount; i += 8) {
      for (int lane = 0; lane < 4; ++lane) {
        const uint64_t pair = pixels[i + 2 * lane] | static_cast<uint64_t>(pixels[i + 2 * lane + 1]) << 32;
        lanes[lane] = (lanes[lane] ^ pair) * 0xFF51AFD7ED558CCDull;
        lanes[lane] ^= lanes[lane] >> 32;
      }
    }
    return static_cast<size_t>(lanes[0] ^ (lanes[1] * 3) ^ (lanes[2] * 5) ^ (lanes[3] * 7));
  }
};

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
  // pixels changed are worked out again; those libchafa has not seen
  // before are gathered into a strip of kStripColumns cells a row, one
  // canvas for each height of strip.
  std::vector<uint32_t> last_pixels;
  std::vector<SymbolCell> last_cells;
  std::vector<ChafaCanvas*> strips;
  std::vector<uint32_t> strip_pixels;
  std::vector<size_t> changed;
  std::vector<size_t> unseen;
  // What libchafa made of each cell it has seen: a cell is worked out
  // from its own pixels alone, and a picture of 16 flat colours shows the
  // same few hundred cells over and over.
  std::unordered_map<CellPixels, SymbolCell, CellPixelsHash> seen;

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
  // libchafa picks symbols for the cell's shape too.
  s.seen.clear();
  s.seen.reserve(kMostCellsSeen);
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

// Whether a cell's 8 x 8 pixels differ between the pictures, looking only
// at the rows of its band that differ somewhere (bit y of rows_differ).
bool BlockDiffers(const uint32_t* now, const uint32_t* last, int stride_px, unsigned rows_differ) {
  uint32_t difference = 0;
  for (int y = 0; y < kCell_px; ++y) {
    if ((rows_differ >> y & 1) == 0) continue;
    const uint32_t* a = now + static_cast<size_t>(y) * stride_px;
    const uint32_t* b = last + static_cast<size_t>(y) * stride_px;
    for (int x = 0; x < kCell_px; ++x) difference |= a[x] ^ b[x];
  }
  return difference != 0;
}

void CopyCell(const uint32_t* from, int stride_px, CellPixels& to) {
  for (int y = 0; y < kCell_px; ++y) {
    std::memcpy(to.data() + y * kCell_px, from + static_cast<size_t>(y) * stride_px, kCell_px * sizeof(uint32_t));
  }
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
    // Whole rows are compared first: most of a picture's rows are the
    // same as before, and a row's compare runs far faster than its cells'.
    s.changed.clear();
    const size_t row_bytes = static_cast<size_t>(width_px) * sizeof(uint32_t);
    for (int band = 0; band < s.rows; ++band) {
      const size_t band_first = static_cast<size_t>(band) * kCell_px * width_px;
      unsigned rows_differ = 0;
      for (int y = 0; y < kCell_px; ++y) {
        const size_t row_first = band_first + static_cast<size_t>(y) * width_px;
        if (std::memcmp(argb + row_first, s.last_pixels.data() + row_first, row_bytes) != 0) rows_differ |= 1u << y;
      }
      if (rows_differ == 0) continue;
      for (int column = 0; column < s.columns; ++column) {
        const size_t first = band_first + static_cast<size_t>(column) * kCell_px;
        if (BlockDiffers(argb + first, s.last_pixels.data() + first, width_px, rows_differ)) {
          s.changed.push_back(static_cast<size_t>(band) * s.columns + column);
        }
      }
      for (int y = 0; y < kCell_px; ++y) {
        if ((rows_differ >> y & 1) == 0) continue;
        const size_t row_first = band_first + static_cast<size_t>(y) * width_px;
        std::memcpy(s.last_pixels.data() + row_first, argb + row_first, row_bytes);
      }
    }
    RenderChangedCells(argb, width_px);
    cells = s.last_cells;
    return;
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
  auto cell_pixels = [&](size_t i) {
    return argb + (i / s.columns) * kCell_px * width_px + (i % s.columns) * kCell_px;
  };
  CellPixels key;
  s.unseen.clear();
  for (const size_t i : s.changed) {
    CopyCell(cell_pixels(i), width_px, key);
    const auto found = s.seen.find(key);
    if (found != s.seen.end()) {
      s.last_cells[i] = found->second;
    } else {
      s.unseen.push_back(i);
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
    const uint32_t* from = cell_pixels(s.unseen[k]);
    uint32_t* to = s.strip_pixels.data() + (k / kStripColumns) * kCell_px * strip_width_px + (k % kStripColumns) * kCell_px;
    for (int y = 0; y < kCell_px; ++y) {
      std::memcpy(to + y * strip_width_px, from + y * width_px, kCell_px * sizeof(uint32_t));
    }
  }
  chafa_canvas_draw_all_pixels(strip, CHAFA_PIXEL_BGRA8_UNASSOCIATED,
                               reinterpret_cast<const guint8*>(s.strip_pixels.data()), strip_width_px,
                               strip_rows * kCell_px, strip_width_px * 4);
  if (s.seen.size() + s.unseen.size() > kMostCellsSeen) s.seen.clear();
  for (size_t k = 0; k < s.unseen.size(); ++k) {
    const size_t i = s.unseen[k];
    ReadCell(strip, static_cast<int>(k % kStripColumns), static_cast<int>(k / kStripColumns), s.last_cells[i]);
    CopyCell(cell_pixels(i), width_px, key);
    s.seen.emplace(key, s.last_cells[i]);
  }
}
