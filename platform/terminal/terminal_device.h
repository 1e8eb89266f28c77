// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The console on a real terminal: the text screen model painted on the
// alternate screen with the control strings of the terminal's type, over
// the terminal session, which reads the keys and gives the terminal back
// on every way the program can end.

#include <memory>
#include <string>
#include <string_view>

#include "console.h"
#include "screen_painter.h"
#include "terminal_session.h"

// How many colours terminfo says the terminal type has: 0 for none, -1 when
// terminfo does not know the type.
int TerminfoColourCount(const char* term);
// Whether an erase fills with the background colour set (terminfo's bce);
// true for a type terminfo does not know, as most terminals do.
bool TerminfoErasesInColour(const char* term);

class TerminalDevice : public ConsoleDevice {
 public:
  // Takes over the terminal; a terminal that cannot be used ends the
  // program with a run-time error (thrown as ProgramEnd). With
  // report_mouse, a terminal whose type knows a mouse reports clicks and
  // the wheel until it is given back, and they arrive as mouse events.
  explicit TerminalDevice(bool report_mouse = false);
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  void Show(const TextScreen& screen) override;
  void Wait(int timeout_ms, size_t key_room, std::vector<KeyEvent>& out) override;
  int64_t NowMs() override;
  void Echo(std::string_view text, uint8_t colour, bool line_end) override;

  // Leaves the alternate screen and restores the terminal's modes; safe to
  // call more than once. A note on the terminal type, if one is owed, goes
  // to standard error here.
  void Leave();
  // The program's last words as standard output should carry them: a line
  // the screen showed last comes again in its colour when standard output
  // is a terminal that shows colours.
  std::string LastWordsForOutput(const std::string& last_words) const;

 private:
  void LoadTerminalType();
  // setupterm for the type, or a common one in its place with a note.
  void SetUpTerminalType(const char* term, const std::string& shown_term);
  TerminalControls LoadControls();
  // What entering and leaving the screen write: the alternate screen, the
  // mouse reports, the modes put back.
  void LoadScreenBytes();
  bool MouseReports() const;
  void EnterScreen();
  void ReadSize();
  void ShowSizeHint(int rows, int columns);
  void Redraw();

  // Acts on the signals noted since the last look (the session's): after
  // a stop, a return or a resize the screen is drawn anew.
  void TakeSignals(std::vector<KeyEvent>& out);
  // Sleeps until input (when watched), a signal or wait_ms; true when
  // input waits.
  bool PollInput(int wait_ms, bool watch_input);
  // Whether the terminal shows the screen's cell under the pointer: a
  // click on the size hint or beyond the screen is on nothing.
  bool ShowsCell(const MouseEvent& event) const;
  // Reads at most max_bytes of what the terminal sent and decodes it.
  void ReadKeys(size_t max_bytes, std::vector<KeyEvent>& out);

  struct State;
  std::unique_ptr<State> state_;
};
