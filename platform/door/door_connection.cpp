// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "door_connection.h"

#include <errno.h>
#include <signal.h>

#include <algorithm>

#include "door_exit_codes.h"
#include "dos_errors.h"
#include "monotonic_clock.h"
#include "pc_colours.h"
#include "program_end.h"
#include "telnet_link.h"

namespace ansi_bbs {

std::string MoveTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string Foreground(uint8_t pc_colour) {
  const uint8_t ansi = AnsiColourOf(pc_colour);
  return std::string(pc_colour >= 8 ? "\x1b[1m" : "") + "\x1b[3" + std::to_string(ansi & 7) + "m";
}

}  // namespace ansi_bbs

namespace {

constexpr int kDefaultRows = 25, kDefaultColumns = 80;
// The size question sends the cursor this far: the terminal stops it at
// its last row and column, and says where that is.
constexpr int kFarCorner = 255;
// The smallest screens BBS terminals have (a C64's 40 columns, a VT52's
// 24 rows less a status line).
constexpr int kFewestRows = 16, kFewestColumns = 40;
constexpr int64_t kMinute_ms = 60 * 1000;
// A terminal that has not answered the size question by then never will.
constexpr int64_t kSizeAnswerWait_ms = 5000;

[[noreturn]] void DropFileFault(const std::string& why) {
  throw ProgramEnd{door_exit::kDropFileFault, "", std::string(program_invocation_short_name) + ": " + why + "\n"};
}

}  // namespace

struct DoorConnection::State {
  DropFacts facts;
  std::unique_ptr<TelnetLink> telnet;
  std::unique_ptr<TerminalSession> session;
  int rows = kDefaultRows;
  int columns = kDefaultColumns;
  bool size_asked = false;
  int64_t size_asked_ms = 0;
  bool size_changed = false;
  std::vector<std::pair<int, int>> cursor_positions;
  int64_t idle_ms = 0;
  int64_t last_key_ms = 0;
  std::optional<int64_t> time_up_ms;
  bool finished = false;
};

DoorConnection::DoorConnection(const DoorSettings& settings) : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (settings.drop_file) {
    DropFileRead read = ReadDropFile(*settings.drop_file);
    if (!read.facts) DropFileFault(read.error);
    s.facts = *read.facts;
  } else {
    s.facts = StandardIoFacts();
  }
  // A caller gone shows as EPIPE on the next write, not as a signal that
  // would end the program before anything is given back.
  signal(SIGPIPE, SIG_IGN);
  TerminalSession::Options options;
  options.raw_output = true;
  options.needs_terminal = false;
  options.job_control = false;
  options.query_at_leave = false;
  options.lost_exit_code = door_exit::kConnectionLost;
  if (s.facts.connection == DropFacts::Connection::kTelnetSocket) {
    s.telnet = std::make_unique<TelnetLink>(s.facts.socket_fd);
    options.link = s.telnet.get();
  }
  s.session = std::make_unique<TerminalSession>(options);
  if (!s.session->Open()) RunTimeError(dos_error::kTooManyOpenFiles, "door start");
  // A plain ASCII terminal would show control sequences as text, so it
  // is sent neither the doorway switch nor the closing resets.
  if (s.facts.ansi) {
    s.session->SetScreenBytes(ansi_bbs::kDoorwayOn,
                              std::string(ansi_bbs::kResetColours) + ansi_bbs::kShowCursor + ansi_bbs::kDoorwayOff);
  }
  KeyDecoder& decoder = s.session->decoder();
  decoder.SetCp437Input(true);
  decoder.SetDoorway(true);
  // A page length too short for a screen (0 in many DOOR.SYS files) says
  // nothing of it: the terminal is asked.
  if (s.facts.rows < kFewestRows) s.facts.rows = 0;
  if (s.facts.rows > 0) s.rows = s.facts.rows;
  const int64_t now = MonotonicMs();
  s.idle_ms = std::max(1, settings.idle_minutes) * kMinute_ms;
  s.last_key_ms = now;
  if (s.facts.minutes_left) s.time_up_ms = now + *s.facts.minutes_left * kMinute_ms;
}

DoorConnection::~DoorConnection() { state_->session->Close(); }

const DropFacts& DoorConnection::facts() const { return state_->facts; }
TerminalSession& DoorConnection::session() { return *state_->session; }
int DoorConnection::rows() const { return state_->rows; }
int DoorConnection::columns() const { return state_->columns; }

bool DoorConnection::TakeSizeChanged() {
  const bool changed = state_->size_changed;
  state_->size_changed = false;
  return changed;
}

void DoorConnection::Start() {
  State& s = *state_;
  if (s.telnet) s.telnet->Greet();
  s.session->Enter();
  if (s.facts.rows == 0 && s.facts.ansi) {
    s.session->Queue(ansi_bbs::MoveTo(kFarCorner, kFarCorner));
    s.session->Ask(TerminalSession::Query::kCursorPosition);
    s.size_asked = true;
    s.size_asked_ms = MonotonicMs();
  }
  s.session->Drain();
}

size_t DoorConnection::ReadInput(size_t max_bytes, int64_t at_ms, std::vector<KeyEvent>& keys) {
  State& s = *state_;
  const size_t first_new = keys.size();
  const size_t count = s.session->ReadInput(max_bytes, at_ms, keys);
  for (const auto& [row, column] : s.session->TakeCursorPositions()) {
    if (!s.size_asked) {
      s.cursor_positions.emplace_back(row, column);
      continue;
    }
    s.size_asked = false;
    // A terminal that did not move the cursor to its corner answers where
    // it stood: too small a size to be one, and the default holds.
    if (row < kFewestRows || column < kFewestColumns) continue;
    const int rows = std::min(row, kFarCorner), columns = std::min(column, kFarCorner);
    s.size_changed = rows != s.rows || columns != s.columns;
    s.rows = rows;
    s.columns = columns;
  }
  // A telnet caller's client may tell its window size itself.
  if (s.telnet && s.facts.rows == 0) {
    if (auto size = s.telnet->window_size(); size && size->rows >= kFewestRows && size->columns >= kFewestColumns) {
      const int rows = std::min(size->rows, kFarCorner), columns = std::min(size->columns, kFarCorner);
      if (rows != s.rows || columns != s.columns) s.size_changed = true;
      s.rows = rows;
      s.columns = columns;
    }
  }
  if (keys.size() > first_new) s.last_key_ms = at_ms;
  return count;
}

std::vector<std::pair<int, int>> DoorConnection::TakeCursorPositions() {
  std::vector<std::pair<int, int>> positions;
  positions.swap(state_->cursor_positions);
  return positions;
}

int64_t DoorConnection::DeadlineMs() const {
  const State& s = *state_;
  int64_t deadline = s.last_key_ms + s.idle_ms;
  if (s.time_up_ms) deadline = std::min(deadline, *s.time_up_ms);
  if (s.size_asked) deadline = std::min(deadline, s.size_asked_ms + kSizeAnswerWait_ms);
  return deadline;
}

void DoorConnection::CheckTime(int64_t now_ms) {
  State& s = *state_;
  if (s.size_asked && now_ms >= s.size_asked_ms + kSizeAnswerWait_ms) {
    s.size_asked = false;
    s.session->ForgetCursorAnswers();
  }
  if (s.time_up_ms && now_ms >= *s.time_up_ms) {
    throw ProgramEnd{door_exit::kTimeUp, "Your time on the BBS is used up: the door closes.\r\n"};
  }
  if (now_ms >= s.last_key_ms + s.idle_ms) {
    const int64_t minutes = s.idle_ms / kMinute_ms;
    throw ProgramEnd{door_exit::kIdle, "No key for " + std::to_string(minutes) +
                                           (minutes == 1 ? " minute" : " minutes") + ": the door closes.\r\n"};
  }
}

void DoorConnection::Finish(int exit_code, std::string_view last_words) {
  State& s = *state_;
  if (s.finished) return;
  s.finished = true;
  if (exit_code != door_exit::kConnectionLost) {
    std::string words;
    if (s.facts.ansi) {
      words = ansi_bbs::kResetColours;
      if (!last_words.empty()) words += ansi_bbs::kClearScreen;
    } else if (!last_words.empty()) {
      words = "\r\n";
    }
    // Output goes out as written: a line end is CR LF.
    for (size_t i = 0; i < last_words.size(); ++i) {
      if (last_words[i] == '\n' && (i == 0 || last_words[i - 1] != '\r')) words += '\r';
      words += last_words[i];
    }
    try {
      s.session->Queue(words);
      s.session->Drain();
    } catch (const ProgramEnd&) {
      // The caller went as the door ended: nothing more to say.
    }
  }
  s.session->Close();
}
