// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What a program owes the terminal it runs in, for both programs: raw
// modes, its own screen entered and left, the signals (an end, Ctrl-C,
// Ctrl-Z and continue, a resize, a hang-up) and every abnormal end giving
// the terminal back, the output queue, and the terminal's queries with
// their answers told apart from keys. What is drawn is the caller's:
// bbsconfig's text device paints with terminfo's strings, promo's display
// sends pictures.

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_link.h"
#include "key_decoder.h"
#include "terminal_size.h"

class TerminalSession {
 public:
  struct Options {
    int input_fd = STDIN_FILENO;
    int output_fd = STDOUT_FILENO;
    // Writes go through a description of the terminal of the session's
    // own, non-blocking, so that a slow link holds nothing up and the
    // shell's description stays as it was.
    bool own_output = false;
    // Ctrl-C stays the terminal's signal, so that it acts at once even
    // while a paste waits unread behind it; otherwise it is a key.
    bool interrupt_as_signal = false;
    // Output goes out exactly as written: a line feed only moves down.
    bool raw_output = false;
    // Reads and writes go through this link (a door's telnet socket)
    // rather than the descriptors above; it must outlive the session.
    ByteLink* link = nullptr;
    // Whether input and output must be a terminal. A door's may be a pipe
    // or a socket, and then no terminal modes are taken.
    bool needs_terminal = true;
    // Ctrl-Z stops the program, as in a shell; a door's caller has no
    // shell to stop to, and the key is dropped.
    bool job_control = true;
    // The exit code of a lost terminal or connection (EOF, EIO, EPIPE,
    // ECONNRESET, a hang-up): 128 + SIGHUP, as if the hang-up's signal had
    // ended the program.
    int lost_exit_code = 129;
    // At leaving, once the terminal has answered anything, one more status
    // query, and all up to its answer is taken, so that no late answer is
    // typed into the shell. A door's BBS reads its own input afterwards
    // and is not asked.
    bool query_at_leave = true;
    // Called with the time whenever Drain has waited for a link that took
    // nothing: it may end the program (ProgramEnd), as a door's time
    // limits do whatever the caller's end is doing.
    std::function<void(int64_t now_ms)> while_blocked = nullptr;
  };

  // The queries a terminal answers on its input.
  enum class Query : uint8_t { kDeviceAttributes, kStatus, kKittyGraphics, kCursorPosition };

  // What TakeSignals found besides keys.
  struct Happenings {
    bool resized = false;
    // The program was stopped (Ctrl-Z, or a stop from outside) and runs
    // again: the terminal may have been used meanwhile.
    bool returned = false;
  };

  explicit TerminalSession(Options options);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // True when both input and output are a terminal.
  static bool Available(int input_fd = STDIN_FILENO, int output_fd = STDOUT_FILENO);

  // Takes the terminal's modes and every ending signal, and handles any
  // exception nothing catches; false when there is no terminal.
  bool Open();
  bool utf8() const;
  KeyDecoder& decoder();

  // What entering and leaving the program's screen write. The leaving
  // bytes are kept where a signal handler can reach them.
  void SetScreenBytes(std::string enter, std::string leave);
  // Raw modes, and the entering bytes queued.
  void Enter();
  // Cuts off what is still queued, writes the leaving bytes within a short
  // wait, waits briefly for answers still owed and throws away what came
  // with them, and puts the terminal's modes back. Safe to repeat.
  void Leave();
  // Leave, and the signals, the exception handler and the files given
  // back.
  void Close();
  bool Entered() const;

  // Acts on the signals noted since the last look: an ending signal is
  // thrown as ProgramEnd (128 + its number), Ctrl-C appended as a break,
  // a stop asked for is made (leaving and entering around it).
  Happenings TakeSignals(std::vector<KeyEvent>& keys);

  // The output queue.
  void Queue(std::string_view bytes);
  // Writes what the terminal takes now; true once nothing is queued. A
  // terminal gone ends the program as a hang-up.
  bool WriteQueued();
  // Writes everything, waiting for the terminal: an ending signal or a
  // Ctrl-C that cuts the wait ends the program.
  void Drain();
  bool OutputQueued() const;
  // Bytes written that the terminal has not yet sent on (a serial line).
  int BytesInLine() const;

  // Sleeps until input (when watched), a signal, room for queued output
  // or wait_ms (-1: no end); true when input waits.
  bool Poll(int wait_ms, bool watch_input);
  // Reads at most max_bytes that came at at_ms: answers are taken out, the
  // rest decoded into keys. The count read; a terminal gone is a hang-up.
  size_t ReadInput(size_t max_bytes, int64_t at_ms, std::vector<KeyEvent>& keys);
  void TickInput(int64_t now_ms, std::vector<KeyEvent>& keys);
  std::optional<int64_t> InputDeadline() const;

  // Queues a query; its answer is owed until it comes.
  void Ask(Query query);
  // Owes the cursor position answers no more (a terminal that has not
  // answered for long never will): an Esc no longer waits as for an
  // answer, and a late answer reads as the key it looks like.
  void ForgetCursorAnswers();
  int AnswersOwed() const;
  // Whether the terminal has ever answered a query.
  bool Answers() const;
  int TakeStatusReports();
  // The cursor positions (row, column) answered since the last call.
  std::vector<std::pair<int, int>> TakeCursorPositions();
  std::optional<std::string> TakeDeviceAttributes();
  // The kitty graphics answer: true for OK, false for an error; once.
  std::optional<bool> TakeKittyGraphicsAnswer();

  TerminalSize Size() const;

 private:
  void InstallHandlers();
  void RestoreHandlers();
  void LeaveScreen();
  void Suspend();
  void WriteWithin(const std::string& bytes, int wait_ms);
  void SettleOwedAnswers();
  // The link reads and writes go through.
  ByteLink& link();
  [[noreturn]] void Lost() const;
  // The exit code of the ending signal noted.
  int EndingCode() const;

  struct State;
  std::unique_ptr<State> state_;
};

// "tmux" or "GNU screen" when the program runs inside one (by the
// environment they set), else nullptr. Both show only what they
// understand themselves.
const char* TerminalMultiplexer();
inline bool InsideGnuScreen() {
  const char* multiplexer = TerminalMultiplexer();
  return multiplexer != nullptr && std::string_view(multiplexer) == "GNU screen";
}

// Writes to standard output, a terminal, within a short wait: a terminal
// that does not read loses the bytes rather than keep the program from
// ending.
void WriteToTerminalWithin(std::string_view bytes);
