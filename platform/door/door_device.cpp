// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "door_device.h"

#include <algorithm>

#include "key_wait.h"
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
  // The door's wait is the terminal's, with the time limits looked at and
  // a new size drawn each time round.
  struct Steps : KeyWaitSteps {
    explicit Steps(DoorDevice& device) : device(device), s(*device.state_) {}
    int64_t NowMs() override { return s.door.NowMs(); }
    void Look(int64_t now_ms, std::vector<KeyEvent>& out) override {
      s.door.session().TakeSignals(out);
      s.door.CheckTime(now_ms);
      if (s.door.TakeSizeChanged()) {
        s.painter.Forget();
        device.Paint();
      }
    }
    void Tick(int64_t now_ms, std::vector<KeyEvent>& out) override { s.door.session().TickInput(now_ms, out); }
    void WakeBefore(SoonestWait& wait, bool watch_input) override {
      wait.Before(s.door.DeadlineMs());
      if (!watch_input) return;
      if (auto input_deadline = s.door.session().InputDeadline()) wait.Before(*input_deadline);
    }
    bool Poll(int wait_ms, bool watch_input) override { return s.door.session().Poll(wait_ms, watch_input); }
    void Read(size_t max_bytes, std::vector<KeyEvent>& out) override {
      s.door.ReadInput(max_bytes, s.door.NowMs(), out);
    }
    DoorDevice& device;
    State& s;
  } steps(*this);
  WaitForKeys(steps, timeout_ms, key_room, out);
}
