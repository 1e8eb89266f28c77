// The one file that talks to ncurses.
#include "terminal_device.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <optional>

#include "cp437.h"
#include "dos_errors.h"
#include "monotonic_clock.h"
#include "program_end.h"

namespace {

// The signal handlers only note what came and wake the key wait through a
// pipe; everything else happens in the program's own flow.
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_interrupted = 0;
volatile sig_atomic_t g_suspend_requested = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_terminating_signal = 0;
int g_wake_pipe[2] = {-1, -1};

void Wake() {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(g_wake_pipe[1], &byte, 1);
  errno = saved;
}

void OnSignal(int signal_number) {
  switch (signal_number) {
    case SIGWINCH: g_resized = 1; break;
    case SIGINT: g_interrupted = 1; break;
    case SIGTSTP: g_suspend_requested = 1; break;
    case SIGCONT: g_continued = 1; break;
    default: g_terminating_signal = signal_number; break;
  }
  Wake();
}

constexpr std::array<int, 7> kHandledSignals = {SIGWINCH, SIGINT, SIGTSTP, SIGCONT,
                                                SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

struct TerminalDevice::State {
  SCREEN* screen = nullptr;
  termios original_modes{};
  bool have_original_modes = false;
  std::array<struct sigaction, kHandledSignals.size()> previous_actions{};
  bool utf8 = false;
  bool colours = false;
  bool bright_colours = false;
  bool left = false;
  bool cursor_shown = false;
  KeyDecoder decoder;
  // What the terminal shows now, so unchanged cells are not handed to
  // curses again; cleared to force a full redraw.
  std::array<Cell, kScreenColumns * kScreenRows> shown{};
  bool shown_valid = false;
  const TextScreen* last_screen = nullptr;
};

TerminalDevice::TerminalDevice() : state_(std::make_unique<State>()) {
  State& s = *state_;
  std::setlocale(LC_ALL, "");
  s.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  s.decoder = KeyDecoder(s.utf8);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    RunTimeError(dos_error::kFileNotOpenForInput, "console start (standard input and output must be a terminal)");
  }
  s.have_original_modes = tcgetattr(STDIN_FILENO, &s.original_modes) == 0;

  if (pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    RunTimeError(dos_error::kTooManyOpenFiles, "console start");
  }
  // Installed before curses starts, so that curses leaves these signals to
  // us: its own handlers would end the program with the wrong exit codes.
  for (size_t i = 0; i < kHandledSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kHandledSignals[i], &action, &s.previous_actions[i]);
  }

  s.screen = newterm(nullptr, stdout, stdin);
  if (s.screen == nullptr) {
    Leave();
    const char* term = getenv("TERM");
    RunTimeError(dos_error::kFileNotOpenForInput, std::string("console start (unknown terminal type \"") +
                          (term ? term : "") + "\")");
  }
  raw();  // Ctrl-C and Ctrl-Z arrive as keys; we act on them ourselves
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // the key decoder reads the raw sequences
  typeahead(-1);          // never hold back output because a key waits
  set_escdelay(static_cast<int>(KeyDecoder::kEscapeWait_ms));
  s.colours = has_colors();
  if (s.colours) {
    start_color();
    use_default_colors();
    s.bright_colours = COLORS >= 16;
    for (short pc = 0; pc < 16; ++pc) {
      // Without the bright half, a bright colour is its dark one in bold.
      const uint8_t ansi = AnsiColourOf(s.bright_colours ? pc : pc & 7);
      init_pair(static_cast<short>(pc + 1), ansi, -1);
    }
  }
  curs_set(0);
  leaveok(stdscr, TRUE);
}

TerminalDevice::~TerminalDevice() { Leave(); }

void TerminalDevice::Leave() {
  State& s = *state_;
  if (s.left) return;
  s.left = true;
  if (s.screen != nullptr) {
    endwin();
    delscreen(s.screen);
    s.screen = nullptr;
  }
  if (s.have_original_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &s.original_modes);
  for (size_t i = 0; i < kHandledSignals.size(); ++i) {
    sigaction(kHandledSignals[i], &s.previous_actions[i], nullptr);
  }
  for (int& fd : g_wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  fflush(stdout);
}

int64_t TerminalDevice::NowMs() { return MonotonicMs(); }

void TerminalDevice::Show(const TextScreen& screen) {
  State& s = *state_;
  if (s.screen == nullptr) return;
  s.last_screen = &screen;
  const bool fits = LINES >= kScreenRows && COLS >= kScreenColumns;
  // In a small terminal the last line carries the hint, the rest shows
  // the top-left part of the screen.
  const int rows = fits ? kScreenRows : std::max(0, LINES - 1);
  const int columns = std::min(COLS, kScreenColumns);
  const bool cursor_shown = ShowCursor(screen, rows, columns);
  // A hidden cursor stays wherever the last change left it. The cell the
  // program wrote last goes out in an update of its own, after the rest,
  // so the terminal's cursor rests beside it: the next change, as a rule a
  // check mark that moves or toggles, is then one short step away.
  const int last_row = screen.LastWrittenRow(), last_column = screen.LastWrittenColumn();
  const bool last_apart = !cursor_shown && last_row <= rows && last_column <= columns;
  const bool last_changed = last_apart && !IsShown(screen, last_column, last_row);
  for (int row = 1; row <= std::min(rows, kScreenRows); ++row) {
    for (int column = 1; column <= columns; ++column) {
      if (last_apart && row == last_row && column == last_column) continue;
      PutCell(screen, column, row);
    }
  }
  if (!fits && LINES > 0) ShowSizeHint();
  if (cursor_shown) move(screen.CursorRow() - 1, screen.CursorColumn() - 1);
  refresh();
  if (last_changed) {
    PutCell(screen, last_column, last_row);
    refresh();
  }
  s.shown_valid = fits;
}

bool TerminalDevice::ShowCursor(const TextScreen& screen, int rows, int columns) {
  State& s = *state_;
  const bool cursor_shown =
      screen.CursorVisible() && screen.CursorRow() <= rows && screen.CursorColumn() <= columns;
  if (cursor_shown != s.cursor_shown) {
    curs_set(cursor_shown ? 1 : 0);
    s.cursor_shown = cursor_shown;
  }
  leaveok(stdscr, cursor_shown ? FALSE : TRUE);
  return cursor_shown;
}

void TerminalDevice::ShowSizeHint() {
  static constexpr char kHint[] = "Make the terminal at least 80 x 25 to see the whole screen.";
  attrset(A_REVERSE);
  mvaddnstr(LINES - 1, 0, kHint, COLS);
  clrtoeol();
  attrset(A_NORMAL);
}

bool TerminalDevice::IsShown(const TextScreen& screen, int column, int row) const {
  const State& s = *state_;
  return s.shown_valid && s.shown[(row - 1) * kScreenColumns + (column - 1)] == screen.At(column, row);
}

void TerminalDevice::PutCell(const TextScreen& screen, int column, int row) {
  State& s = *state_;
  const Cell& cell = screen.At(column, row);
  if (IsShown(screen, column, row)) return;
  s.shown[(row - 1) * kScreenColumns + (column - 1)] = cell;
  const short pair = s.colours ? static_cast<short>((cell.attribute & 0x0F) + 1) : 0;
  attr_t attributes = A_NORMAL;
  if (s.colours && !s.bright_colours && (cell.attribute & 0x08)) attributes = A_BOLD;
  cchar_t glyph{};
  wchar_t text[2] = {0, 0};
  text[0] = s.utf8 ? static_cast<wchar_t>(cp437::ToUnicode(cell.character))
                   : static_cast<wchar_t>(cp437::ToAscii(cell.character));
  setcchar(&glyph, text, attributes, pair, nullptr);
  mvadd_wch(row - 1, column - 1, &glyph);
}

void TerminalDevice::Suspend() {
  // Ctrl-Z: stop as any terminal program does, and redraw on return.
  endwin();
  signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  // The whole foreground group stops, as it does when the terminal itself
  // sends the signal, so that the shell that started us sees a stopped job.
  kill(0, SIGTSTP);
  // Running again.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  reset_prog_mode();
  g_resized = 1;  // the size may have changed meanwhile
}

void TerminalDevice::Redraw() {
  State& s = *state_;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  s.shown_valid = false;
  clear();
  clearok(curscr, TRUE);
  if (s.last_screen) Show(*s.last_screen);
}

void TerminalDevice::Wait(int timeout_ms, std::vector<KeyEvent>& out) {
  const size_t first_new = out.size();
  const int64_t deadline = MonotonicMs() + std::max(timeout_ms, 0);
  bool polled = false;
  for (;;) {
    TakeSignals(out);
    const int64_t now = MonotonicMs();
    state_->decoder.Tick(now, out);
    if (out.size() > first_new) return;
    if (polled && timeout_ms >= 0 && now >= deadline) return;
    const bool input = PollInput(NextWaitMs(timeout_ms, deadline, now));
    polled = true;
    if (input) ReadKeys(out);
  }
}

void TerminalDevice::TakeSignals(std::vector<KeyEvent>& out) {
  if (g_terminating_signal != 0) throw ProgramEnd{128 + g_terminating_signal, ""};
  if (g_interrupted) {
    g_interrupted = 0;
    out.push_back({KeyEvent::Kind::kBreak, 0});
  }
  if (g_suspend_requested) {
    g_suspend_requested = 0;
    Suspend();
  }
  if (g_resized || g_continued) {
    g_resized = 0;
    g_continued = 0;
    Redraw();
  }
}

int TerminalDevice::NextWaitMs(int timeout_ms, int64_t deadline, int64_t now) const {
  int wait_ms = timeout_ms < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - now));
  if (auto decoder_deadline = state_->decoder.Deadline()) {
    const int until = static_cast<int>(std::max<int64_t>(0, *decoder_deadline - now));
    wait_ms = wait_ms < 0 ? until : std::min(wait_ms, until);
  }
  return wait_ms;
}

bool TerminalDevice::PollInput(int wait_ms) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
  if (poll(fds, 2, wait_ms) < 0) {
    if (errno == EINTR) return false;
    RunTimeError(dos_error::kReadError, "console read");
  }
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void TerminalDevice::ReadKeys(std::vector<KeyEvent>& out) {
  State& s = *state_;
  unsigned char bytes[512];
  const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
  if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
    // The terminal went away: the same end as a hang-up.
    throw ProgramEnd{128 + SIGHUP, ""};
  }
  const int64_t arrived = MonotonicMs();
  std::vector<KeyEvent> decoded;
  for (ssize_t i = 0; i < count; ++i) s.decoder.Feed(bytes[i], arrived, decoded);
  for (const KeyEvent& event : decoded) {
    if (event.kind == KeyEvent::Kind::kSuspend) {
      g_suspend_requested = 1;
    } else {
      out.push_back(event);
    }
  }
}
