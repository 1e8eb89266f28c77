// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "door_connection.h"

#include <errno.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>

#include "door_exit_codes.h"
#include "door_time_rules.h"
#include "dos_errors.h"
#include "pc_colours.h"
#include "program_end.h"
#include "standard_io_link.h"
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
// A terminal that has not answered the size question by then never will.
constexpr int64_t kSizeAnswerWait_ms = 5000;
// How long the last words and the closing bytes may wait for a caller that
// does not read.
constexpr int64_t kLastWordsWait_ms = 1000;

[[noreturn]] void DropFileFault(const std::string& why) {
  throw ProgramEnd{door_exit::kDropFileFault, "", std::string(program_invocation_short_name) + ": " + why + "\n"};
}

const MonotonicClock kMonotonicClock;

}  // namespace

struct DoorConnection::State {
  explicit State(const Clock& given) : clock(given) {}
  const Clock& clock;
  DropFacts facts;
  // The link the door made for itself, when it was not given one.
  std::unique_ptr<ByteLink> own_link;
  TelnetLink* telnet = nullptr;
  std::unique_ptr<TerminalSession> session;
  int rows = kDefaultRows;
  int columns = kDefaultColumns;
  bool size_asked = false;
  int64_t size_asked_ms = 0;
  bool size_changed = false;
  std::vector<std::pair<int, int>> cursor_positions;
  std::optional<DoorTimeRules> limits;
  // Set once Finish began: from then on a link that takes nothing is
  // waited for only until then.
  std::optional<int64_t> finish_by_ms;
};

int64_t DoorSettings::DoorMinuteMs() {
  const char* given = std::getenv("EMBERFALL_DOOR_MINUTE_MS");
  if (given == nullptr) return kDoorMinute_ms;
  char* end = nullptr;
  const long long minute_ms = std::strtoll(given, &end, 10);
  return end != given && *end == '\0' && minute_ms >= 1 && minute_ms <= kDoorMinute_ms ? minute_ms : kDoorMinute_ms;
}

DoorConnection::DoorConnection(const DoorSettings& settings) : state_(std::make_unique<State>(kMonotonicClock)) {
  State& s = *state_;
  if (settings.drop_file) {
    DropFileRead read = ReadDropFile(*settings.drop_file);
    if (!read.facts) DropFileFault(read.error);
    s.facts = *read.facts;
  } else {
    s.facts = StandardIoFacts();
  }
  if (s.facts.connection == DropFacts::Connection::kTelnetSocket) {
    auto telnet = std::make_unique<TelnetLink>(s.facts.socket_fd);
    s.telnet = telnet.get();
    s.own_link = std::move(telnet);
  } else {
    s.own_link = std::make_unique<StandardIoLink>(STDIN_FILENO, STDOUT_FILENO);
  }
  Take(settings, s.own_link.get());
}

DoorConnection::DoorConnection(const DoorSettings& settings, const DropFacts& facts, ByteLink& link,
                               const Clock& clock)
    : state_(std::make_unique<State>(clock)) {
  state_->facts = facts;
  state_->telnet = dynamic_cast<TelnetLink*>(&link);
  Take(settings, &link);
}

void DoorConnection::Take(const DoorSettings& settings, ByteLink* link) {
  State& s = *state_;
  // A caller gone shows as EPIPE on the next write, not as a signal that
  // would end the program before anything is given back.
  signal(SIGPIPE, SIG_IGN);
  TerminalSession::Options options;
  options.raw_output = true;
  options.needs_terminal = false;
  options.job_control = false;
  options.query_at_leave = false;
  options.lost_exit_code = door_exit::kConnectionLost;
  options.link = link;
  options.while_blocked = [this](int64_t) { CheckTime(NowMs()); };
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
  s.limits.emplace(NowMs(), settings.idle_minutes, s.facts.minutes_left, settings.minute_ms);
}

DoorConnection::~DoorConnection() { state_->session->Close(); }

const DropFacts& DoorConnection::facts() const { return state_->facts; }
int64_t DoorConnection::NowMs() const { return state_->clock.NowMs(); }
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
    s.size_asked_ms = NowMs();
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
  if (keys.size() > first_new) s.limits->KeyAt(at_ms);
  return count;
}

std::vector<std::pair<int, int>> DoorConnection::TakeCursorPositions() {
  std::vector<std::pair<int, int>> positions;
  positions.swap(state_->cursor_positions);
  return positions;
}

int64_t DoorConnection::DeadlineMs() const {
  const State& s = *state_;
  int64_t deadline = s.limits->DeadlineMs();
  if (s.size_asked) deadline = std::min(deadline, s.size_asked_ms + kSizeAnswerWait_ms);
  if (s.finish_by_ms) deadline = std::min(deadline, *s.finish_by_ms);
  return deadline;
}

void DoorConnection::CheckTime(int64_t now_ms) {
  State& s = *state_;
  if (s.finish_by_ms) {
    // The ending is known already: only the wait for its last words ends.
    if (now_ms >= *s.finish_by_ms) throw ProgramEnd{door_exit::kConnectionLost, ""};
    return;
  }
  if (s.size_asked && now_ms >= s.size_asked_ms + kSizeAnswerWait_ms) {
    s.size_asked = false;
    s.session->ForgetCursorAnswers();
  }
  switch (const DoorTimeRules::Ending ending = s.limits->EndingAt(now_ms)) {
    case DoorTimeRules::Ending::kTimeUp:
      throw ProgramEnd{door_exit::kTimeUp, s.limits->Notice(ending)};
    case DoorTimeRules::Ending::kIdle:
      throw ProgramEnd{door_exit::kIdle, s.limits->Notice(ending)};
    case DoorTimeRules::Ending::kNone:
      break;
  }
}

void DoorConnection::Finish(int exit_code, std::string_view last_words) {
  State& s = *state_;
  if (s.finish_by_ms) return;
  s.finish_by_ms = NowMs() + kLastWordsWait_ms;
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
