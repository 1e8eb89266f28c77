// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The one file that talks to ncurses: its terminfo level, which gives the
// control strings of the terminal's type. The painting itself is the
// screen painter's, which sends fewer bytes than curses' own refresh.
#include "terminal_device.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "abnormal_end.h"
#include "colour_choice.h"
#include "dos_errors.h"
#include "job_control.h"
#include "escaped_text.h"
#include "monotonic_clock.h"
#include "program_end.h"
#include "screen_painter.h"

// terminfo's header names every capability by a macro; the few that clash
// with the names of this file go.
#include <term.h>
#undef carriage_return
#undef clear_screen
#undef columns
#undef lines

namespace {

// The signal handlers only note what came and wake the key wait through a
// pipe; everything else happens in the program's own flow.
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_interrupted = 0;
volatile sig_atomic_t g_suspend_requested = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_terminating_signal = 0;
int g_wake_pipe[2] = {-1, -1};

// What an end from inside a signal handler writes to give the terminal
// back, made when the terminal is taken over.
char g_restore_bytes[256] = {};
size_t g_restore_length = 0;
termios g_original_modes{};
volatile sig_atomic_t g_modes_taken = 0;

// A program the terminal does not read from may block in a write: an
// ending signal that is not acted on within this long ends it at once.
constexpr unsigned kEndingGrace_s = 1;
// How long the last writes of an ending may wait for a terminal that does
// not read.
constexpr int kRestoreWait_ms = 300;

// The signals that end the program, each as its own exit code 128 + n.
constexpr std::array<int, 9> kEndingSignals = {SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                                               SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
constexpr std::array<int, 5> kNotedSignals = {SIGWINCH, SIGINT, SIGTSTP, SIGCONT, SIGABRT};

void Wake() {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(g_wake_pipe[1], &byte, 1);
  errno = saved;
}

// Safe inside a signal handler: the terminal's modes back, the restoring
// bytes written if the terminal takes them at once, the temporary file
// gone.
void RestoreFromHandler() {
  RemoveFileOfAbnormalEnd();
  if (!g_modes_taken) return;
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, g_restore_bytes, g_restore_length);
  if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_original_modes);
}

void OnSignal(int signal_number) {
  switch (signal_number) {
    case SIGWINCH: g_resized = 1; break;
    case SIGINT: g_interrupted = 1; break;
    case SIGTSTP: g_suspend_requested = 1; break;
    case SIGCONT: g_continued = 1; break;
    case SIGABRT:
      // abort() ends the program once the handler returns.
      RestoreFromHandler();
      _exit(128 + SIGABRT);
    default:
      // A second ending signal, or the grace alarm, finds the program
      // still at work on the first: it ends here.
      if (g_terminating_signal != 0) {
        RestoreFromHandler();
        _exit(128 + g_terminating_signal);
      }
      g_terminating_signal = signal_number;
      alarm(kEndingGrace_s);
      break;
  }
  Wake();
}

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

class TerminalDevice* g_active_device = nullptr;

// An exception nothing caught: the terminal back, the temporary file gone,
// and the run-time error report.
[[noreturn]] void OnTerminate() {
  RemoveFileOfAbnormalEnd();
  int error = dos_error::kUnhandledException;
  const char* place = "an unexpected failure";
  try {
    if (std::exception_ptr failure = std::current_exception()) std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    error = dos_error::kHeapOverflow;
    place = "memory allocation";
  } catch (...) {
  }
  if (g_active_device != nullptr) g_active_device->Leave();
  // The report of RunTimeErrorReport, made without allocating: memory may
  // be what ran out.
  char report[96];
  std::snprintf(report, sizeof report, "Runtime error %03d at %s.\n", error, place);
  [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, report, std::strlen(report));
  _exit(error);
}

}  // namespace

struct TerminalDevice::State {
  bool utf8 = false;
  bool report_mouse = false;
  bool colours = false;
  bool left = false;
  bool modes_taken = false;
  bool alternate_screen = false;
  termios original_modes{};
  termios raw_modes{};
  std::array<struct sigaction, kEndingSignals.size() + kNotedSignals.size()> previous_actions{};
  bool handlers_installed = false;
  std::terminate_handler previous_terminate = nullptr;
  // Said on standard error once the program has given the terminal back.
  std::string note;
  std::string enter_bytes;
  std::string leave_bytes;
  std::unique_ptr<ScreenPainter> painter;
  std::string out;
  int rows = kScreenRows;
  int columns = kScreenColumns;
  KeyDecoder decoder;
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
  s.decoder = KeyDecoder(s.utf8);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    RunTimeError(dos_error::kFileNotOpenForInput,
                 "console start (standard input and output must be a terminal)");
  }
  LoadTerminalType();
  if (pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    RunTimeError(dos_error::kTooManyOpenFiles, "console start");
  }
  // No SA_RESTART: a signal must cut a write the terminal does not take.
  size_t i = 0;
  auto install = [&](int signal_number) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, &s.previous_actions[i++]);
  };
  for (int signal_number : kEndingSignals) install(signal_number);
  for (int signal_number : kNotedSignals) install(signal_number);
  s.handlers_installed = true;
  g_active_device = this;
  s.previous_terminate = std::set_terminate(OnTerminate);
  TakeModes();
  EnterScreen();
  Flush();
}

TerminalDevice::~TerminalDevice() { Leave(); }

void WriteToTerminalWithin(std::string_view bytes) {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  const int64_t deadline = MonotonicMs() + kRestoreWait_ms;
  size_t done = 0;
  while (done < bytes.size() && MonotonicMs() < deadline) {
    const ssize_t count = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (count > 0) {
      done += static_cast<size_t>(count);
    } else if (count < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    } else {
      pollfd writable{STDOUT_FILENO, POLLOUT, 0};
      poll(&writable, 1, 20);
    }
  }
  if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags);
}

void TerminalDevice::LoadTerminalType() {
  State& s = *state_;
  const char* term = getenv("TERM");
  // The user's own text: shown with its control bytes escaped.
  const std::string shown_term = EscapedForTerminal(term ? term : "");
  if (term == nullptr || *term == 0 || std::strcmp(term, "dumb") == 0) {
    // Such a terminal cannot place the cursor, and a screen drawn on it
    // runs together on one line.
    RunTimeError(dos_error::kFileNotOpenForInput,
                 std::string("console start (the terminal type \"") + shown_term +
                     "\" cannot place the cursor)");
  }
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != 0) {
    // A type this machine's terminfo lacks (a newer terminal over SSH) is
    // drawn as a common one that such terminals understand.
    for (const char* fallback : {"xterm-256color", "vt100"}) {
      if (setupterm(fallback, STDOUT_FILENO, &error) == 0) {
        s.note = std::string(program_invocation_short_name) + ": the terminal type \"" + shown_term +
                 "\" is not in this machine's terminfo database; drew for " + fallback +
                 " instead.\n";
        break;
      }
    }
    if (s.note.empty()) {
      RunTimeError(dos_error::kFileNotOpenForInput,
                   std::string("console start (unknown terminal type \"") + shown_term + "\")");
    }
  }
  // The painter starts every screen from a clear one.
  const char* move_to = Capability("cup");
  if (move_to == nullptr || Capability("clear") == nullptr) {
    RunTimeError(dos_error::kFileNotOpenForInput, std::string("console start (the terminal type \"") +
                                                      shown_term + "\" cannot place the cursor)");
  }
  const int colour_count = tigetnum("colors");
  s.colours = colour_count >= 8 && Capability("setaf") != nullptr && !NoColourAsked();

  TerminalControls controls;
  controls.move_to = [move_to](int row, int column) {
    return Expand(tiparm(move_to, row - 1, column - 1));
  };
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
  s.painter = std::make_unique<ScreenPainter>(std::move(controls));

  s.enter_bytes = Expand(Capability("smcup"));
  s.alternate_screen = !s.enter_bytes.empty();
  s.leave_bytes = Expand(Capability("sgr0")) + Expand(Capability("cnorm"));
  if (s.alternate_screen) {
    s.leave_bytes += Expand(Capability("rmcup"));
  } else {
    // Without an alternate screen the shell goes on below the screen.
    s.leave_bytes += Expand(tiparm(move_to, kScreenRows - 1, 0)) + "\n";
  }
  // The mouse: button reports (mode 1000) in the SGR encoding (1006),
  // asked for only of a type that knows a mouse at all. Taken back first
  // on every way out, a stop included, and asked for again on return: a
  // shell that gets reports types them as garbage.
  if (s.report_mouse && Capability("kmous") != nullptr) {
    s.enter_bytes += "\x1b[?1000h\x1b[?1006h";
    s.leave_bytes.insert(0, "\x1b[?1006l\x1b[?1000l");
    s.decoder.SetMouseReports(true);
  }
  g_restore_length = std::min(s.leave_bytes.size(), sizeof g_restore_bytes);
  std::memcpy(g_restore_bytes, s.leave_bytes.data(), g_restore_length);
}

void TerminalDevice::TakeModes() {
  State& s = *state_;
  if (tcgetattr(STDIN_FILENO, &s.original_modes) != 0) return;
  termios raw = s.original_modes;
  // Keys come as they are typed, unechoed and untranslated; output goes
  // out as written, so a line feed only moves down.
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  // Ctrl-C stays a signal, so that it acts at once even while a paste
  // waits unread behind it, as the PC's break did not queue behind keys.
  // Ctrl-Z and Ctrl-\ are keys: the program gives the terminal back
  // before it stops, and nothing typed is thrown away.
  raw.c_lflag |= ISIG | NOFLSH;
  raw.c_cc[VINTR] = 0x03;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  s.raw_modes = raw;
  g_original_modes = s.original_modes;
  s.modes_taken = true;
  g_modes_taken = 1;
}

void TerminalDevice::EnterScreen() {
  State& s = *state_;
  if (s.modes_taken) tcsetattr(STDIN_FILENO, TCSANOW, &s.raw_modes);
  s.out += s.enter_bytes;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    s.rows = size.ws_row;
    s.columns = size.ws_col;
  }
  s.painter->Forget();
}

void TerminalDevice::Leave() {
  State& s = *state_;
  if (s.left) return;
  s.left = true;
  alarm(0);
  if (s.painter) WriteToTerminalWithin(s.leave_bytes);
  if (s.modes_taken) tcsetattr(STDIN_FILENO, TCSANOW, &s.original_modes);
  g_modes_taken = 0;
  if (s.handlers_installed) {
    size_t i = 0;
    for (int signal_number : kEndingSignals) sigaction(signal_number, &s.previous_actions[i++], nullptr);
    for (int signal_number : kNotedSignals) sigaction(signal_number, &s.previous_actions[i++], nullptr);
    std::set_terminate(s.previous_terminate);
    s.handlers_installed = false;
  }
  if (g_active_device == this) g_active_device = nullptr;
  for (int& fd : g_wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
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
  s.out += s.painter->Paint(screen, area);
  if (!fits && s.rows > 0) {
    ShowSizeHint(s.rows, s.columns);
    // The hint took the cursor to the last line: a name being typed has
    // it back where the next character goes.
    if (screen.CursorVisible() && screen.CursorRow() <= area.rows &&
        screen.CursorColumn() <= area.columns) {
      s.out += Expand(tiparm(Capability("cup"), screen.CursorRow() - 1, screen.CursorColumn() - 1));
    }
  }
  Flush();
}

void TerminalDevice::ShowSizeHint(int rows, int columns) {
  State& s = *state_;
  static constexpr char kHint[] = "Make the terminal at least 80 x 25 to see the whole screen.";
  s.out += Expand(tiparm(Capability("cup"), rows - 1, 0)) + Expand(Capability("rev")) +
           std::string(kHint).substr(0, static_cast<size_t>(columns)) + Expand(Capability("sgr0")) +
           Expand(Capability("el"));
  // The painter did not draw that line: it starts afresh next time.
  s.painter->Forget();
}

void TerminalDevice::Flush() {
  State& s = *state_;
  size_t done = 0;
  while (done < s.out.size()) {
    const ssize_t count = write(STDOUT_FILENO, s.out.data() + done, s.out.size() - done);
    if (count > 0) {
      done += static_cast<size_t>(count);
    } else if (count < 0 && errno == EAGAIN) {
      pollfd writable{STDOUT_FILENO, POLLOUT, 0};
      poll(&writable, 1, 100);
    } else if (count < 0 && errno == EIO) {
      s.out.clear();
      throw ProgramEnd{128 + SIGHUP, ""};  // the terminal went away
    } else if (count < 0 && errno != EINTR) {
      s.out.clear();
      RunTimeError(dos_error::kWriteError, "console write");
    }
    // A signal that cut the write ends the program now, even when the
    // terminal would never take the rest.
    if (g_terminating_signal != 0) {
      s.out.clear();
      throw ProgramEnd{128 + g_terminating_signal, ""};
    }
    // So does Ctrl-C: the break ends the program at the end of a write, and
    // the write that it cut may never end.
    if (g_interrupted && done < s.out.size()) {
      g_interrupted = 0;
      tcflush(STDIN_FILENO, TCIFLUSH);
      s.out.clear();
      throw ProgramEnd{255, "^C\n"};
    }
  }
  s.out.clear();
}

void TerminalDevice::Suspend() {
  State& s = *state_;
  // Ctrl-Z: stop as any terminal program does, and redraw on return. With
  // SIGTTOU held the terminal is given back even where the shell took it
  // first (a stop sent from outside to the whole job).
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, nullptr);
  s.out += s.leave_bytes;
  Flush();
  if (s.modes_taken) tcsetattr(STDIN_FILENO, TCSANOW, &s.original_modes);
  sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
  StopAsCtrlZ(OnSignal);
  EnterScreen();
  g_continued = 0;
  Redraw();
}

void TerminalDevice::Redraw() {
  State& s = *state_;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    s.rows = size.ws_row;
    s.columns = size.ws_col;
  }
  s.painter->Forget();
  if (s.last_screen) Show(*s.last_screen);
}

void TerminalDevice::Wait(int timeout_ms, size_t key_room, std::vector<KeyEvent>& out) {
  State& s = *state_;
  const size_t first_new = out.size();
  const int64_t deadline = MonotonicMs() + std::max(timeout_ms, 0);
  // A read of n bytes gives at most n + 1 keys' places (the first may end
  // a sequence begun before, as Esc and a letter): the read stays within
  // the room, and the rest waits in the terminal.
  const bool room = key_room >= 2;
  if (!room) s.input_waiting = true;
  bool polled = false;
  for (;;) {
    TakeSignals(out);
    const int64_t now = MonotonicMs();
    if (room && !s.input_waiting) s.decoder.Tick(now, out);
    if (out.size() > first_new) return;
    if (polled && (timeout_ms >= 0 || !room) && now >= deadline) return;
    const int wait_ms = room ? NextWaitMs(timeout_ms, deadline, now)
                             : static_cast<int>(std::max<int64_t>(0, deadline - now));
    const bool input = PollInput(s.input_waiting && room ? 0 : wait_ms, room);
    polled = true;
    if (input) ReadKeys(std::min<size_t>(key_room - 1, 512), out);
  }
}

void TerminalDevice::TakeSignals(std::vector<KeyEvent>& out) {
  if (g_terminating_signal != 0) throw ProgramEnd{128 + g_terminating_signal, ""};
  if (g_interrupted) {
    g_interrupted = 0;
    // The break empties the keyboard buffer, here the keys still unread
    // in the terminal (the rest of a paste), which would otherwise go to
    // the shell once the program has ended.
    tcflush(STDIN_FILENO, TCIFLUSH);
    out.push_back({KeyEvent::Kind::kBreak, 0});
  }
  if (g_suspend_requested) {
    g_suspend_requested = 0;
    Suspend();
  }
  if (g_continued) {
    // Stopped from outside (kill -STOP) and continued: the shell may have
    // put its own modes back and written on the screen meanwhile.
    g_continued = 0;
    State& s = *state_;
    if (s.modes_taken) tcsetattr(STDIN_FILENO, TCSANOW, &s.raw_modes);
    g_resized = 1;
  }
  if (g_resized) {
    g_resized = 0;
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

bool TerminalDevice::PollInput(int wait_ms, bool watch_input) {
  pollfd fds[2] = {{watch_input ? STDIN_FILENO : -1, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
  if (poll(fds, 2, wait_ms) < 0) {
    if (errno == EINTR) return false;
    RunTimeError(dos_error::kReadError, "console read");
  }
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  const bool input = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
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
  unsigned char bytes[512];
  const ssize_t count = read(STDIN_FILENO, bytes, std::min(max_bytes, sizeof bytes));
  if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
    // The terminal went away: the same end as a hang-up.
    throw ProgramEnd{128 + SIGHUP, ""};
  }
  if (count < 0) return;
  // Bytes that were already waiting came with those read before them.
  const int64_t arrived = s.input_waiting ? s.input_time_ms : MonotonicMs();
  s.input_waiting = static_cast<size_t>(count) == max_bytes;
  s.input_time_ms = arrived;
  std::vector<KeyEvent> decoded;
  for (ssize_t i = 0; i < count; ++i) s.decoder.Feed(bytes[i], arrived, decoded);
  for (const KeyEvent& event : decoded) {
    if (event.kind == KeyEvent::Kind::kSuspend) {
      g_suspend_requested = 1;
    } else if (event.kind == KeyEvent::Kind::kMouse && !ShowsCell(event.mouse)) {
      // Nothing the program drew is there.
    } else {
      out.push_back(event);
    }
  }
}
