// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "door_show.h"

#include <algorithm>
#include <cstring>

#include "ansi_bbs_picture.h"
#include "answer_gate.h"
#include "monotonic_clock.h"
#include "palette.h"
#include "sixel_encoder.h"
#include "terminal_input.h"

namespace {

constexpr size_t kReadChunk_bytes = 512;
// A wait no longer than a frame and a bit is slept through without
// watching the connection.
constexpr int64_t kUnwatchedSleep_ms = 20;

// Copies a page to keep it for later. The cells are made only from the
// chunks the ink marks name, so only those are copied (a frame is mostly
// black); a sixel image takes every pixel.
void Keep(const Page& page, bool every_pixel, Page& kept) {
  if (every_pixel) {
    kept = page;
    return;
  }
  kept.ink = page.ink;
  kept.texts = page.texts;
  for (int y = 0; y < kPageHeight_px; ++y) {
    const size_t row = static_cast<size_t>(y) * kPageWidth_px;
    ForEachChunkRun(page.ink[y], [&](int first, int last) {
      std::memcpy(&kept.pixels[row + first * kInkChunk_px], &page.pixels[row + first * kInkChunk_px],
                  static_cast<size_t>(last - first + 1) * kInkChunk_px);
    });
  }
}

}  // namespace

struct DoorShowDisplay::State {
  explicit State(DoorConnection& given) : door(given), cells(given.rows()) {}

  DoorConnection& door;
  enum class Phase : uint8_t { kClosed, kOpen } phase = Phase::kClosed;
  Picture picture = Picture::kCells;
  std::vector<KeyEvent> keys;

  bbs_picture::PictureEncoder cells;
  SixelEncoder sixels;
  // Whether the caller's screen is drawn whole with the next frame (the
  // first one, a new size) or only where it changed.
  enum class Screen : uint8_t { kToDraw, kDrawn } screen = Screen::kToDraw;

  // The newest state of the show and whether the caller has it yet. While
  // it is presented a page that can go at once is encoded where it is,
  // without a copy; one that must wait is copied into newest. A redraw
  // can use a copy sent before; a page sent where it was needs the next.
  enum class Newest : uint8_t {
    kNone,
    kUnsentInPlace,
    kSentInPlace,
    kUnsentKept,
    kSentKept,
    kSentGone,
  } newest_state = Newest::kNone;
  Page newest{};
  const Page* presented = nullptr;
  bool Unsent() const { return newest_state == Newest::kUnsentInPlace || newest_state == Newest::kUnsentKept; }

  // The frame on its way waits for the answer to the query behind it,
  // as long as what the caller answered before says it may take.
  AnswerGate gate;
  enum class Caller : uint8_t { kNeverAnswered, kAnswered } caller = Caller::kNeverAnswered;
  int64_t Patience() const {
    return caller == Caller::kAnswered || door.session().Answers() ? kAnsweringPatience_ms : kAnswerPatience_ms;
  }
  int64_t last_frame_ms = 0;
  std::string frame;
};

DoorShowDisplay::DoorShowDisplay(DoorConnection& door) : state_(std::make_unique<State>(door)) {}

DoorShowDisplay::~DoorShowDisplay() = default;

DoorShowDisplay::Picture DoorShowDisplay::picture() const { return state_->picture; }

bool DoorShowDisplay::Open() {
  State& s = *state_;
  if (s.phase == State::Phase::kOpen) return true;
  s.phase = State::Phase::kOpen;
  TerminalSession& session = s.door.session();
  if (!s.door.facts().ansi) {
    s.picture = Picture::kAscii;
    return true;
  }
  session.Queue(ansi_bbs::kHideCursor);
  // Terminals that draw sixels say so among their attributes (4); a BBS
  // terminal that does not know the query stays silent, and the show
  // starts in cells.
  session.Ask(TerminalSession::Query::kDeviceAttributes);
  session.WriteQueued();
  const int64_t give_up = s.door.NowMs() + kAttributesWait_ms;
  std::optional<std::string> attributes;
  while (!attributes && s.door.NowMs() < give_up) {
    if (session.Poll(static_cast<int>(std::max<int64_t>(0, give_up - s.door.NowMs())), true)) ReadInput();
    attributes = session.TakeDeviceAttributes();
  }
  if (attributes && DeviceAttributesHaveSixel(*attributes)) s.picture = Picture::kSixel;
  return true;
}

void DoorShowDisplay::Close() {
  State& s = *state_;
  if (s.phase == State::Phase::kClosed) return;
  s.phase = State::Phase::kClosed;
  TerminalSession& session = s.door.session();
  // Whatever frame was still waiting to go is dropped: text mode starts
  // from a clear screen.
  if (s.picture == Picture::kAscii) {
    session.Queue("\f");
  } else {
    session.Queue(std::string(ansi_bbs::kResetColours) + ansi_bbs::kClearScreen + ansi_bbs::kShowCursor);
  }
  session.Drain();
}

void DoorShowDisplay::Present(const Page& page) {
  State& s = *state_;
  if (s.phase == State::Phase::kClosed) return;
  s.presented = &page;
  s.newest_state = State::Newest::kUnsentInPlace;
  // The answer for the frame before may have come meanwhile: the settling
  // reads no keys, so this is where the show looks for it.
  if (s.gate.state() == AnswerGate::State::kAwaited) {
    Pump(s.door.NowMs(), false);
  } else {
    Service();
  }
  s.presented = nullptr;
  if (s.newest_state == State::Newest::kSentInPlace) {
    s.newest_state = State::Newest::kSentGone;
  } else {
    s.newest_state = State::Newest::kUnsentKept;
    Keep(page, s.picture == Picture::kSixel, s.newest);
  }
}

void DoorShowDisplay::WaitUntil(int64_t at_us) {
  if (state_->phase == State::Phase::kClosed) return GraphicsDisplay::WaitUntil(at_us);
  if (at_us - NowUs() > kUnwatchedSleep_ms * 1000) Pump(at_us / 1000, false);
  // The wait between two frames is slept through: what the caller sends
  // meanwhile (keys, the answer for the frame on its way) is read when the
  // show looks for a key, once a frame. So a frame costs one wake-up, not
  // one more for each answer.
  GraphicsDisplay::WaitUntil(at_us);
}

void DoorShowDisplay::TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) {
  State& s = *state_;
  Pump(timeout_ms < 0 ? -1 : s.door.NowMs() + timeout_ms, true);
  out.insert(out.end(), s.keys.begin(), s.keys.end());
  s.keys.clear();
}

void DoorShowDisplay::Pump(int64_t deadline_ms, bool stop_at_key) {
  State& s = *state_;
  TerminalSession& session = s.door.session();
  for (bool first = true;; first = false) {
    session.TakeSignals(s.keys);
    const int64_t now = s.door.NowMs();
    s.door.CheckTime(now);
    session.TickInput(now, s.keys);
    Service();
    if (stop_at_key && !s.keys.empty()) return;
    if (!first && deadline_ms >= 0 && now >= deadline_ms) return;
    if (session.Poll(static_cast<int>(NextWaitMs(deadline_ms, now)), true)) ReadInput();
  }
}

int64_t DoorShowDisplay::NextWaitMs(int64_t deadline_ms, int64_t now_ms) const {
  const State& s = *state_;
  SoonestWait wait(now_ms, deadline_ms);
  if (auto input_deadline = s.door.session().InputDeadline()) wait.Before(*input_deadline);
  wait.Before(s.door.DeadlineMs());
  s.gate.WakeBefore(wait, now_ms, s.Patience());
  if (s.picture == Picture::kAscii && s.Unsent()) wait.Before(s.last_frame_ms + kAsciiFrameInterval_ms);
  return wait.ms();
}

void DoorShowDisplay::ReadInput() {
  State& s = *state_;
  s.door.ReadInput(kReadChunk_bytes, s.door.NowMs(), s.keys);
  if (!s.door.TakeCursorPositions().empty()) {
    s.gate.Answered();
    s.caller = State::Caller::kAnswered;
  }
  if (s.door.TakeSizeChanged()) {
    s.cells = bbs_picture::PictureEncoder(s.door.rows());
    s.screen = State::Screen::kToDraw;
  }
}

void DoorShowDisplay::Service() {
  State& s = *state_;
  if (s.phase == State::Phase::kClosed) return;
  TerminalSession& session = s.door.session();
  if (!session.WriteQueued()) return;
  using Newest = State::Newest;
  // A redraw needs the page itself: where it was presented, or its copy.
  const bool redraw = s.screen == State::Screen::kToDraw &&
                      (s.newest_state == Newest::kSentInPlace || s.newest_state == Newest::kSentKept);
  if (!s.Unsent() && !redraw) return;
  const int64_t now = s.door.NowMs();
  if (!FrameBeforeTaken(now)) return;
  RenderFrame(s.frame);
  session.Queue(s.frame);
  if (s.picture != Picture::kAscii) {
    session.Ask(TerminalSession::Query::kCursorPosition);
    s.gate.Asked(now);
  }
  s.last_frame_ms = now;
  s.newest_state = s.presented != nullptr ? Newest::kSentInPlace : Newest::kSentKept;
  s.screen = State::Screen::kDrawn;
  session.WriteQueued();
}

bool DoorShowDisplay::FrameBeforeTaken(int64_t now_ms) {
  State& s = *state_;
  // No answer in all that time: the next frame goes anyway.
  if (s.gate.FrameBefore(now_ms, s.Patience()) == AnswerGate::Before::kAwaited) return false;
  if (s.picture == Picture::kAscii && now_ms < s.last_frame_ms + kAsciiFrameInterval_ms) return false;
  if (now_ms < s.last_frame_ms + kLeastFrameGap_ms) {
    // The next page presented goes in its place; only when none comes
    // (the final frame) does this one go by itself.
    s.gate.LookAgainAt(s.last_frame_ms + 2 * kLeastFrameGap_ms);
    return false;
  }
  // Once the caller has answered for the frame before, everything before
  // it has left this end too: the line is only asked when unanswered.
  return s.caller == State::Caller::kAnswered || !s.gate.LineHolds(now_ms, s.door.session().BytesInLine());
}

void DoorShowDisplay::RenderFrame(std::string& out) {
  State& s = *state_;
  const Page& page = s.presented != nullptr ? *s.presented : s.newest;
  out.clear();
  switch (s.picture) {
    case Picture::kAscii:
      s.cells.EncodeAscii(page, out);
      break;
    case Picture::kSixel:
      if (s.screen == State::Screen::kToDraw) out += std::string(ansi_bbs::kResetColours) + ansi_bbs::kClearScreen;
      out += ansi_bbs::MoveTo(1, 1);
      s.sixels.Encode(page.pixels.data(), kPageWidth_px, kPageHeight_px, kDefaultPalette, out);
      break;
    case Picture::kCells:
      // The cursor position query moves nothing: only a new screen (the
      // first frame, a new size) is drawn from a clear one.
      if (s.screen == State::Screen::kToDraw) s.cells.Invalidate();
      s.cells.Encode(page, out);
      break;
  }
}

void DoorShowConsoleDevice::Echo(std::string_view text, uint8_t colour, bool line_end) {
  std::string line;
  const bool ansi = door_.facts().ansi;
  if (ansi) line += std::string(ansi_bbs::kResetColours) + ansi_bbs::Foreground(colour);
  // The texts are code page 437 already, as the caller's terminal takes them.
  line += text;
  if (ansi) line += ansi_bbs::kResetColours;
  if (line_end) line += "\r\n";
  door_.session().Queue(line);
  door_.session().Drain();
}
