// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "door_device.h"

#include <algorithm>

#include "screen_painter.h"

namespace {

// ANSI-BBS as SyncTERM documents it: the cursor placed by position alone
// (no relative moves, which ANSI.SYS-era terminals differ on), a line
// end that wraps at once (no held margin), and bright colours through
// bold. An ASCII caller gets the same screens without colour.
TerminalControls AnsiBbsControls(bool colours) {
  TerminalControls controls;
  controls.move_to = [](int row, int column) { return ansi_bbs::MoveTo(row, column); };
  controls.back_one = "\b";
  controls.carriage_return = "\r";
  controls.clear_screen = ansi_bbs::kClearScreen;
  controls.clear_to_line_end = ansi_bbs::kClearToLineEnd;
  controls.show_cursor = ansi_bbs::kShowCursor;
  controls.hide_cursor = ansi_bbs::kHideCursor;
  controls.normal = ansi_bbs::kResetColours;
  controls.bold = "\x1b[1m";
  if (colours) controls.foreground = [](int ansi) { return "\x1b[3" + std::to_string(ansi & 7) + "m"; };
  controls.bright_colours = false;
  controls.auto_margin = true;
  controls.holds_at_margin = false;
  controls.utf8 = false;
  controls.cp437 = colours;
  return controls;
}

}  // namespace

struct DoorDevice::State {
  explicit State(DoorConnection& door) : door(door), painter(AnsiBbsControls(door.facts().ansi)) {}
  DoorConnection& door;
  ScreenPainter painter;
  const TextScreen* last_screen = nullptr;
};

DoorDevice::DoorDevice(DoorConnection& connection) : state_(std::make_unique<State>(connection)) {}

DoorDevice::~DoorDevice() = default;

int64_t DoorDevice::NowMs() { return state_->door.NowMs(); }

void DoorDevice::Show(const TextScreen& screen) {
  State& s = *state_;
  s.last_screen = &screen;
  Paint();
}

void DoorDevice::Paint() {
  State& s = *state_;
  if (s.last_screen == nullptr) return;
  // A caller's screen smaller than the PC's shows its top-left part.
  ScreenPainter::Area area;
  area.terminal_rows = s.door.rows();
  area.terminal_columns = s.door.columns();
  area.rows = std::min(kScreenRows, area.terminal_rows);
  area.columns = std::min(kScreenColumns, area.terminal_columns);
  TerminalSession& session = s.door.session();
  session.Queue(s.painter.Paint(*s.last_screen, area));
  session.Drain();
}

void DoorDevice::Wait(int timeout_ms, size_t key_room, std::vector<KeyEvent>& out) {
  State& s = *state_;
  TerminalSession& session = s.door.session();
  const size_t first_new = out.size();
  const int64_t deadline = s.door.NowMs() + std::max(timeout_ms, 0);
  // A read of n bytes gives at most n + 1 keys' places; without room the
  // keys wait at the caller's end.
  const bool room = key_room >= 2;
  bool polled = false;
  for (;;) {
    session.TakeSignals(out);
    const int64_t now = s.door.NowMs();
    s.door.CheckTime(now);
    if (room) session.TickInput(now, out);
    if (s.door.TakeSizeChanged()) {
      s.painter.Forget();
      Paint();
    }
    if (out.size() > first_new) return;
    if (polled && timeout_ms >= 0 && now >= deadline) return;
    int64_t until = s.door.DeadlineMs();
    if (timeout_ms >= 0) until = std::min(until, deadline);
    if (room) {
      if (auto input_deadline = session.InputDeadline()) until = std::min(until, *input_deadline);
    }
    const int wait_ms = static_cast<int>(std::clamp<int64_t>(until - now, 0, 60 * 1000));
    const bool input = session.Poll(wait_ms, room);
    polled = true;
    if (input) s.door.ReadInput(std::min<size_t>(key_room - 1, 512), s.door.NowMs(), out);
  }
}
