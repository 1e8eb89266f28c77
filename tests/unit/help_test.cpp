// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "bbsconfig_session.h"
#include "help_manual.h"
#include "help_panel.h"
#include "key_codes.h"

namespace {

struct ScreenCase {
  const char* name;
  const char* keys;     // from the main screen to this one
  const char* heading;  // of its help page
  // A key that would change something here: the help must use it up.
  const char* acting_key;
};

const ScreenCase kScreens[] = {
    {"main screen", "", "Main screen", "r"},
    {"sysop name", "s", "Sysop name", "l"},
    {"BBS name", "b", "BBS name", "b"},
    {"drop file", "d", "Drop-file type", "e"},
    {"fossils", "f", "Fossil support", "1"},
    {"com port", "c", "Forced COM port", "="},
    {"locked baud", "l", "Locked baud rate", "j"},
};

TEST(HelpPanel, F1OnEveryScreenShowsItsPageAndAnyKeyPutsTheScreenBack) {
  for (const ScreenCase& c : kScreens) {
    SCOPED_TRACE(c.name);
    const Session before([&](ScriptedDevice& d) { d.Type(c.keys); });
    const Session shown([&](ScriptedDevice& d) { d.Type(c.keys).Press(key::kF1); });
    const Session closed_by_letter(
        [&](ScriptedDevice& d) { d.Type(c.keys).Press(key::kF1).Type(c.acting_key); });
    // Del's scan code is the main screen's S; the help takes both codes.
    const Session closed_by_extended_key(
        [&](ScriptedDevice& d) { d.Type(c.keys).Press(key::kF1).Press(key::kDelete); });
    ASSERT_FALSE(before.end || shown.end || closed_by_letter.end || closed_by_extended_key.end);

    EXPECT_EQ(closed_by_letter.State(), before.State());
    EXPECT_EQ(closed_by_extended_key.State(), before.State());

    // The panel covers rows 2 to 24 whole, under the title it explains.
    EXPECT_EQ(shown.h.Row(1), before.h.Row(1));
    EXPECT_EQ(shown.h.Row(2).rfind("╔═╡ Help: " + std::string(c.heading) + " ╞═", 0), 0u)
        << shown.h.Row(2);
    for (int row = 3; row <= 23; ++row) {
      const std::string text = shown.h.Row(row);
      EXPECT_EQ(text.rfind("║", 0), 0u) << row;
      EXPECT_EQ(text.substr(text.size() - std::string("║").size()), "║") << row;
    }
    EXPECT_EQ(shown.h.Row(24).rfind("╚═╡ ", 0), 0u);
    EXPECT_EQ(shown.h.Row(25), before.h.Row(25));

    // Every row with a command letter has its paragraph, under the label
    // the row shows, on the page the screen names.
    const HelpPage* page = before.h.editor.shown.Help();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->heading, c.heading);
    for (int row = 2; row <= 25; ++row) {
      const std::string text = before.h.Row(row);
      if (!std::regex_search(text, std::regex(R"(\([A-Z0-9]\))"))) continue;
      bool explained = false;
      for (const HelpParagraph& p : page->paragraphs) {
        explained = explained || (!p.label.empty() && text.find(p.label) != std::string::npos);
      }
      EXPECT_TRUE(explained) << "row " << row << ": " << text;
    }
    for (const HelpParagraph& p : page->paragraphs) {
      if (p.label.empty()) continue;
      EXPECT_NE(before.h.Text().find(p.label), std::string::npos) << p.label << " is on no row";
    }
  }
}

TEST(HelpPanel, TheScreenGoesOnAfterTheHelp) {
  // On the main screen R toggles the mark after the help closed.
  const Session main_screen([](ScriptedDevice& d) { d.Press(key::kF1).Type("xr"); });
  EXPECT_EQ(main_screen.h.editor.Config.RipBulletins, 1);
  // On a list the cursor keys move the mark as before.
  const Session list([](ScriptedDevice& d) { d.Type("d").Press(key::kF1).Type("x").Press(key::kDown); });
  EXPECT_EQ(list.h.editor.Config.BbsType, "QUICK");
  // F1 twice: the second closes the first, a third opens it again.
  const Session twice([](ScriptedDevice& d) { d.Press(key::kF1).Press(key::kF1); });
  const Session thrice([](ScriptedDevice& d) { d.Press(key::kF1).Press(key::kF1).Press(key::kF1); });
  const Session none([](ScriptedDevice&) {});
  EXPECT_EQ(twice.State(), none.State());
  EXPECT_NE(thrice.h.Row(2).find("Help: Main screen"), std::string::npos);
  // While a name is typed the keys belong to the line: F1 is ignored.
  const Session typing([](ScriptedDevice& d) { d.Type("bbNew").Press(key::kF1).Type(" Name\r"); });
  EXPECT_EQ(typing.h.editor.Config.BbsName, "New Name");
  EXPECT_EQ(typing.h.Row(6), "(B)BS Name [New Name]");
}

TEST(HelpPanel, QuestionMarkOpensItAsF1Does) {
  // Where the terminal keeps F1 for its own help, ? is the way in; both
  // keys are taken by the help and never reach the screen.
  const Session by_f1([](ScriptedDevice& d) { d.Type("f").Press(key::kF1); });
  const Session by_question_mark([](ScriptedDevice& d) { d.Type("f?"); });
  EXPECT_EQ(by_question_mark.h.Text(), by_f1.h.Text());
  EXPECT_NE(by_f1.h.Text().find("Help: Fossil support"), std::string::npos);
}

TEST(HelpPanel, APageThatFitsDrawnWhole) {
  const Session s([](ScriptedDevice& d) { d.Type("f").Press(key::kF1); });
  // The paragraphs in the terminal's own colours (grey is drawn as its
  // default) and the labels in magenta, which read on a light theme as on
  // a dark one.
  const std::string frame = "{yellow}║{grey} ";
  const std::string end = " {yellow}║";
  auto text_row = [&](std::string text) {
    text.resize(76, ' ');
    return frame + text + end;
  };
  auto label_row = [&](std::string text) {
    text.resize(76, ' ');
    return "{yellow}║{magenta} " + text + end;
  };
  EXPECT_EQ(s.h.Text(), ScreenOf({
      {1, "{cyan}Fossil Support"},
      {2, "{yellow}╔═╡{grey} Help: Fossil support {yellow}╞" + std::string() +
              [] { std::string s; for (int i = 0; i < 41; ++i) s += "═"; return s; }() +
              "╡{grey} F1 or ? {yellow}╞═╗"},
      {3, text_row("A DOS program reaches the modem either through the serial port's own chip or")},
      {4, text_row("through a driver loaded before it. Leave all three off for a plain COM port.")},
      {5, text_row("Options 2 and 3 exclude each other: turning one on turns the other off.")},
      {6, text_row("Option 1 goes with either. The digit sets or clears its mark at once; Esc")},
      {7, text_row("returns to the main screen.")},
      {8, text_row("")},
      {9, label_row("(1) Digital driver support")},
      {10, text_row("  For a multiport serial board from Digi International (a DigiBoard), as")},
      {11, text_row("  BBSes with many lines used. The game then reaches the caller through the")},
      {12, text_row("  Digi board's driver. Leave it off for an ordinary COM port.")},
      {13, text_row("")},
      {14, label_row("(2) Use Fossil driver and have EFL initialise fossil to the locked baud")},
      {15, text_row("  The game (EFL) talks to the line through the FOSSIL driver loaded before")},
      {16, text_row("  the BBS, such as X00 or BNU, and sets the driver to the locked baud rate")},
      {17, text_row("  when it starts. Pick it when the BBS uses a FOSSIL too and you have set")},
      {18, text_row("  (L)ocked-Baud on the main screen.")},
      {19, text_row("")},
      {20, label_row("(3) Use Fossil driver but don't have EFL reinitialise your fossil")},
      {21, text_row("  The game uses the FOSSIL driver but leaves its speed and settings as the")},
      {22, text_row("  BBS left them. This is the safe choice when the BBS has already set up the")},
      {23, text_row("  port, and for telnet or emulated lines, whose speed means nothing.")},
      {24, "{yellow}╚═╡{grey} Any key closes the help {yellow}╞" +
               [] { std::string s; for (int i = 0; i < 50; ++i) s += "═"; return s; }() + "╝"},
  }));
}

TEST(HelpPanel, ALongPageScrollsWithTheCursorKeys) {
  const std::vector<HelpLine> lines = HelpPanelLines(HelpPageOf(HelpTopic::kMainScreen));
  const int count = static_cast<int>(lines.size());
  ASSERT_GT(count, help_panel::kBodyRows);
  auto first_shown = [](const Session& s) { return s.h.Row(3); };
  auto shown_as = [](const HelpLine& line) { return "║ " + line.text; };
  auto caption = [](const Session& s) { return s.h.Row(24); };

  const Session top([](ScriptedDevice& d) { d.Press(key::kF1); });
  EXPECT_EQ(first_shown(top).rfind(shown_as(lines[0]), 0), 0u);
  EXPECT_NE(caption(top).find("Up, Down, PgUp, PgDn scroll; other keys close"), std::string::npos);
  EXPECT_NE(caption(top).find("lines 1-21 of " + std::to_string(count)), std::string::npos);

  struct Scroll {
    std::vector<uint8_t> keys;
    int first_line;  // counted from 0
  } scrolls[] = {
      {{key::kDown}, 1},
      {{key::kDown, key::kDown, key::kUp}, 1},
      {{key::kUp}, 0},  // already at the top
      {{key::kPageDown}, 20},
      {{key::kEnd}, count - 21},
      {{key::kEnd, key::kDown}, count - 21},  // already at the bottom
      {{key::kEnd, key::kPageUp}, count - 41},
      {{key::kEnd, key::kHome}, 0},
  };
  for (const Scroll& scroll : scrolls) {
    const Session s([&](ScriptedDevice& d) {
      d.Press(key::kF1);
      for (uint8_t k : scroll.keys) d.Press(k);
    });
    SCOPED_TRACE(scroll.first_line);
    EXPECT_EQ(first_shown(s).rfind(shown_as(lines[scroll.first_line]), 0), 0u) << first_shown(s);
    EXPECT_NE(caption(s).find("lines " + std::to_string(scroll.first_line + 1) + "-" +
                              std::to_string(scroll.first_line + 21) + " of "),
              std::string::npos);
  }
  // Scrolled or not, any other key closes it.
  const Session none([](ScriptedDevice&) {});
  const Session closed([](ScriptedDevice& d) { d.Press(key::kF1).Press(key::kEnd).Type("q"); });
  EXPECT_EQ(closed.State(), none.State());
  EXPECT_FALSE(closed.end);
  // On a page that fits, the cursor keys close the panel like any key.
  const Session fossils([](ScriptedDevice& d) { d.Type("f"); });
  const Session fossils_closed([](ScriptedDevice& d) { d.Type("f").Press(key::kF1).Press(key::kDown); });
  EXPECT_EQ(fossils_closed.State(), fossils.State());
}

TEST(HelpTexts, FitThePanelWithoutCuttingALine) {
  for (const HelpPage& page : HelpPages()) {
    SCOPED_TRACE(std::string(page.heading));
    for (const HelpParagraph& p : page.paragraphs) {
      for (std::string_view text : {p.label, p.text}) {
        for (char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << text;
        EXPECT_EQ(text.find("  "), std::string_view::npos) << text;
        EXPECT_FALSE(!text.empty() && (text.front() == ' ' || text.back() == ' ')) << text;
      }
      EXPECT_FALSE(p.text.empty());
      // Wrapped at the narrower, indented width, every word stays whole.
      const int width = help_panel::kTextWidth - help_panel::kParagraphIndent;
      std::string joined;
      for (const std::string& line : WrapWords(p.text, width)) {
        EXPECT_LE(static_cast<int>(line.size()), width) << line;
        joined += (joined.empty() ? "" : " ") + line;
      }
      EXPECT_EQ(joined, p.text);
    }
    for (const HelpLine& line : HelpPanelLines(page)) {
      EXPECT_LE(static_cast<int>(line.text.size()), help_panel::kTextWidth) << line.text;
    }
  }
}

TEST(HelpTexts, WrapBreaksOnlyAtBlanks) {
  struct Case {
    std::string_view text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 10, {}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 13, {"one two three"}},
      {"one two three", 12, {"one two", "three"}},
      {"abcdefghij xy", 4, {"abcd", "efgh", "ij", "xy"}},  // only a word too long is cut
  };
  for (const Case& c : cases) EXPECT_EQ(WrapWords(c.text, c.width), c.lines) << c.text;
}

TEST(HelpTexts, TheManualPageCarriesTheSameTexts) {
  std::ifstream in(MANUAL_PAGE, std::ios::binary);
  ASSERT_TRUE(in) << MANUAL_PAGE;
  std::stringstream page;
  page << in.rdbuf();
  EXPECT_EQ(WithHelpManualSection(page.str()), page.str())
      << "the help texts changed: run build/bin/manual_settings man/bbsconfig.1";
  // Every paragraph is there, escaped as roff needs.
  const std::string section = HelpManualSection();
  EXPECT_NE(section.find(".B \"(L)ocked-Baud\"\n"), std::string::npos);
  EXPECT_NE(section.find("(the + key does not) and \\- lowers it"), std::string::npos);
  EXPECT_NE(section.find("the 52-line text file"), std::string::npos);
}

}  // namespace
