// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "help_texts.h"

#include <array>

namespace {

// Many sysops setting the game up today have never met these settings:
// each paragraph says what the setting is, when to pick it and what the
// game does with it.

constexpr HelpParagraph kMainScreen[] = {
    {"",
     "Each letter in parentheses opens a screen or does its job at once; letters work in either "
     "case. Changes are kept in memory, and only (E)xit and save writes them to EFLBBS.CFG in this "
     "folder, the file the game reads when a caller starts it. F1 on every screen explains that "
     "screen."},
    {"(S)ysOp Name",
     "Your first and last name as the operator of the board (the sysop). The game names the sysop "
     "with it. S opens a screen with one row for each name."},
    {"(B)BS Name", "The name of your board, as the game shows it to callers."},
    {"(D)rop File",
     "Which door information file (drop file) your BBS writes before it starts the game. That file "
     "tells the game who is calling, how much time the caller has left, the connection's speed and "
     "port, and whether the caller's terminal shows ANSI colour. Pick the type your BBS software "
     "writes; D lists the eleven the game reads, and F1 there says which file each one is."},
    {"(F)ossils",
     "How the game drives the serial line: through a Digi board's driver, or through a FOSSIL "
     "driver, with or without setting its speed. With nothing chosen the game drives the COM port "
     "itself."},
    {"Force (C)omport",
     "A COM port the game must use whatever the drop file says. Nothing is shown after it while "
     "no port is forced; the game then takes the port from the drop file, which is right for "
     "nearly every BBS."},
    {"(L)ocked-Baud",
     "The fixed speed between the computer and the modem, for a modem whose port speed is locked. "
     "Shows not locked when the game is to use the caller's speed from the drop file."},
    {"Create (R)ip Bulletins",
     "RIP (Remote Imaging Protocol) was the graphics of RIPterm and other terminals of the early "
     "1990s. With the mark set the game also creates its bulletins for callers with a RIP "
     "terminal. R sets or clears the mark at once; in EFLBBS.CFG the setting is the line PAUSECODE "
     "@PAUSE@."},
    {"(Q)uit without saving",
     "Leaves without writing anything: EFLBBS.CFG stays as it was, and the changes made since the "
     "start are dropped."},
    {"(E)xit and save",
     "Writes EFLBBS.CFG anew from the settings shown, even when nothing was changed, and leaves. "
     "Any PORT lines you wrote into the file yourself are kept. When another program changed the "
     "file since it was loaded, a line says so first: O overwrites their change, any other key "
     "returns here with nothing written."},
};

// The letters in the labels are plain text, while SelectDropFileType derives its letters from the
// order of DropFileTypes. A type added or moved there needs the same change here, and in the
// "eleven" of the main screen's page. With twelve paragraphs, eleven labels and eleven blank lines
// between them the page has at least 34 lines, more than the 21 the box holds, so it scrolls.
constexpr HelpParagraph kDropFile[] = {
    {"",
     "Before it starts a door game, a BBS writes a small file, the drop file, that tells the door "
     "about the caller and the line. Pick the type your BBS writes: a letter or cursor up and down "
     "move the mark, and the choice counts at once. Esc returns to the main screen. When your BBS "
     "can write several of these files, DOOR.SYS carries the most."},
    {"(A) DOORSYS",
     "DOOR.SYS, the 52-line text file that began with GAP and that Wildcat! 4 and most later BBS "
     "programs write. Pick it whenever your BBS offers it."},
    {"(B) RBBS",
     "DORINFOx.DEF as RBBS-PC 16.1 and later write it, where x is the node number (DORINFO1.DEF on "
     "node 1). ANSI=1: a caller with ANSI colour is marked with a 1 in that file."},
    {"(C) QUICK",
     "DORINFOx.DEF as QuickBBS and Force write it, where x is the node number. It is the file RBBS "
     "writes, but ANSI=2: a caller with ANSI colour is marked with a 2."},
    {"(D) DORINFO1",
     "DORINFO1.DEF under that name on every node, as Remote Access and several other BBS programs "
     "write it. Pick it when your BBS writes DORINFO1.DEF and is neither RBBS nor QuickBBS."},
    {"(E) PCB14", "PCBOARD.SYS as PCBoard 14 writes it."},
    {"(F) PCB15",
     "PCBOARD.SYS as PCBoard 15 writes it. Version 15 lays the file out differently from version "
     "14, so pick the one your PCBoard is."},
    {"(G) PHOENIX", "The drop file of Phoenix BBS. Pick it only on a Phoenix board."},
    {"(H) SPITFIRE", "SFDOORS.DAT, the drop file of Spitfire BBS."},
    {"(I) TRIBBS", "TRIBBS.SYS, the drop file of TriBBS."},
    {"(J) WWIV", "CHAIN.TXT, the drop file of WWIV."},
    {"(K) 2AM", "JUMPER.DAT, the drop file of 2AM BBS."},
};

// These labels are the longest in the table. The one for option 2 has 71 characters and still fits
// the panel's 76; a longer one would be wrapped by HelpPanelLines onto a second line in the label
// colour. The rule that options 2 and 3 exclude each other is only described here, so this text
// has to change along with the screen's behaviour.
constexpr HelpParagraph kFossils[] = {
    {"",
     "A DOS program reaches the modem either through the serial port's own chip or through a "
     "driver loaded before it. Leave all three off for a plain COM port. Options 2 and 3 exclude "
     "each other: turning one on turns the other off. Option 1 goes with either. The digit sets or "
     "clears its mark at once; Esc returns to the main screen."},
    {"(1) Digital driver support",
     "For a multiport serial board from Digi International (a DigiBoard), as BBSes with many lines "
     "used. The game then reaches the caller through the Digi board's driver. Leave it off for an "
     "ordinary COM port."},
    {"(2) Use Fossil driver and have EFL initialise fossil to the locked baud",
     "The game (EFL) talks to the line through the FOSSIL driver loaded before the BBS, such as "
     "X00 or BNU, and sets the driver to the locked baud rate when it starts. Pick it when the BBS "
     "uses a FOSSIL too and you have set (L)ocked-Baud on the main screen."},
    {"(3) Use Fossil driver but don't have EFL reinitialise your fossil",
     "The game uses the FOSSIL driver but leaves its speed and settings as the BBS left them. This "
     "is the safe choice when the BBS has already set up the port, and for telnet or emulated "
     "lines, whose speed means nothing."},
};

// Neighbouring string literals are joined with nothing between them, so each piece that goes on in
// the next must end in a blank; without it "at " and "nothing" would become one word for
// WrapWords. The comma after a label matters as much: if it were dropped, label and text would
// join into one long label and the text would be empty.
constexpr HelpParagraph kLockedBaud[] = {
    {"",
     "Fast modems were usually run with the speed between computer and modem locked at one rate, "
     "higher than any connection, so that data compression had room; the BBS then reports the "
     "locked rate rather than the caller's speed. Pick the rate your BBS and modem are set to: a "
     "letter or cursor up and down choose it at once, and Esc returns to the main screen."},
    {"(A) [not locked]",
     "The port speed follows each caller's connect speed, as the drop file gives it. Pick this "
     "when the port is not locked or you are not sure; EFLBBS.CFG then has no LOCKBAUD line."},
    {"(B) [300]", "300 bps, the speed of the first modems (Bell 103); only for a line that runs at "
                  "nothing else."},
    {"(C) [600]", "600 bps, a rare speed, hardly ever a locked rate."},
    {"(D) [1200]", "1200 bps, the speed of Bell 212A and V.22 modems, which were seldom locked."},
    {"(E) [2400]",
     "2400 bps, the speed of V.22bis modems, the most common of the late 1980s, which were seldom "
     "locked."},
    {"(F) [4800]", "4800 bps, a rare modem speed."},
    {"(G) [9600]", "For V.32 modems run at 9600 bps without compression, or for older fast modems "
                   "locked at 9600."},
    {"(H) [19200]",
     "A usual lock for 9600 bps modems with compression and for 14400 bps (V.32bis) modems."},
    {"(I) [38400]",
     "The usual lock for 14400 and 28800 bps modems (V.32bis, V.34) with compression. It needs a "
     "port with a 16550A chip."},
    {"(J) [57600]",
     "For 28800 and 33600 bps (V.34) modems with compression, on a port with a 16550A chip and a "
     "fast computer."},
};

// The lone hyphen for the - key follows a blank, so the manual page sets it as a minus, while the
// panel shows the character as written. The page is short enough for the box, so here the cursor
// keys close the panel instead of scrolling it.
constexpr HelpParagraph kComPort[] = {
    {"",
     "Most drop files name the COM port the caller is on, and the game uses that one. Force a port "
     "only when your BBS's drop file leaves it out or names the wrong one. Esc returns to the main "
     "screen."},
    {"(F)orce Game to use Comport",
     "The number after it is the port the game will use, and the mark shows that one is forced. "
     "The = key raises the number (the + key does not) and - lowers it; F sets it back to 0, "
     "which forces no port and leaves COMPORT out of EFLBBS.CFG. COM1 to COM4 are the usual "
     "ports; the comment lines in EFLBBS.CFG explain how to give the game a port's address "
     "and IRQ when they are not the standard ones."},
};

// The limits of 126 and 50 characters are written out as words here and again in kBbsName, so a
// change to either limit has to reach both texts. The two name rows are explained separately
// because Enter on an empty line differs: it keeps the first name but empties the last.
constexpr HelpParagraph kSysopName[] = {
    {"",
     "Your name as the operator of the board (the sysop). A letter opens a line over its row: "
     "type the new name and press Enter. Backspace removes a character and Esc clears what you "
     "typed. A name takes up to 126 characters, but the first 50 are all that is read back from "
     "EFLBBS.CFG. Esc at this screen's own prompt returns to the main screen."},
    {"(F)irst Name", "Your first name. Enter on an empty line keeps the old name."},
    {"(L)ast Name",
     "Your last name. Enter on an empty line empties it, for a sysop who goes by one name."},
};

// RoffLines takes a full stop followed by a blank as the end of a sentence and starts a new source
// line there. A name such as EFLBBS.CFG is not split, having no blank after its dot, but an
// abbreviation with a dot in the middle of a sentence would be.
constexpr HelpParagraph kBbsName[] = {
    {"",
     "B opens a line over the row: type the new name and press Enter. Backspace removes a "
     "character and Esc clears what you typed. Esc at this screen's own prompt returns to the main "
     "screen."},
    {"(B)BS Name",
     "The name of your board as the game shows it to callers. Up to 126 characters are taken, but "
     "the first 50 are all that is read back from EFLBBS.CFG. Enter on an empty line keeps the old "
     "name."},
};

// Only the order in this array counts, not the order in which the paragraph arrays stand above.
// Each page holds a span over its array, not a copy, so those arrays must live as long as the
// program, as they do at namespace scope. The heading is used twice: after "Help: " in the panel's
// top border and as the subsection title in the manual page. A new screen needs its topic and its
// page at the same position in both lists.
constexpr std::array kPages = {
    HelpPage{HelpTopic::kMainScreen, "Main screen", kMainScreen},
    HelpPage{HelpTopic::kSysopName, "Sysop name", kSysopName},
    HelpPage{HelpTopic::kBbsName, "BBS name", kBbsName},
    HelpPage{HelpTopic::kDropFile, "Drop-file type", kDropFile},
    HelpPage{HelpTopic::kFossils, "Fossil support", kFossils},
    HelpPage{HelpTopic::kComPort, "Forced COM port", kComPort},
    HelpPage{HelpTopic::kLockedBaud, "Locked baud rate", kLockedBaud},
};

// A page stands at its topic's place, so that a topic finds its page by
// number.
constexpr bool PagesInTopicOrder() {
  for (size_t i = 0; i < kPages.size(); ++i) {
    // The enumerators count from 0, so kDropFile is 3 and its page must be the fourth entry. If
    // the sysop and BBS name pages were swapped, i = 1 would find topic 2 and the result would be
    // false.
    if (static_cast<size_t>(kPages[i].topic) != i) return false;
  }
  return true;
}
// Checked while compiling, so a page out of place stops the build instead of showing the wrong
// help. The check runs over the pages and not over the enumerators, so a topic added at the end of
// HelpTopic must get its page in the same change.
static_assert(PagesInTopicOrder());

}  // namespace

// The span points at the constant array itself and stays valid for the whole run.
// HelpManualSection walks it from front to back, so the array's order is also the order of the
// subsections in the manual page.
std::span<const HelpPage> HelpPages() { return kPages; }

// The topic's number is used as the index without a range check, which relies on the order
// asserted above and on the topic having a page: kFossils is 4 and gives the fifth entry, "Fossil
// support". The reference is to the array's own element, so a caller may keep it.
const HelpPage& HelpPageOf(HelpTopic topic) { return kPages[static_cast<size_t>(topic)]; }
