#pragma once
// The console on a real terminal: the text screen model drawn through
// ncursesw on the alternate screen, keys read raw from the terminal and
// decoded here, and every way the program can end giving the terminal back
// exactly as it was.

#include <memory>
#include <string>

#include "console.h"

class TerminalDevice : public ConsoleDevice {
 public:
  // Takes over the terminal; a terminal that cannot be used ends the
  // program with a run-time error (thrown as ProgramEnd).
  TerminalDevice();
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  void Show(const TextScreen& screen) override;
  void Wait(int timeout_ms, std::vector<KeyEvent>& out) override;
  int64_t NowMs() override;

  // Leaves the alternate screen and restores the terminal's modes; safe to
  // call more than once. The program's last words are printed after it.
  void Leave();

 private:
  // Shows the cursor where the user types, if that is on the terminal;
  // true when it is shown.
  bool ShowCursor(const TextScreen& screen, int rows, int columns);
  void ShowSizeHint();
  // Whether the terminal shows this cell as the screen has it now.
  bool IsShown(const TextScreen& screen, int column, int row) const;
  // Hands one cell to curses, unless the terminal shows it already.
  void PutCell(const TextScreen& screen, int column, int row);
  void Redraw();

  // Acts on the signals noted since the last look: an ending signal is
  // thrown, Ctrl-C queued as a break, a stop, resize or return handled.
  void TakeSignals(std::vector<KeyEvent>& out);
  void Suspend();
  // How long the next poll may sleep: to the caller's deadline, or the
  // decoder's when an Esc waits for the rest of its sequence.
  int NextWaitMs(int timeout_ms, int64_t deadline, int64_t now) const;
  // Sleeps until input, a signal or wait_ms; true when input waits.
  bool PollInput(int wait_ms);
  // Reads what the terminal sent and decodes it into keys.
  void ReadKeys(std::vector<KeyEvent>& out);

  struct State;
  std::unique_ptr<State> state_;
};
