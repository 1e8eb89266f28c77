// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The graphics kernel's display on a terminal, for a server without a
// desktop reached over SSH: the visual page as a 4:3 picture in the
// terminal's best kind of image or in symbols, on the alternate screen,
// paced so that a slow link drops frames rather than queueing them, and
// the terminal's keys turned into PC keys. Every way the show ends gives
// the terminal back as it was.

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics_kernel.h"
#include "key_decoder.h"
#include "key_source.h"
#include "terminal_picture.h"
#include "terminal_session.h"

class TerminalDisplay : public GraphicsDisplay, public KeySource {
 public:
  // How long the terminal has to answer the query for its attributes
  // before the show starts; an answer that comes later starts the pacing
  // then.
  static constexpr int kQueryTimeout_ms = 100;

  struct Options {
    // The kind of picture; without it, the best the terminal has.
    std::optional<PictureMode> mode;
    int input_fd = STDIN_FILENO;
    int output_fd = STDOUT_FILENO;
  };

  TerminalDisplay();
  explicit TerminalDisplay(Options options);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // True when both input and output are a terminal.
  static bool Available(int input_fd = STDIN_FILENO, int output_fd = STDOUT_FILENO);

  // Takes over the terminal; false when there is none.
  bool Open() override;
  // Keeps the page as the newest state and sends it when the terminal has
  // taken the frame before.
  void Present(const Page& page) override;
  // Takes input and sends what waits until at_us.
  void WaitUntil(int64_t at_us) override;
  // Gives the terminal back; safe to call more than once.
  void Close() override;
  std::string FailureReason() const override;

  // Keys that arrived, waiting up to timeout_ms (-1 without end) for one.
  // Ctrl-C arrives as a break; a hang-up, SIGTERM or a lost terminal end
  // the program (thrown as ProgramEnd).
  void TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) override;

 private:
  struct State;
  void Enter();
  // The terminal's own screen is entered anew (after a stop): everything
  // is drawn again.
  void Reentered();
  // The picture's kind, from the command line, the environment and the
  // terminal's answers.
  void ChoosePicture();
  void ReadSize();
  // What entering and leaving the terminal's screen write, for the mode
  // and the size.
  void SetScreenBytes();
  // Runs input, signals and output until deadline_ms (-1: no end, 0: one
  // look), or until a key is there when stop_at_key is set.
  void Pump(int64_t deadline_ms, bool stop_at_key);
  void HandleSignals();
  void ReadInput();
  // How long Pump may sleep from now_ms until deadline_ms, or sooner.
  int64_t NextWaitMs(int64_t deadline_ms, int64_t now_ms) const;
  // Writes what is queued and, once the last frame has left, the newest.
  void Service();
  // Whether the frame before is taken: answered for, and out of the line.
  bool FrameBeforeTaken();
  void RenderFrame(std::string& out);

  std::unique_ptr<State> state_;
};
