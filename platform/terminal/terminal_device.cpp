// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The one file that talks to ncurses: its terminfo level, which gives the
// control strings of the terminal's type. The painting itself is the
// screen painter's, which sends fewer bytes than curses' own refresh.
#include "terminal_device.h"

#include <errno.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "colour_choice.h"
#include "dos_errors.h"
#include "escaped_text.h"
#include "key_wait.h"
#include "monotonic_clock.h"
#include "program_end.h"
#include "screen_painter.h"
#include "terminal_session.h"

// terminfo's header names every capability by a macro; the few that clash
// with the names of this file go.
#include <term.h>
#undef carriage_return
#undef clear_screen
#undef columns
#undef lines

namespace {

// A terminfo string as it goes out, or empty when the terminal lacks it.
// Padding ("$<5>") is dropped: it paced real serial lines, and terminals
// that still list it (vt100) keep up without.
std::string Expand(const char* control) {
  std::string out;
  if (control == nullptr) return out;
  for (const char* c = control; *c != 0; ++c) {
    if (c[0] == '$' && c[1] == '<') {
      const char* end = std::strchr(c, '>');
      if (end != nullptr && std::strspn(c + 2, "0123456789.*/") == static_cast<size_t>(end - c - 2)) {
        c = end;
        continue;
      }
    }
    out += *c;
  }
  return out;
}

const char* Capability(const char* name) {
  char* value = tigetstr(name);
  return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

std::function<std::string(int)> WithOne(const char* name) {
  const char* control = Capability(name);
  if (control == nullptr) return nullptr;
  return [control](int value) { return Expand(tiparm(control, value)); };
}

}  // namespace

struct TerminalDevice::State {
  bool utf8 = false;
  bool report_mouse = false;
  bool colours = false;
  bool left = false;
  // Ctrl-C stays a signal, so that it acts at once even while a paste
  // waits unread behind it, as the PC's break did not queue behind keys;
  // output goes out as written, so a line feed only moves down.
  TerminalSession session{{.interrupt_as_signal = true, .raw_output = true}};
  // Said on standard error once the program has given the terminal back.
  std::string note;
  std::string enter_bytes;
  std::string leave_bytes;
  std::unique_ptr<ScreenPainter> painter;
  int rows = kScreenRows;
  int columns = kScreenColumns;
  // Input the last read left waiting in the terminal (it filled its
  // buffer, or reading was held back): the decoder's clock stands still
  // at input_time_ms until it is read, as the bytes came together.
  bool input_waiting = false;
  int64_t input_time_ms = 0;
  const TextScreen* last_screen = nullptr;
  // The last line written, and its colour, for the last words.
  std::string last_line;
  uint8_t last_line_colour = kLightGrey;
};

TerminalDevice::TerminalDevice(bool report_mouse) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.report_mouse = report_mouse;
  std::setlocale(LC_ALL, "");
  s.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (!TerminalSession::Available()) {
    RunTimeError(dos_error::kFileNotOpenForInput,
                 "console start (standard input and output must be a terminal)");
  }
  LoadTerminalType();
  if (!s.session.Open()) RunTimeError(dos_error::kTooManyOpenFiles, "console start");
  if (MouseReports()) s.session.decoder().SetMouseReports(true);
  s.session.SetScreenBytes(s.enter_bytes, s.leave_bytes);
  EnterScreen();
  s.session.Drain();
}

TerminalDevice::~TerminalDevice() { Leave(); }

void TerminalDevice::LoadTerminalType() {
  State& s = *state_;
  const char* term = getenv("TERM");
  // The user's own text: shown with its control bytes escaped.
  const std::string shown_term = EscapedForTerminal(term ? term : "");
  const std::string cannot_place = "console start (the terminal type \"" + shown_term + "\" cannot place the cursor)";
  if (term == nullptr || *term == 0 || std::strcmp(term, "dumb") == 0) {
    // Such a terminal cannot place the cursor, and a screen drawn on it
    // runs together on one line.
    RunTimeError(dos_error::kFileNotOpenForInput, cannot_place);
  }
  SetUpTerminalType(term, shown_term);
  // The painter starts every screen from a clear one.
  if (Capability("cup") == nullptr || Capability("clear") == nullptr) {
    RunTimeError(dos_error::kFileNotOpenForInput, cannot_place);
  }
  s.painter = std::make_unique<ScreenPainter>(LoadControls());
  LoadScreenBytes();
}

int TerminfoColourCount(const char* term) {
  int error = 0;
  if (term == nullptr || setupterm(term, STDOUT_FILENO, &error) != 0) return -1;
  const int colours = tigetnum("colors");
  // Freed again: bbsconfig's device loads its own when it starts.
  del_curterm(cur_term);
  return std::max(colours, 0);
}

bool TerminfoErasesInColour(const char* term) {
  int error = 0;
  if (term == nullptr || setupterm(term, STDOUT_FILENO, &error) != 0) return true;
  const bool erases_in_colour = tigetflag("bce") > 0;
  del_curterm(cur_term);
  return erases_in_colour;
}

void TerminalDevice::SetUpTerminalType(const char* term, const std::string& shown_term) {
  State& s = *state_;
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) == 0) return;
  // A type this machine's terminfo lacks (a newer terminal over SSH) is
  // drawn as a common one that such terminals understand.
  for (const char* fallback : {"xterm-256color", "vt100"}) {
    if (setupterm(fallback, STDOUT_FILENO, &error) == 0) {
      s.note = std::string(program_invocation_short_name) + ": the terminal type \"" + shown_term +
               "\" is not in this machine's terminfo database; drew for " + fallback + " instead.\n";
      return;
    }
  }
  RunTimeError(dos_error::kFileNotOpenForInput, "console start (unknown terminal type \"" + shown_term + "\")");
}

TerminalControls TerminalDevice::LoadControls() {
  State& s = *state_;
  const int colour_count = tigetnum("colors");
  s.colours = colour_count >= 8 && Capability("setaf") != nullptr && !NoColourAsked();
  TerminalControls controls;
  const char* move_to = Capability("cup");
  controls.move_to = [move_to](int row, int column) { return Expand(tiparm(move_to, row - 1, column - 1)); };
  auto from_one = [](std::function<std::string(int)> control) -> std::function<std::string(int)> {
    if (!control) return nullptr;
    return [control](int place) { return control(place - 1); };
  };
  controls.column_to = from_one(WithOne("hpa"));
  controls.row_to = from_one(WithOne("vpa"));
  controls.right = WithOne("cuf");
  controls.left = WithOne("cub");
  controls.down = WithOne("cud");
  controls.up = WithOne("cuu");
  controls.back_one = Expand(Capability("cub1"));
  controls.down_one = Expand(Capability("cud1"));
  controls.up_one = Expand(Capability("cuu1"));
  controls.carriage_return = Expand(Capability("cr"));
  controls.clear_screen = Expand(Capability("clear"));
  controls.clear_to_line_end = Expand(Capability("el"));
  controls.show_cursor = Expand(Capability("cnorm"));
  controls.hide_cursor = Expand(Capability("civis"));
  controls.normal = Expand(Capability("sgr0"));
  controls.bold = Expand(Capability("bold"));
  if (s.colours) controls.foreground = WithOne("setaf");
  controls.bright_colours = colour_count >= 16;
  controls.auto_margin = tigetflag("am") > 0;
  controls.holds_at_margin = tigetflag("xenl") > 0;
  controls.utf8 = s.utf8;
  return controls;
}

void TerminalDevice::LoadScreenBytes() {
  State& s = *state_;
  s.enter_bytes = Expand(Capability("smcup"));
  const bool alternate_screen = !s.enter_bytes.empty();
  s.leave_bytes = Expand(Capability("sgr0")) + Expand(Capability("cnorm"));
  const bool gnu_screen = InsideGnuScreen();
  if (alternate_screen) s.leave_bytes += Expand(Capability("rmcup"));
  // GNU screen has no alternate screen unless told, whatever its type
  // says: the screen is cleared, as curses programs leave it.
  if (gnu_screen) s.leave_bytes += Expand(Capability("clear"));
  if (!alternate_screen || gnu_screen) {
    // Without an alternate screen the shell goes on below the screen.
    s.leave_bytes += Expand(tiparm(Capability("cup"), kScreenRows - 1, 0)) + "\n";
  }
  // The mouse: button reports (mode 1000) in the SGR encoding (1006).
  // Taken back first on every way out, a stop included, and asked for
  // again on return: a shell that gets reports types them as garbage.
  if (MouseReports()) {
    s.enter_bytes += "\x1b[?1000h\x1b[?1006h";
    s.leave_bytes.insert(0, "\x1b[?1006l\x1b[?1000l");
  }
}

bool TerminalDevice::MouseReports() const {
  // Asked for only of a type that knows a mouse at all, and never inside
  // GNU screen: with reports on, it holds a lone Esc back until the next
  // key and sends both as one, so Esc and a letter become Alt and the
  // letter, and Esc could not leave a screen.
  const bool gnu_screen = InsideGnuScreen();
  return state_->report_mouse && Capability("kmous") != nullptr && !gnu_screen;
}

void TerminalDevice::EnterScreen() {
  State& s = *state_;
  s.session.Enter();
  ReadSize();
  s.painter->Forget();
}

void TerminalDevice::ReadSize() {
  State& s = *state_;
  const TerminalSize size = s.session.Size();
  if (size.rows > 0 && size.columns > 0) {
    s.rows = size.rows;
    s.columns = size.columns;
  }
}

void TerminalDevice::Leave() {
  State& s = *state_;
  if (s.left) return;
  s.left = true;
  s.session.Close();
  s.last_screen = nullptr;
  if (!s.note.empty()) std::fputs(s.note.c_str(), stderr);
}

std::string TerminalDevice::LastWordsForOutput(const std::string& last_words) const {
  const State& s = *state_;
  const bool shown_last = !s.last_line.empty() && last_words == s.last_line + "\n";
  if (!shown_last || !s.painter || !isatty(STDOUT_FILENO)) return last_words;
  return s.painter->InColour(s.last_line_colour, s.last_line) + "\n";
}

int64_t TerminalDevice::NowMs() { return MonotonicMs(); }

void TerminalDevice::Echo(std::string_view text, uint8_t colour, bool line_end) {
  State& s = *state_;
  if (!line_end) return;
  s.last_line = text;
  s.last_line_colour = colour;
}

void TerminalDevice::Show(const TextScreen& screen) {
  State& s = *state_;
  if (s.left) return;
  s.last_screen = &screen;
  const bool fits = s.rows >= kScreenRows && s.columns >= kScreenColumns;
  // In a small terminal the last line carries the hint, the rest shows
  // the top-left part of the screen.
  ScreenPainter::Area area;
  area.rows = fits ? kScreenRows : std::max(0, s.rows - 1);
  area.columns = std::min(s.columns, kScreenColumns);
  area.terminal_rows = s.rows;
  area.terminal_columns = s.columns;
  s.session.Queue(s.painter->Paint(screen, area));
  if (!fits && s.rows > 0) {
    ShowSizeHint(s.rows, s.columns);
    // The hint took the cursor to the last line: a name being typed has
    // it back where the next character goes.
    if (screen.CursorVisible() && screen.CursorRow() <= area.rows &&
        screen.CursorColumn() <= area.columns) {
      s.session.Queue(Expand(tiparm(Capability("cup"), screen.CursorRow() - 1, screen.CursorColumn() - 1)));
    }
  }
  s.session.Drain();
}

void TerminalDevice::ShowSizeHint(int rows, int columns) {
  State& s = *state_;
  static constexpr char kHint[] = "Make the terminal at least 80 x 25 to see the whole screen.";
  s.session.Queue(Expand(tiparm(Capability("cup"), rows - 1, 0)) + Expand(Capability("rev")) +
                  std::string(kHint).substr(0, static_cast<size_t>(columns)) + Expand(Capability("sgr0")) +
                  Expand(Capability("el")));
  // The painter did not draw that line: it starts afresh next time.
  s.painter->Forget();
}

void TerminalDevice::Redraw() {
  State& s = *state_;
  ReadSize();
  s.painter->Forget();
  if (s.last_screen) Show(*s.last_screen);
  s.session.Drain();
}

void TerminalDevice::Wait(int timeout_ms, size_t key_room, std::vector<KeyEvent>& out) {
  // Without room for keys the bytes that came wait in the terminal, read
  // once there is room, as having come together.
  if (key_room < 2) state_->input_waiting = true;
  struct Steps : KeyWaitSteps {
    explicit Steps(TerminalDevice& device) : device(device) {}
    int64_t NowMs() override { return MonotonicMs(); }
    void Look(int64_t, std::vector<KeyEvent>& out) override { device.TakeSignals(out); }
    void Tick(int64_t now_ms, std::vector<KeyEvent>& out) override {
      if (!device.state_->input_waiting) device.state_->session.TickInput(now_ms, out);
    }
    void WakeBefore(SoonestWait& wait, bool watch_input) override {
      if (!watch_input) return;
      if (auto decoder_deadline = device.state_->session.InputDeadline()) wait.Before(*decoder_deadline);
    }
    bool Poll(int wait_ms, bool watch_input) override {
      return device.PollInput(device.state_->input_waiting && watch_input ? 0 : wait_ms, watch_input);
    }
    void Read(size_t max_bytes, std::vector<KeyEvent>& out) override { device.ReadKeys(max_bytes, out); }
    TerminalDevice& device;
  } steps(*this);
  WaitForKeys(steps, timeout_ms, key_room, out);
}

void TerminalDevice::TakeSignals(std::vector<KeyEvent>& out) {
  const TerminalSession::Happenings happened = state_->session.TakeSignals(out);
  if (happened.returned || happened.resized) Redraw();
}

bool TerminalDevice::PollInput(int wait_ms, bool watch_input) {
  const bool input = state_->session.Poll(wait_ms, watch_input);
  if (watch_input && !input) state_->input_waiting = false;
  return input;
}

bool TerminalDevice::ShowsCell(const MouseEvent& event) const {
  const State& s = *state_;
  const bool fits = s.rows >= kScreenRows && s.columns >= kScreenColumns;
  const int rows = fits ? kScreenRows : s.rows - 1;
  return event.row <= rows && event.column <= std::min(s.columns, kScreenColumns);
}

void TerminalDevice::ReadKeys(size_t max_bytes, std::vector<KeyEvent>& out) {
  State& s = *state_;
  // Bytes that were already waiting came with those read before them.
  const int64_t arrived = s.input_waiting ? s.input_time_ms : MonotonicMs();
  std::vector<KeyEvent> decoded;
  const size_t count = s.session.ReadInput(max_bytes, arrived, decoded);
  if (count == 0) return;
  s.input_waiting = count == max_bytes;
  s.input_time_ms = arrived;
  for (const KeyEvent& event : decoded) {
    // A click on nothing the program drew is dropped.
    if (event.kind != KeyEvent::Kind::kMouse || ShowsCell(event.mouse)) out.push_back(event);
  }
}
