// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "terminal_display.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "job_control.h"
#include "kitty_encoder.h"
#include "monotonic_clock.h"
#include "palette.h"
#include "program_end.h"
#include "sixel_encoder.h"
#include "terminal_frame.h"
#include "terminal_input.h"

extern char** environ;

namespace {

constexpr int64_t kFrameInterval_us = 1'000'000 / TerminalDisplay::kFramesPerSecond;
// A frame counts as shown when the terminal answers the status query sent
// behind it. An answer may take a slow link's round trip; after this long
// without one the next frame goes anyway, so a terminal that stops
// answering only slows the pictures down.
constexpr int64_t kReportPatience_ms = 1000;
// A line that still holds bytes (a serial line: a pseudo-terminal always
// says none) is looked at again this soon.
constexpr int64_t kQueueLook_ms = 5;
// What is still to go when the show ends gets this long to leave.
constexpr int kLeaveWrite_ms = 500;

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr char kDeviceAttributesQuery[] = "\x1b[c";
constexpr char kStatusQuery[] = "\x1b[5n";
// Ends whatever sequence a frame cut short was in: Esc breaks off a
// control sequence, and Esc \ closes a sixel or kitty image.
constexpr char kStringTerminator[] = "\x1b\\";
// The letterbox around the picture is black, whatever the terminal's own
// background.
constexpr char kClearScreen[] = "\x1b[0m\x1b[40m\x1b[2J";
constexpr std::array<uint32_t, 16> kPaletteNumbers = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr char kSizeHint[] = "Make the terminal at least 20 x 8 to see the show.";

// The handlers only note what came and wake the wait through a pipe.
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_interrupted = 0;
volatile sig_atomic_t g_suspend = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_ending_signal = 0;
int g_wake[2] = {-1, -1};

void NoteSignal(int number) {
  const int saved = errno;
  switch (number) {
    case SIGWINCH: g_resized = 1; break;
    case SIGINT: g_interrupted = 1; break;
    case SIGTSTP: g_suspend = 1; break;
    case SIGCONT: g_continued = 1; break;
    default: g_ending_signal = number; break;
  }
  const char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(g_wake[1], &byte, 1);
  errno = saved;
}

constexpr std::array<int, 7> kSignals = {SIGWINCH, SIGINT, SIGTSTP, SIGCONT, SIGTERM, SIGHUP, SIGQUIT};

int64_t NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

[[noreturn]] void LostTerminal() { throw ProgramEnd{128 + SIGHUP, ""}; }

}  // namespace

struct TerminalDisplay::State {
  Options options;
  bool open = false;
  bool entered = false;
  termios original_modes{};
  bool have_original_modes = false;
  std::array<struct sigaction, kSignals.size()> previous_actions{};
  // Our own description of the terminal, non-blocking, so that the shell's
  // stays as it was.
  int output_fd = -1;
  bool utf8 = true;
  TerminalInput input{true};
  std::vector<KeyEvent> keys;

  TerminalAbilities abilities;
  bool answers_queries = false;
  std::unique_ptr<TerminalPicture> picture;
  std::unique_ptr<SymbolWriter> symbols;
  TerminalPageScaler scaler;
  TerminalSize size;
  PictureLayout layout;
  bool hint_shown = false;
  bool redraw_all = true;

  // The newest state of the show, and whether the terminal has it yet.
  Page newest{};
  bool have_newest = false;
  bool newest_sent = true;

  // The bytes of the frame on its way and how far they have gone.
  std::string pending;
  size_t pending_sent = 0;
  // The frame on its way waits for the answer to its status query; every
  // query asked and not yet answered is owed, and taken before the end.
  bool status_awaited = false;
  int64_t status_asked_ms = 0;
  int reports_owed = 0;
  int64_t next_frame_us = 0;
  int64_t look_again_ms = 0;

  std::vector<uint32_t> pixels;
  std::vector<SymbolCell> cells;
  // The image modes: the picture in palette numbers, encoded by our own
  // encoders, which know it has 16 flat colours.
  std::vector<uint8_t> palette_numbers;
  SixelEncoder sixels;
  KittyEncoder kitty;
};

TerminalDisplay::TerminalDisplay() : TerminalDisplay(Options{}) {}

TerminalDisplay::TerminalDisplay(Options options) : state_(std::make_unique<State>()) {
  state_->options = options;
}

TerminalDisplay::~TerminalDisplay() { Close(); }

bool TerminalDisplay::Available(int input_fd, int output_fd) {
  return isatty(input_fd) == 1 && isatty(output_fd) == 1;
}

bool TerminalDisplay::IsOpen() const { return state_->open; }

std::string TerminalDisplay::FailureReason() const {
  return state_->open ? std::string() : "standard input and output are not a terminal";
}

PictureMode TerminalDisplay::mode() const { return state_->abilities.mode; }

bool TerminalDisplay::Open() {
  State& s = *state_;
  if (s.open) return true;
  if (!Available(s.options.input_fd, s.options.output_fd)) return false;
  s.have_original_modes = tcgetattr(s.options.input_fd, &s.original_modes) == 0;
  if (!s.have_original_modes) return false;

  std::setlocale(LC_CTYPE, "");
  s.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  s.input = TerminalInput(s.utf8);
  s.abilities = DetectTerminalAbilities(environ);

  const char* name = ttyname(s.options.output_fd);
  s.output_fd = name ? open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  // Without a name of its own the terminal is written as it is, a frame
  // only once poll says it takes more.
  if (s.output_fd < 0) s.output_fd = fcntl(s.options.output_fd, F_DUPFD_CLOEXEC, 0);
  if (s.output_fd < 0 || pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    if (s.output_fd >= 0) close(s.output_fd);
    s.output_fd = -1;
    return false;
  }
  for (size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[i], &action, &s.previous_actions[i]);
  }
  for (volatile sig_atomic_t* flag : {&g_resized, &g_interrupted, &g_suspend, &g_continued, &g_ending_signal}) *flag = 0;
  s.open = true;
  Enter();

  // The terminal's attributes tell sixels where its name does not, and an
  // answer at all tells that it answers the status query behind frames.
  s.pending = kDeviceAttributesQuery;
  s.pending_sent = 0;
  const int64_t give_up = MonotonicMs() + kQueryTimeout_ms;
  std::optional<std::string> attributes;
  while (!attributes && MonotonicMs() < give_up) {
    Pump(give_up, false);
    attributes = s.input.TakeDeviceAttributes();
  }
  s.answers_queries = attributes.has_value();
  if (s.options.mode) {
    s.abilities.mode = *s.options.mode;
  } else if (s.abilities.mode == PictureMode::kSymbols && attributes && DeviceAttributesHaveSixel(*attributes)) {
    s.abilities.mode = PictureMode::kSixel;
  }
  s.picture = std::make_unique<TerminalPicture>(s.abilities.mode, s.abilities.colours, s.utf8);
  s.symbols = std::make_unique<SymbolWriter>(s.abilities.colours, s.utf8);
  ReadSize();
  s.next_frame_us = NowUs();
  return true;
}

void TerminalDisplay::Enter() {
  State& s = *state_;
  termios raw = s.original_modes;
  // Every key as it is typed, Ctrl-C and Ctrl-Z included: the show acts on
  // them itself.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(s.options.input_fd, TCSANOW, &raw);
  s.entered = true;
  const bool cut_short = s.pending_sent > 0 && s.pending_sent < s.pending.size();
  s.pending = std::string(cut_short ? kStringTerminator : "") + kEnterScreen;
  s.pending_sent = 0;
  s.redraw_all = true;
  s.hint_shown = false;
  s.status_awaited = false;
  WritePending();
}

void TerminalDisplay::Leave() {
  State& s = *state_;
  if (!s.entered) return;
  s.entered = false;
  std::string bytes;
  if (s.pending_sent > 0 && s.pending_sent < s.pending.size()) bytes = kStringTerminator;
  s.pending.clear();
  s.pending_sent = 0;
  if (s.picture && s.abilities.mode == PictureMode::kKitty) bytes += KittyEncoder::DeleteSequence();
  bytes += kLeaveScreen;
  // The answers still owed would reach the shell as typing: one more
  // query, and everything up to its answer is taken, for a short while.
  if (s.answers_queries) {
    bytes += kStatusQuery;
    ++s.reports_owed;
  }
  // A terminal that takes nothing more must not hold the ending up.
  const int64_t give_up = MonotonicMs() + kLeaveWrite_ms;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(s.output_fd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    const int64_t left = give_up - MonotonicMs();
    if (left <= 0) break;
    pollfd out{s.output_fd, POLLOUT, 0};
    poll(&out, 1, static_cast<int>(left));
  }
  if (sent == bytes.size()) TakeOwedAnswers();
  s.reports_owed = 0;
  s.status_awaited = false;
  if (s.have_original_modes) tcsetattr(s.options.input_fd, TCSANOW, &s.original_modes);
}

void TerminalDisplay::TakeOwedAnswers() {
  State& s = *state_;
  const int64_t give_up = MonotonicMs() + kQueryTimeout_ms;
  while (s.reports_owed > 0) {
    const int64_t left = give_up - MonotonicMs();
    pollfd in{s.options.input_fd, POLLIN, 0};
    if (left <= 0 || poll(&in, 1, static_cast<int>(left)) <= 0) return;
    uint8_t bytes[512];
    const ssize_t count = read(s.options.input_fd, bytes, sizeof bytes);
    if (count <= 0) return;
    // Keys typed now come too late for the show.
    std::vector<KeyEvent> ignored;
    s.input.Feed(bytes, static_cast<size_t>(count), MonotonicMs(), ignored);
    s.reports_owed -= s.input.TakeStatusReports();
  }
}

void TerminalDisplay::Close() {
  State& s = *state_;
  if (!s.open) return;
  Leave();
  s.open = false;
  for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &s.previous_actions[i], nullptr);
  for (int& fd : g_wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (s.output_fd >= 0) close(s.output_fd);
  s.output_fd = -1;
}

void TerminalDisplay::Suspend() {
  // Ctrl-Z: stop as any terminal program does, and draw anew on return.
  Leave();
  StopAsCtrlZ(NoteSignal);
  Enter();
  g_continued = 0;
  ReadSize();
}

void TerminalDisplay::ReadSize() {
  State& s = *state_;
  winsize size{};
  if (ioctl(s.options.output_fd, TIOCGWINSZ, &size) == 0) {
    s.size = {size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel};
  }
  s.layout = LayOutPicture(s.size, s.abilities.mode);
  if (!s.layout.too_small) {
    s.picture->SetGeometry(s.layout.columns, s.layout.rows, s.layout.cell_width_px, s.layout.cell_height_px);
    s.scaler.SetSize(s.layout.width_px, s.layout.height_px);
  }
  s.redraw_all = true;
  s.hint_shown = false;
}

void TerminalDisplay::Present(const Page& page) {
  State& s = *state_;
  if (!s.open) return;
  s.newest = page;
  s.have_newest = true;
  s.newest_sent = false;
  // Sleep until the frame is due, taking input meanwhile; a frame far
  // behind starts the count afresh.
  const int64_t now = NowUs();
  if (now > s.next_frame_us + 2 * kFrameInterval_us) s.next_frame_us = now;
  Pump(s.next_frame_us / 1000, false);
  while (NowUs() < s.next_frame_us) {
    timespec rest{0, static_cast<long>((s.next_frame_us - NowUs()) * 1000)};
    if (rest.tv_nsec > 0) nanosleep(&rest, nullptr);
  }
  s.next_frame_us += kFrameInterval_us;
  Service();
}

void TerminalDisplay::TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) {
  State& s = *state_;
  if (!s.open) {
    if (timeout_ms > 0) {
      timespec rest{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
      nanosleep(&rest, nullptr);
    }
    return;
  }
  Pump(timeout_ms < 0 ? -1 : MonotonicMs() + timeout_ms, true);
  out.insert(out.end(), s.keys.begin(), s.keys.end());
  s.keys.clear();
}

void TerminalDisplay::Pump(int64_t deadline_ms, bool stop_at_key) {
  State& s = *state_;
  for (bool first = true;; first = false) {
    HandleSignals();
    s.input.Tick(MonotonicMs(), s.keys);
    Service();
    if (stop_at_key && !s.keys.empty()) return;
    const int64_t now = MonotonicMs();
    if (!first && deadline_ms >= 0 && now >= deadline_ms) return;

    int64_t wait_ms = deadline_ms < 0 ? -1 : std::max<int64_t>(0, deadline_ms - now);
    auto sooner = [&](int64_t at_ms) {
      const int64_t until = std::max<int64_t>(0, at_ms - now);
      wait_ms = wait_ms < 0 ? until : std::min(wait_ms, until);
    };
    if (auto input_deadline = s.input.Deadline()) sooner(*input_deadline);
    if (s.status_awaited) sooner(s.status_asked_ms + kReportPatience_ms);
    if (s.look_again_ms > now) sooner(s.look_again_ms);
    const bool output_waiting = s.pending_sent < s.pending.size();
    pollfd fds[3] = {{s.options.input_fd, POLLIN, 0},
                     {g_wake[0], POLLIN, 0},
                     {s.output_fd, static_cast<short>(output_waiting ? POLLOUT : 0), 0}};
    const int ready = poll(fds, 3, static_cast<int>(wait_ms));
    if (ready < 0 && errno != EINTR) LostTerminal();
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (read(g_wake[0], drain, sizeof drain) > 0) {
      }
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadInput();
    if (ready > 0 && (fds[2].revents & (POLLHUP | POLLERR))) LostTerminal();
  }
}

void TerminalDisplay::HandleSignals() {
  State& s = *state_;
  if (g_ending_signal != 0) throw ProgramEnd{128 + g_ending_signal, ""};
  if (g_interrupted) {
    g_interrupted = 0;
    s.keys.push_back({KeyEvent::Kind::kBreak, 0});
  }
  if (g_suspend) {
    g_suspend = 0;
    Suspend();
  }
  if (g_continued) {
    // Stopped from outside and running again: the terminal may have been
    // used meanwhile.
    g_continued = 0;
    Enter();
    g_resized = 1;
  }
  if (g_resized) {
    g_resized = 0;
    ReadSize();
  }
}

void TerminalDisplay::ReadInput() {
  State& s = *state_;
  uint8_t bytes[512];
  const ssize_t count = read(s.options.input_fd, bytes, sizeof bytes);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // End of input or an error: the terminal is gone, as after a hang-up.
  if (count <= 0) LostTerminal();
  std::vector<KeyEvent> keys;
  s.input.Feed(bytes, static_cast<size_t>(count), MonotonicMs(), keys);
  for (const KeyEvent& key : keys) {
    if (key.kind == KeyEvent::Kind::kSuspend) {
      g_suspend = 1;
    } else {
      s.keys.push_back(key);
    }
  }
  const int reports = s.input.TakeStatusReports();
  if (reports > 0) s.status_awaited = false;
  s.reports_owed = std::max(0, s.reports_owed - reports);
}

void TerminalDisplay::WritePending() {
  State& s = *state_;
  while (s.pending_sent < s.pending.size()) {
    const ssize_t n = write(s.output_fd, s.pending.data() + s.pending_sent, s.pending.size() - s.pending_sent);
    if (n > 0) {
      s.pending_sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      LostTerminal();
    }
  }
  s.pending.clear();
  s.pending_sent = 0;
}

void TerminalDisplay::Service() {
  State& s = *state_;
  if (!s.entered) return;
  WritePending();
  if (!s.pending.empty()) return;
  if (s.layout.too_small) {
    if (!s.hint_shown) {
      s.pending = std::string(kClearScreen) + "\x1b[H" +
                  std::string(kSizeHint).substr(0, static_cast<size_t>(std::max(s.size.columns, 0)));
      s.hint_shown = true;
      WritePending();
    }
    return;
  }
  if (!s.have_newest || (s.newest_sent && !s.redraw_all)) return;
  // The frame before must have left first: the terminal has answered for
  // it, and nothing is queued in the line.
  if (s.status_awaited) {
    if (MonotonicMs() < s.status_asked_ms + kReportPatience_ms) return;
    s.status_awaited = false;
  }
  int queued = 0;
  if (ioctl(s.output_fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
    s.look_again_ms = MonotonicMs() + kQueueLook_ms;
    return;
  }
  RenderFrame(s.pending);
  if (s.answers_queries) {
    s.pending += kStatusQuery;
    ++s.reports_owed;
    s.status_awaited = true;
    s.status_asked_ms = MonotonicMs();
  }
  s.newest_sent = true;
  s.redraw_all = false;
  WritePending();
}

void TerminalDisplay::RenderFrame(std::string& out) {
  State& s = *state_;
  out.clear();
  if (s.abilities.mode == PictureMode::kSymbols) {
    s.scaler.Scale(s.newest, s.picture->InputPalette(), s.pixels);
    if (s.redraw_all) s.symbols->Invalidate();
    s.picture->RenderSymbols(s.pixels.data(), s.layout.width_px, s.layout.height_px, s.cells);
    s.symbols->Write(s.cells, s.layout, out);
    return;
  }
  // Scaled through a palette of the numbers themselves, the picture holds
  // palette numbers.
  s.scaler.Scale(s.newest, kPaletteNumbers, s.pixels);
  s.palette_numbers.assign(s.pixels.begin(), s.pixels.end());
  if (s.redraw_all) out += kClearScreen;
  out += "\x1b[" + std::to_string(s.layout.row + 1) + ';' + std::to_string(s.layout.column + 1) + 'H';
  if (s.abilities.mode == PictureMode::kSixel) {
    s.sixels.Encode(s.palette_numbers.data(), s.layout.width_px, s.layout.height_px, kDefaultPalette, out);
  } else {
    s.kitty.Encode(s.palette_numbers.data(), s.layout.width_px, s.layout.height_px, kDefaultPalette,
                   s.layout.columns, s.layout.rows, out);
  }
}
