// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The bench's one file that talks to libchafa.
#include "libchafa_images.h"

#include <chafa.h>

#include <algorithm>

#include "cp437.h"

namespace {

// The same image sequences promo's own encoders write: one image id, no
// answers, the cursor left where it was.
constexpr char kKittyBeginImage[] = "\x1b_Ga=T,i=1,p=1,q=2,C=1,f=%1,s=%2,v=%3,c=%4,r=%5,m=1\x1b\\";
constexpr char kKittyBeginChunk[] = "\x1b_Gm=1;";
constexpr char kKittyEndChunk[] = "\x1b\\";
constexpr char kKittyEndImage[] = "\x1b_Gm=0\x1b\\";
constexpr char kSixelBegin[] = "\x1bP%1;%2;%3q";
constexpr char kSixelEnd[] = "\x1b\\";

}  // namespace

struct LibchafaImages::State {
  ChafaCanvasConfig* config = nullptr;
  ChafaCanvas* canvas = nullptr;
  ChafaTermInfo* info = nullptr;
  ChafaSymbolMap* symbols = nullptr;
};

namespace {

// The symbols and the way of choosing them that promo's own picture asks
// libchafa for: the blocks, spaces and solids every font has, no
// dithering, each cell's colours those most of its pixels have.
void AskForPromosSymbols(ChafaCanvasConfig* config, ChafaSymbolMap* symbols) {
  chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE |
                                                                      CHAFA_SYMBOL_TAG_SOLID));
  chafa_symbol_map_remove_by_tags(symbols,
                                  static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_AMBIGUOUS));
  chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
  chafa_canvas_config_set_work_factor(config, 0.2f);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
}

}  // namespace

LibchafaImages::LibchafaImages(PictureMode mode, int columns, int rows, int cell_width_px, int cell_height_px)
    : state_(new State) {
  chafa_set_n_threads(1);
  State& s = *state_;
  s.info = chafa_term_info_new();
  chafa_term_info_set_seq(s.info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1, kKittyBeginImage, nullptr);
  chafa_term_info_set_seq(s.info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMAGE_CHUNK, kKittyBeginChunk, nullptr);
  chafa_term_info_set_seq(s.info, CHAFA_TERM_SEQ_END_KITTY_IMAGE_CHUNK, kKittyEndChunk, nullptr);
  chafa_term_info_set_seq(s.info, CHAFA_TERM_SEQ_END_KITTY_IMAGE, kKittyEndImage, nullptr);
  chafa_term_info_set_seq(s.info, CHAFA_TERM_SEQ_BEGIN_SIXELS, kSixelBegin, nullptr);
  chafa_term_info_set_seq(s.info, CHAFA_TERM_SEQ_END_SIXELS, kSixelEnd, nullptr);
  s.config = chafa_canvas_config_new();
  chafa_canvas_config_set_dither_mode(s.config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(s.config, FALSE);
  if (mode == PictureMode::kSymbols) {
    s.symbols = chafa_symbol_map_new();
    AskForPromosSymbols(s.config, s.symbols);
  } else {
    chafa_canvas_config_set_pixel_mode(s.config,
                                       mode == PictureMode::kSixel ? CHAFA_PIXEL_MODE_SIXELS : CHAFA_PIXEL_MODE_KITTY);
    // 16 registers hold the page's colours, as many as promo's sixels use.
    chafa_canvas_config_set_canvas_mode(
        s.config, mode == PictureMode::kSixel ? CHAFA_CANVAS_MODE_INDEXED_16 : CHAFA_CANVAS_MODE_TRUECOLOR);
  }
  chafa_canvas_config_set_geometry(s.config, columns, rows);
  chafa_canvas_config_set_cell_geometry(s.config, cell_width_px, cell_height_px);
  s.canvas = chafa_canvas_new(s.config);
}

LibchafaImages::~LibchafaImages() {
  chafa_canvas_unref(state_->canvas);
  chafa_canvas_config_unref(state_->config);
  chafa_term_info_unref(state_->info);
  if (state_->symbols) chafa_symbol_map_unref(state_->symbols);
  delete state_;
}

void LibchafaImages::Render(const uint32_t* argb, int width_px, int height_px, std::string& bytes) {
  State& s = *state_;
  // 0xAARRGGBB in a little-endian word is the bytes B, G, R, A.
  chafa_canvas_draw_all_pixels(s.canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(argb),
                               width_px, height_px, width_px * 4);
  // Symbols: the choice of every cell alone, what promo's own picture
  // saves; their bytes (this bench's terminal sequences have no colours)
  // would be no peer.
  if (chafa_canvas_config_get_pixel_mode(s.config) == CHAFA_PIXEL_MODE_SYMBOLS) {
    bytes.clear();
    return;
  }
  GString* printed = chafa_canvas_print(s.canvas, s.info);
  bytes.assign(printed->str, printed->len);
  g_string_free(printed, TRUE);
}

void LibchafaDoorCells(const uint32_t* argb, int rows, std::vector<bbs_picture::Cell>& cells) {
  // The shape glyphs the door chooses among, as Unicode.
  static constexpr gunichar kShapes[] = {U' ', U'\u2588', U'\u2580', U'\u2584', U'\u258C', U'\u2590',
                                         U'\u2591', U'\u2592', U'\u2593', U'\u2500', U'\u2502', U'\u250C',
                                         U'\u2510', U'\u2514', U'\u2518', U'\u2534', U'\u253C',
                                         U'\u00B7'};
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  for (gunichar shape : kShapes) chafa_symbol_map_add_by_range(symbols, shape, shape);
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  // The door's colours: 16 foregrounds, the 8 dark backgrounds.
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_16_8);
  chafa_canvas_config_set_geometry(config, bbs_picture::kColumns, rows);
  chafa_canvas_config_set_cell_geometry(config, bbs_picture::kCellWidth_px, kPageHeight_px / rows);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(argb),
                               kPageWidth_px, kPageHeight_px, kPageWidth_px * 4);
  // libchafa numbers colours in ANSI's order, red in bit 0; the PC's has
  // blue there.
  auto pc = [](gint ansi) {
    const int n = std::max(ansi, 0) & 15;
    return static_cast<uint8_t>((n & 8) | ((n & 1) << 2) | (n & 2) | ((n & 4) >> 2));
  };
  cells.assign(static_cast<size_t>(bbs_picture::kColumns) * rows, bbs_picture::Cell{});
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < bbs_picture::kColumns; ++column) {
      gint foreground = 0, background = 0;
      chafa_canvas_get_raw_colors_at(canvas, column, row, &foreground, &background);
      const gunichar symbol = chafa_canvas_get_char_at(canvas, column, row);
      cells[static_cast<size_t>(row) * bbs_picture::kColumns + column] = {
          cp437::FromUnicode(symbol).value_or(' '), pc(foreground), static_cast<uint8_t>(pc(background) & 7)};
    }
  }
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(symbols);
}
