// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A door's connection to its caller, for both programs: the drop file's
// facts, the byte link (standard input and output, or the inherited telnet
// socket), the terminal session over it, doorway mode on at the start and
// off at every ending, the screen size learned, and the caller's time and
// idle limit. What goes out is the caller's code page 437 and the ANSI-BBS
// control sequences alone; drawing it is the program's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_link.h"
#include "drop_file.h"
#include "key_decoder.h"
#include "monotonic_clock.h"
#include "terminal_session.h"

struct DoorSettings {
  // --door=DROPFILE; nothing for --door alone (standard input and output,
  // ANSI, 80 x 25).
  std::optional<std::string> drop_file;
  // How long the caller may leave the keys alone.
  int idle_minutes = 5;
  // A minute's length for the time and idle limits. The environment's
  // EMBERFALL_DOOR_MINUTE_MS shortens it for the programs' end-to-end
  // tests, which would otherwise wait real minutes.
  int64_t minute_ms = DoorMinuteMs();
  static int64_t DoorMinuteMs();
};

// The control sequences of ANSI-BBS that door output keeps to.
namespace ansi_bbs {
inline constexpr char kDoorwayOn[] = "\x1b[=255h";
inline constexpr char kDoorwayOff[] = "\x1b[=255l";
inline constexpr char kResetColours[] = "\x1b[0m";
inline constexpr char kShowCursor[] = "\x1b[?25h";
inline constexpr char kHideCursor[] = "\x1b[?25l";
inline constexpr char kClearScreen[] = "\x1b[2J\x1b[H";
inline constexpr char kClearToLineEnd[] = "\x1b[K";
std::string MoveTo(int row, int column);
// A PC colour (0 to 15) as the foreground: bright ones through bold.
std::string Foreground(uint8_t pc_colour);
}  // namespace ansi_bbs

class DoorConnection {
 public:
  // Reads the drop file and takes over the connection it names. A drop
  // file that cannot be used, or a connection that cannot be, ends the
  // program: ProgramEnd with door_exit::kDropFileFault and one line in
  // its explanation.
  explicit DoorConnection(const DoorSettings& settings);
  // Over a link and a clock of the caller's own, with the facts a drop
  // file gave: the connection's rules without a process to run them in.
  DoorConnection(const DoorSettings& settings, const DropFacts& facts, ByteLink& link, const Clock& clock);
  ~DoorConnection();
  DoorConnection(const DoorConnection&) = delete;
  DoorConnection& operator=(const DoorConnection&) = delete;

  const DropFacts& facts() const;
  // The time every part of the door goes by.
  int64_t NowMs() const;
  // Keys, the output queue (Queue, WriteQueued, Drain, Poll) and queries
  // go through the session. A lost connection anywhere in it ends the
  // program with door_exit::kConnectionLost.
  TerminalSession& session();

  // Doorway mode on, and, when the drop file gives no rows, the cursor sent
  // to the far corner and its position asked, whose answer tells the size.
  // The answer is not waited for.
  void Start();
  // The caller's screen: the drop file's rows, else the answer to the size
  // question once it came, else 80 x 25. Columns are 80 unless answered.
  int rows() const;
  int columns() const;
  // True once, after an answer changed the size: what is shown is drawn
  // again.
  bool TakeSizeChanged();

  // Reads what came (at most max_bytes, at at_ms) through the session and
  // appends the keys. The size answer is taken here; other cursor position
  // answers wait for TakeCursorPositions. A key restarts the idle time.
  size_t ReadInput(size_t max_bytes, int64_t at_ms, std::vector<KeyEvent>& keys);
  // The cursor position answers (row, column) that came since the last
  // call, beyond the size answer.
  std::vector<std::pair<int, int>> TakeCursorPositions();

  // When the caller's time or the idle time next runs out, or the wait
  // for the size answer.
  int64_t DeadlineMs() const;
  // Ends the program when the time or the idle time has run out by now_ms:
  // ProgramEnd with door_exit::kTimeUp or kIdle and a one-line notice as
  // its last words. A size answer not come within a few seconds is given
  // up here. Drain checks it too while the link takes nothing.
  void CheckTime(int64_t now_ms);

  // The ending, on every way out, given the exit code: colours reset, the
  // last words (code page 437; when there are any, on a cleared screen),
  // cursor shown, doorway mode off, the connection given back, all within
  // a short wait (a caller that reads nothing loses them). Safe to repeat;
  // after a lost connection it writes nothing.
  void Finish(int exit_code, std::string_view last_words);

 private:
  void Take(const DoorSettings& settings, ByteLink* link);
  struct State;
  std::unique_ptr<State> state_;
};
