// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "help_manual.h"

#include <string_view>

#include "help_panel.h"  // WrapWords
#include "help_texts.h"

namespace {

constexpr std::string_view kSectionStart = ".SH SETTINGS\n";
constexpr std::string_view kSectionAfter = ".SH OPTIONS\n";

// A text as roff reads it literally: backslashes escaped, a hyphen that
// starts a word set as a minus (it is a key or a sign there), and a line
// that would start with a control character kept as text.
std::string Roff(std::string_view text) {
  std::string out;
  char before = ' ';
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && before == ' ') {
      out += "\\-";
    } else if (c == '"') {
      out += "\\(dq";
    } else {
      out += c;
    }
    before = c;
  }
  return out;
}

// A paragraph as roff source is kept: a sentence on each line, a long
// sentence wrapped at a blank, and no line that roff would take as a
// request.
std::string RoffLines(std::string_view text) {
  constexpr int kSourceWidth = 79;
  std::string lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(". ", start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    for (std::string line : WrapWords(Roff(text.substr(start, end - start)), kSourceWidth)) {
      if (line[0] == '.' || line[0] == '\'') line.insert(0, "\\&");
      lines += line + "\n";
    }
    start = end + 1;
  }
  return lines;
}

// Where the section in the page starts and ends, if it has one.
bool FindSection(const std::string& page, size_t& start, size_t& end) {
  start = page.find(kSectionStart);
  if (start == std::string::npos) return false;
  end = page.find("\n.SH ", start + kSectionStart.size());
  end = end == std::string::npos ? page.size() : end + 1;
  return true;
}

}  // namespace

std::string HelpManualSection() {
  std::string roff(kSectionStart);
  roff += RoffLines(
      "F1 on any screen shows the help for that screen in a panel over it; these are the same "
      "texts.");
  for (const HelpPage& page : HelpPages()) {
    roff += ".SS " + Roff(page.heading) + "\n";
    for (const HelpParagraph& paragraph : page.paragraphs) {
      if (paragraph.label.empty()) {
        // The heading already starts a paragraph.
        if (&paragraph != &page.paragraphs.front()) roff += ".PP\n";
      } else {
        roff += ".TP\n.B \"" + Roff(paragraph.label) + "\"\n";
      }
      roff += RoffLines(paragraph.text);
    }
  }
  return roff;
}

std::string WithHelpManualSection(const std::string& page) {
  size_t start = 0, end = 0;
  if (!FindSection(page, start, end)) {
    start = end = page.find(kSectionAfter);
    if (start == std::string::npos) start = end = page.size();
  }
  return page.substr(0, start) + HelpManualSection() + page.substr(end);
}
