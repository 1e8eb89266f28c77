// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The fewest bytes that turn one screen of symbol cells into the next: the
// floor a text-cell diff is measured against. A dynamic program over the
// pen (foreground and background) and the cursor, writing the cells in
// reading order, where the bytes it may use are the ones any VT100-like
// terminal takes:
//   - a cell's character (its UTF-8 bytes), which moves the cursor right;
//   - SGR with the foreground, the background or both in one sequence;
//   - cursor moves: CUP, CHA, VPA, CUF, CUB, CUD and CR.
// It may write again a cell that did not change, where that is cheaper
// than stepping over it, and may set the colour a cell does not show (a
// blank's foreground, a full block's background) ahead of a cell that does.
// Two simplifications, both of which can only make the floor smaller: the
// frame starts with whatever pen suits it, at no cost, and a move of 100
// columns or more costs what one of 10 to 99 does. After the terminal's
// last column the cursor's column counts as unknown (no autowrap).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "cp437.h"
#include "picture_mode.h"
#include "terminal_frame.h"
#include "terminal_picture.h"

namespace cell_diff_floor {

inline int Digits(int n) { return n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// ESC [ n X, with n = 1 left out.
inline int StepCost(int n) { return n == 1 ? 3 : 3 + Digits(n); }

// SGR's words for one colour, without the separators.
inline int ColourCost(ColourDepth colours, uint32_t colour, bool background) {
  switch (colours) {
    case ColourDepth::kNone:
      return 0;
    case ColourDepth::k16:
      return colour < 8 ? 2 : (background ? 3 : 2);
    case ColourDepth::k256:
      return 5 + Digits(static_cast<int>(colour & 0xFF));
    case ColourDepth::kDirect:
      return 5 + Digits((colour >> 16) & 0xFF) + 1 + Digits((colour >> 8) & 0xFF) + 1 + Digits(colour & 0xFF);
  }
  return 0;
}

constexpr char32_t kFullBlockSymbol = U'\u2588';

// A blank shows no foreground, a full block no background.
inline SymbolCell Shown(SymbolCell cell) {
  if (cell.symbol == U' ') cell.foreground = cell.background;
  if (cell.symbol == kFullBlockSymbol) cell.background = cell.foreground;
  return cell;
}

// before and after: layout.columns x layout.rows cells, row by row.
inline size_t FewestBytes(const std::vector<SymbolCell>& before, const std::vector<SymbolCell>& after,
                          const PictureLayout& layout, ColourDepth colours, bool utf8) {
  constexpr int kNever = std::numeric_limits<int>::max() / 4;
  const int width = layout.columns;
  const bool has_colour = colours != ColourDepth::kNone;
  // The colours a pen may need: the ones cells show.
  std::vector<uint32_t> palette;
  for (const SymbolCell& cell : after) {
    palette.push_back(cell.foreground);
    palette.push_back(cell.background);
  }
  std::sort(palette.begin(), palette.end());
  palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
  if (!has_colour) palette.assign(1, 0);
  const int n = static_cast<int>(palette.size());
  const int pens = n * n;  // foreground * n + background
  auto index_of = [&](uint32_t colour) {
    return static_cast<int>(std::lower_bound(palette.begin(), palette.end(), colour) - palette.begin());
  };
  std::vector<int> fg_cost(n), bg_cost(n);
  for (int i = 0; i < n; ++i) {
    fg_cost[i] = ColourCost(colours, palette[i], false);
    bg_cost[i] = ColourCost(colours, palette[i], true);
  }

  // at[j * pens + p]: the fewest bytes with the cursor on picture column j
  // of the current row and pen p; unknown[p]: the cursor on this row, its
  // column unknown.
  std::vector<int> at(static_cast<size_t>(width + 1) * pens), unknown(pens);
  // Where the row before left things: exits[k * pens + p] for the cursor
  // on column k with the rest of that row done, and its unknown column.
  std::vector<int> exits(static_cast<size_t>(width + 1) * pens, kNever), exit_unknown(pens, 0);
  bool first_row = true;
  int last_row = 0;
  std::vector<int> by_background(n), by_foreground(n);

  auto cell_at = [&](int row, int column) {
    const size_t i = static_cast<size_t>(row) * width + column;
    return std::pair{Shown(before[i]), Shown(after[i])};
  };
  auto absolute_column_cost = [&](int column) {  // CHA, or CR then CUF
    const int cha = column == 0 ? 3 : 3 + Digits(column + 1);
    const int cr = column == 0 ? 1 : 1 + StepCost(column);
    return std::min(cha, cr);
  };
  auto cup_cost = [&](int row, int column) {
    if (column == 0) return row == 0 ? 3 : 3 + Digits(row + 1);
    return 4 + Digits(row + 1) + Digits(column + 1);
  };

  int total = 0;
  for (int row = 0; row < layout.rows; ++row) {
    int first_change = -1, last_change = -1;
    for (int column = 0; column < width; ++column) {
      const auto [was, now] = cell_at(row, column);
      if (was == now) continue;
      if (first_change < 0) first_change = column;
      last_change = column;
    }
    if (first_change < 0) continue;
    const int screen_row = layout.row + row;

    // Into this row: onto any column up to its first change.
    std::fill(at.begin(), at.end(), kNever);
    std::fill(unknown.begin(), unknown.end(), kNever);
    std::vector<int> best_pen(pens, kNever), best_exit(pens, kNever);
    for (int p = 0; p < pens; ++p) {
      for (int k = 0; k <= width; ++k) best_exit[p] = std::min(best_exit[p], exits[static_cast<size_t>(k) * pens + p]);
      best_pen[p] = std::min(best_exit[p], exit_unknown[p]);
    }
    const int rows_down = screen_row - (layout.row + last_row);
    const int vertical = first_row ? kNever : std::min(StepCost(rows_down), 3 + Digits(screen_row + 1));
    for (int j = 0; j <= first_change; ++j) {
      const int column = layout.column + j;
      for (int p = 0; p < pens; ++p) {
        int cost = best_pen[p] + cup_cost(screen_row, column);
        if (!first_row) {
          // Down, then across: from the same column, a near one, or anywhere.
          int across = best_pen[p] + absolute_column_cost(column);
          for (int k = std::max(0, j - 9); k <= std::min(width, j + 9); ++k) {
            const int from = exits[static_cast<size_t>(k) * pens + p];
            if (from >= kNever) continue;
            across = std::min(across, from + (k == j ? 0 : StepCost(std::abs(k - j))));
          }
          // Ten columns or more away: at most five bytes (see above).
          if (best_exit[p] < kNever) across = std::min(across, best_exit[p] + 5);
          cost = std::min(cost, vertical + across);
        }
        at[static_cast<size_t>(j) * pens + p] = cost;
      }
    }

    // Along the row. run_start: where the run of unchanged cells that
    // ends just before column j starts (j when cell j - 1 changed).
    int run_start = 0;
    std::vector<int> run_best(pens, kNever);  // the least at[] of the run's columns up to j - 10
    for (int j = 0; j < width; ++j) {
      int* here = &at[static_cast<size_t>(j) * pens];
      if (j > 0) {
        // Stepped over unchanged cells, into column j.
        const auto [was, now] = cell_at(row, j - 1);
        if (!(was == now)) {
          run_start = j;
          std::fill(run_best.begin(), run_best.end(), kNever);
        }
        if (j - 10 >= run_start) {
          const int* old = &at[static_cast<size_t>(j - 10) * pens];
          for (int p = 0; p < pens; ++p) run_best[p] = std::min(run_best[p], old[p]);
        }
        for (int p = 0; p < pens; ++p) {
          int cost = std::min(here[p], run_best[p] + 5);
          for (int k = std::max(run_start, j - 9); k < j; ++k) {
            cost = std::min(cost, at[static_cast<size_t>(k) * pens + p] + StepCost(j - k));
          }
          // From the unknown column of this row.
          cost = std::min(cost, unknown[p] + absolute_column_cost(layout.column + j));
          here[p] = cost;
        }
      }
      // Write cell j.
      const SymbolCell now = cell_at(row, j).second;
      const bool needs_foreground = has_colour && now.symbol != U' ';
      const bool needs_background = has_colour && now.symbol != kFullBlockSymbol;
      std::fill(by_background.begin(), by_background.end(), kNever);
      std::fill(by_foreground.begin(), by_foreground.end(), kNever);
      int least = kNever;
      for (int p = 0; p < pens; ++p) {
        by_foreground[p / n] = std::min(by_foreground[p / n], here[p]);
        by_background[p % n] = std::min(by_background[p % n], here[p]);
        least = std::min(least, here[p]);
      }
      const int fg_now = index_of(now.foreground), bg_now = index_of(now.background);
      const uint32_t shown_symbol = utf8 || now.symbol < 0x80 ? now.symbol : U'#';
      std::string bytes;
      cp437::AppendUtf8(bytes, shown_symbol);
      const int character = static_cast<int>(bytes.size());
      const bool last_terminal_column = layout.column + j + 1 >= layout.terminal_columns;
      int* next = &at[static_cast<size_t>(j + 1) * pens];
      for (int f = 0; f < n; ++f) {
        if (needs_foreground && f != fg_now) continue;
        for (int b = 0; b < n; ++b) {
          if (needs_background && b != bg_now) continue;
          const int p = f * n + b;
          int cost = here[p];
          if (has_colour) {
            cost = std::min({cost, by_background[b] + 3 + fg_cost[f], by_foreground[f] + 3 + bg_cost[b],
                             least + 4 + fg_cost[f] + bg_cost[b]});
          }
          if (cost >= kNever) continue;
          cost += character;
          if (last_terminal_column) {
            unknown[p] = std::min(unknown[p], cost);
          } else {
            next[p] = std::min(next[p], cost);
          }
        }
      }
    }
    // Out of this row: from any column after its last change.
    std::fill(exits.begin(), exits.end(), kNever);
    for (int k = last_change + 1; k <= width; ++k) {
      for (int p = 0; p < pens; ++p) exits[static_cast<size_t>(k) * pens + p] = at[static_cast<size_t>(k) * pens + p];
    }
    exit_unknown = unknown;
    first_row = false;
    last_row = row;
    total = kNever;
    for (int v : exits) total = std::min(total, v);
    for (int v : exit_unknown) total = std::min(total, v);
  }
  return static_cast<size_t>(total);
}

}  // namespace cell_diff_floor
