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
  void Suspend();
  // Hands one cell to curses, unless the terminal shows it already.
  void PutCell(const TextScreen& screen, int column, int row);
  void Redraw();

  struct State;
  std::unique_ptr<State> state_;
};
