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

#include "palette.h"

namespace {

// Kitty graphics under one image id and one placement id, so that each new
// image replaces the last in place; no answers (q=2), which would arrive
// as input, and the cursor stays where it was (C=1), so nothing scrolls.
constexpr char kKittyBeginImage[] = "\x1b_Ga=T,i=1,p=1,q=2,C=1,f=%1,s=%2,v=%3,c=%4,r=%5,m=1\x1b\\";
constexpr char kKittyBeginChunk[] = "\x1b_Gm=1;";
constexpr char kKittyEndChunk[] = "\x1b\\";
constexpr char kKittyEndImage[] = "\x1b_Gm=0\x1b\\";
constexpr char kKittyDeleteImage[] = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";
constexpr char kSixelBegin[] = "\x1bP%1;%2;%3q";
constexpr char kSixelEnd[] = "\x1b\\";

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

// The ANSI colour number of each PC colour: red and blue change places.
constexpr std::array<int, 16> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The colour registers "#n;2;r;g;b" (in percent) that begin sixel data,
// as 0xAARRGGBB by register; registers not named stay 0.
std::array<uint32_t, 16> ReadSixelRegisters(std::string_view sixels, int& named) {
  std::array<uint32_t, 16> registers{};
  named = 0;
  for (size_t at = sixels.find('#'); at != std::string_view::npos; at = sixels.find('#', at + 1)) {
    int reg = 0, model = 0, r = 0, g = 0, b = 0;
    const std::string definition(sixels.substr(at + 1, 24));
    if (std::sscanf(definition.c_str(), "%d;%d;%d;%d;%d", &reg, &model, &r, &g, &b) != 5) break;
    if (model != 2 || reg < 0 || reg > 15) continue;
    auto channel = [](int percent) { return static_cast<uint32_t>(std::lround(percent * 255.0 / 100.0)); };
    registers[reg] = 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
    ++named;
  }
  return registers;
}

// Sixel colour registers are set as "#n;2;r;g;b" in percent.
int Percent(uint32_t channel) { return static_cast<int>(std::lround(channel * 100.0 / 255.0)); }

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
  return abilities;
}

struct TerminalPicture::State {
  ChafaCanvasConfig* config = nullptr;
  ChafaCanvas* canvas = nullptr;
  ChafaSymbolMap* symbols = nullptr;
  // Only the image sequences are used: the cells' colours and positions
  // are written by the caller, who sends only what changed.
  ChafaTermInfo* info = nullptr;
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
    if (info) chafa_term_info_unref(info);
  }
};

TerminalPicture::TerminalPicture(PictureMode mode, ColourDepth colours, bool utf8)
    : mode_(mode), colours_(colours), utf8_(utf8), state_(std::make_unique<State>()) {
  State& s = *state_;
  // libchafa starts its worker threads anew for every picture; for one
  // terminal's worth of cells that costs more than the work it shares.
  chafa_set_n_threads(1);
  s.info = chafa_term_info_new();
  chafa_term_info_set_seq(s.info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1, kKittyBeginImage, nullptr);
  chafa_term_info_set_seq(s.info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMAGE_CHUNK, kKittyBeginChunk, nullptr);
  chafa_term_info_set_seq(s.info, CHAFA_TERM_SEQ_END_KITTY_IMAGE_CHUNK, kKittyEndChunk, nullptr);
  chafa_term_info_set_seq(s.info, CHAFA_TERM_SEQ_END_KITTY_IMAGE, kKittyEndImage, nullptr);
  chafa_term_info_set_seq(s.info, CHAFA_TERM_SEQ_BEGIN_SIXELS, kSixelBegin, nullptr);
  chafa_term_info_set_seq(s.info, CHAFA_TERM_SEQ_END_SIXELS, kSixelEnd, nullptr);

  s.symbols = chafa_symbol_map_new();
  if (utf8_) {
    chafa_symbol_map_add_by_tags(
        s.symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SEXTANT |
                                                CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID));
    chafa_symbol_map_remove_by_tags(
        s.symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_AMBIGUOUS));
  } else {
    chafa_symbol_map_add_by_tags(s.symbols,
                                 static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_ASCII | CHAFA_SYMBOL_TAG_SPACE));
  }

  input_palette_ = kDefaultPalette;
  pc_colour_of_register_.fill(-1);
  if (mode_ == PictureMode::kSixel) LearnSixelPalette();

  s.config = chafa_canvas_config_new();
  // The pictures are the 16 flat colours of the PC: no dithering, and a
  // cell's colours the ones most of its pixels have, not a blend.
  chafa_canvas_config_set_dither_mode(s.config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_color_extractor(s.config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
  chafa_canvas_config_set_preprocessing_enabled(s.config, FALSE);
  chafa_canvas_config_set_work_factor(s.config, kWorkFactor);
  chafa_canvas_config_set_symbol_map(s.config, s.symbols);
  if (mode_ == PictureMode::kSymbols) {
    chafa_canvas_config_set_pixel_mode(s.config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_canvas_mode(s.config, CanvasModeOf(colours_));
  } else {
    chafa_canvas_config_set_pixel_mode(
        s.config, mode_ == PictureMode::kSixel ? CHAFA_PIXEL_MODE_SIXELS : CHAFA_PIXEL_MODE_KITTY);
    // 16 registers hold the page exactly, and a VT340 has no more; a
    // palette made from each picture would cost more and blend colours.
    chafa_canvas_config_set_canvas_mode(
        s.config, exact_sixel_palette_ ? CHAFA_CANVAS_MODE_INDEXED_16 : CHAFA_CANVAS_MODE_TRUECOLOR);
  }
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

void TerminalPicture::RenderImage(const uint32_t* argb, int width_px, int height_px, std::string& bytes) {
  State& s = *state_;
  bytes.clear();
  if (s.canvas == nullptr) return;
  chafa_canvas_draw_all_pixels(s.canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(argb),
                               width_px, height_px, width_px * 4);
  GString* printed = chafa_canvas_print(s.canvas, s.info);
  bytes.assign(printed->str, printed->len);
  g_string_free(printed, TRUE);
  if (exact_sixel_palette_) NameSixelColours(bytes);
}

void TerminalPicture::LearnSixelPalette() {
  // libchafa's 16-colour palette is not the PC's, and its nearest match
  // would put two PC colours on one register. Its own registers, read from
  // a small image, give the colours that land on each register exactly.
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, 1, 1);
  chafa_canvas_config_set_cell_geometry(config, 8, 8);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_16);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  const std::array<uint32_t, 64> black = [] {
    std::array<uint32_t, 64> pixels{};
    pixels.fill(kDefaultPalette[0]);
    return pixels;
  }();
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(black.data()),
                               8, 8, 8 * 4);
  GString* printed = chafa_canvas_print(canvas, state_->info);
  int named = 0;
  const auto registers = ReadSixelRegisters(std::string_view(printed->str, printed->len), named);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  exact_sixel_palette_ = named == 16;
  if (!exact_sixel_palette_) return;
  for (int pc = 0; pc < 16; ++pc) {
    input_palette_[pc] = registers[kAnsiOfPc[pc]];
    pc_colour_of_register_[kAnsiOfPc[pc]] = pc;
  }
}

void TerminalPicture::NameSixelColours(std::string& bytes) const {
  // The register definitions stand between the raster attributes and the
  // first sixel: "#n;2;r;g;b" each, where a register choice is "#n" alone.
  size_t at = bytes.find('#');
  std::string named = bytes.substr(0, at == std::string::npos ? bytes.size() : at);
  while (at != std::string::npos && at < bytes.size() && bytes[at] == '#') {
    size_t end = at + 1;
    while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) ++end;
    const std::string definition = bytes.substr(at + 1, end - at - 1);
    const size_t first_semicolon = definition.find(';');
    if (first_semicolon == std::string::npos) break;
    const int reg = std::atoi(definition.c_str());
    const int pc = reg >= 0 && reg < 16 ? pc_colour_of_register_[reg] : -1;
    if (pc < 0) {
      named += bytes.substr(at, end - at);
    } else {
      const uint32_t colour = kDefaultPalette[pc];
      named += '#' + std::to_string(reg) + ";2;" + std::to_string(Percent((colour >> 16) & 0xFF)) + ';' +
               std::to_string(Percent((colour >> 8) & 0xFF)) + ';' + std::to_string(Percent(colour & 0xFF));
    }
    at = end;
  }
  if (at != std::string::npos) named += bytes.substr(at);
  bytes = std::move(named);
}

std::string_view TerminalPicture::KittyDeleteSequence() { return kKittyDeleteImage; }
