// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "help_panel.h"

#include <algorithm>
#include <optional>

#include "key_codes.h"

using namespace help_panel;

namespace {

// Code page 437's double line characters.
constexpr uint8_t kTopLeft = 201;
constexpr uint8_t kTopRight = 187;
constexpr uint8_t kBottomLeft = 200;
constexpr uint8_t kBottomRight = 188;
constexpr uint8_t kHorizontal = 205;
constexpr uint8_t kVertical = 186;
// The caption brackets that cut into a double line: ╡ and ╞.
constexpr uint8_t kCaptionOpen = 181;
constexpr uint8_t kCaptionClose = 198;

constexpr int kFrameWidth = kRight - kLeft + 1;

void Write(Console& console, uint8_t colour, std::string_view text) {
  console.SetTextColour(colour);
  console.WriteText(text);
}

void Write(Console& console, uint8_t colour, uint8_t character, int count = 1) {
  console.SetTextColour(colour);
  for (int i = 0; i < count; ++i) console.WriteText(character);
}

// A line of the frame with a caption near each end, as "╚═╡ left ╞═══╡
// right ╞═╝"; an empty caption leaves the line plain there.
void DrawBorder(Console& console, int row, uint8_t left_corner, uint8_t right_corner,
                std::string_view left_caption, std::string_view right_caption) {
  auto caption_width = [](std::string_view caption) {
    // The 4 is the two brackets and the blank on each side of the text, as draw_caption writes
    // them.
    return caption.empty() ? 0 : static_cast<int>(caption.size()) + 4;
  };
  auto draw_caption = [&](std::string_view caption) {
    if (caption.empty()) return;
    Write(console, colour_role::kHelpFrame, kCaptionOpen);
    Write(console, colour_role::kHelpText, " " + std::string(caption) + " ");
    Write(console, colour_role::kHelpFrame, kCaptionClose);
  };
  // The 4 here is the two corners and the single line character next to each. On the 80-column
  // frame "Help: Main screen" takes 17 + 4 = 21 cells and "F1 or ?" 7 + 4 = 11, which leaves 44
  // for the line between them.
  const int middle = kFrameWidth - 4 - caption_width(left_caption) - caption_width(right_caption);
  console.MoveCursor(kLeft, row);
  Write(console, colour_role::kHelpFrame, left_corner);
  Write(console, colour_role::kHelpFrame, kHorizontal);
  draw_caption(left_caption);
  Write(console, colour_role::kHelpFrame, kHorizontal, std::max(middle, 0));
  draw_caption(right_caption);
  Write(console, colour_role::kHelpFrame, kHorizontal);
  Write(console, colour_role::kHelpFrame, right_corner);
}

void DrawPanel(Console& console, const HelpPage& page, const std::vector<HelpLine>& lines,
               int first_line) {
  const int line_count = static_cast<int>(lines.size());
  const bool scrolls = line_count > kBodyRows;
  // Both keys that open the help: ? where the terminal keeps F1 for its
  // own help (xfce4-terminal).
  DrawBorder(console, kTop, kTopLeft, kTopRight, "Help: " + std::string(page.heading), "F1 or ?");
  // Rows past the end of the page are written too, as blanks, so that nothing of the screen
  // underneath shows inside the frame.
  for (int i = 0; i < kBodyRows; ++i) {
    const int index = first_line + i;
    const HelpLine blank;
    const HelpLine& line = index < line_count ? lines[index] : blank;
    console.MoveCursor(kLeft, kTop + 1 + i);
    Write(console, colour_role::kHelpFrame, kVertical);
    std::string text = " " + line.text;
    // Padding to exactly 78 cells puts the right-hand line in column 80. Wrapped text is at most
    // 76 wide and has one blank before it, so at least one blank is left before the frame.
    text.resize(kRight - kLeft - 1, ' ');
    Write(console, line.colour, text);
    Write(console, colour_role::kHelpFrame, kVertical);
  }
  const std::string shown =
      scrolls ? "lines " + std::to_string(first_line + 1) + "-" +
                    std::to_string(std::min(first_line + kBodyRows, line_count)) + " of " +
                    std::to_string(line_count)
              : "";
  DrawBorder(console, kBottom, kBottomLeft, kBottomRight,
             scrolls ? "Up, Down, PgUp, PgDn scroll; other keys close" : "Any key closes the help",
             shown);
}

// Where a scrolling key moves the first line shown; nothing for a key
// that closes the panel.
std::optional<int> Scrolled(int first_line, uint8_t scan_code, int last_first_line) {
  int moved = first_line;
  switch (scan_code) {
    case key::kUp: moved -= 1; break;
    case key::kDown: moved += 1; break;
    // A page key moves 20 lines in a box of 21, so one line stays in view as a link to what was
    // just read.
    case key::kPageUp: moved -= kBodyRows - 1; break;
    case key::kPageDown: moved += kBodyRows - 1; break;
    case key::kHome: moved = 0; break;
    case key::kEnd: moved = last_first_line; break;
    default: return std::nullopt;
  }
  // Keeps the last page full: with 30 lines last_first_line is 9, so PgDn from the top asks for 20
  // and gets 9.
  return std::clamp(moved, 0, last_first_line);
}

}  // namespace

std::vector<std::string> WrapWords(std::string_view text, int width) {
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    start = end + 1;
    // A run of blanks gives empty words; skipping them leaves one blank between words and none at
    // the start of a line.
    if (word.empty()) continue;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    // The line is empty whenever this loop runs, since a word wider than width has just pushed out
    // whatever was there, so the pieces stay in order. A word of 170 at width 76 gives pieces of
    // 76 and 76, and the remaining 18 start the next line. The width must be at least 1, or the
    // word would never get shorter.
    while (static_cast<int>(word.size()) > width) {
      lines.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
    line += (line.empty() ? "" : " ") + std::string(word);
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<HelpLine> HelpPanelLines(const HelpPage& page) {
  std::vector<HelpLine> lines;
  for (const HelpParagraph& paragraph : page.paragraphs) {
    if (!lines.empty()) lines.push_back({});
    int indent = 0;
    if (!paragraph.label.empty()) {
      for (std::string& text : WrapWords(paragraph.label, kTextWidth)) {
        lines.push_back({std::move(text), colour_role::kHelpLabel});
      }
      indent = kParagraphIndent;
    }
    // The wrap width shrinks by the indent added below: text under a label wraps at 74 and gets
    // two blanks, which makes 76 again.
    for (const std::string& text : WrapWords(paragraph.text, kTextWidth - indent)) {
      lines.push_back({std::string(indent, ' ') + text, colour_role::kHelpText});
    }
  }
  return lines;
}

void ShowHelpPanel(Console& console, const HelpPage& page) {
  const TextScreen saved = console.Screen();
  const std::vector<HelpLine> lines = HelpPanelLines(page);
  // The highest line that may stand at the top of the box; 0 means that the whole page fits.
  const int last_first_line = std::max(0, static_cast<int>(lines.size()) - kBodyRows);
  int first_line = 0;
  for (;;) {
    DrawPanel(console, page, lines, first_line);
    if (console.GetKey() != key::kExtended) break;
    // The scan code is read before deciding whether to close, so that it is not left behind for
    // the screen's own key loop to take as a new key.
    const uint8_t scan_code = console.GetKey();
    const std::optional<int> moved = Scrolled(first_line, scan_code, last_first_line);
    // On a page that fits, the scrolling keys close the panel as well, as the bottom caption
    // promises.
    if (last_first_line == 0 || !moved) break;
    first_line = *moved;
  }
  console.RestoreScreen(saved);
}
