// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "terminal_session.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <array>
#include <deque>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "abnormal_end.h"
#include "dos_errors.h"
#include "monotonic_clock.h"
#include "program_end.h"
#include "terminal_input.h"

namespace {

// Every signal whose default action ends the program, in three kinds.
// Those sent from outside end it from its own flow, each as its own exit
// code 128 + n; so do the real-time signals, SIGRTMIN to SIGRTMAX, which
// are counted at run time. A fault of the program's own (or the same
// signal sent) cannot wait for that: the terminal is given back from the
// handler and the signal ends the program as it would have without it.
// The rest are only noted (SIGABRT ends at once, from its handler), and
// always taken. An ending one ignored when the session opens stays
// ignored, as nohup or the program itself asked: the programs ignore
// SIGPIPE or SIGXFSZ to see a failed write instead.
constexpr std::array<int, 14> kEndingSignals = {SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                                SIGPROF, SIGXCPU, SIGXFSZ,   SIGPIPE, SIGPOLL, SIGPWR,  SIGSTKFLT};
constexpr std::array<int, 6> kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
constexpr std::array<int, 5> kNotedSignals = {SIGWINCH, SIGINT, SIGTSTP, SIGCONT, SIGABRT};

// Calls act(n) for every signal the session takes.
template <typename Act>
void ForEachTakenSignal(Act act) {
  for (int signal_number : kEndingSignals) act(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) act(signal_number);
  for (int signal_number : kFaultSignals) act(signal_number);
  for (int signal_number : kNotedSignals) act(signal_number);
}

bool IsFault(int signal_number) {
  return std::find(kFaultSignals.begin(), kFaultSignals.end(), signal_number) != kFaultSignals.end();
}

bool IsNoted(int signal_number) {
  return std::find(kNotedSignals.begin(), kNotedSignals.end(), signal_number) != kNotedSignals.end();
}

// A program the terminal does not read from may block in a write: an
// ending signal that is not acted on within this long ends it at once.
constexpr unsigned kEndingGrace_s = 1;
// How long the leaving bytes may wait for a terminal that does not read.
constexpr int kLeaveWrite_ms = 500;
// How long standard output's last words may wait.
constexpr int kLastWordsWait_ms = 300;
// How long the answers still owed at the end are waited for, beyond the
// last round trip the terminal took to answer, itself counted up to the
// longest a link is taken to have.
constexpr int kOwedAnswersWait_ms = 100;
constexpr int64_t kLongestRoundTrip_ms = 2000;
// A blocked write looks again for signals this often.
constexpr int kBlockedWriteLook_ms = 100;

constexpr char kStatusQuery[] = "\x1b[5n";
constexpr char kDeviceAttributesQuery[] = "\x1b[c";
constexpr char kCursorPositionQuery[] = "\x1b[6n";
// A 1 x 1 image that is only checked, never stored (a=q): a terminal with
// kitty graphics answers OK, any other says nothing.
constexpr char kKittyGraphicsQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// Ends whatever sequence a write cut short was in: Esc breaks off a
// control sequence, and Esc \ closes a sixel or kitty image.
constexpr char kStringTerminator[] = "\x1b\\";

// The handlers only note what came and wake the wait through a pipe;
// everything else happens in the program's own flow.
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_interrupted = 0;
volatile sig_atomic_t g_suspend_requested = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_ending_signal = 0;
int g_wake_pipe[2] = {-1, -1};

// What an end from inside a signal handler writes to give the terminal
// back, and where, made when the terminal is taken over.
char g_restore_bytes[512] = {};
size_t g_restore_length = 0;
volatile sig_atomic_t g_output_cut = 0;
int g_restore_output_fd = -1;
int g_restore_input_fd = -1;
termios g_original_modes{};
volatile sig_atomic_t g_modes_taken = 0;

TerminalSession* g_active_session = nullptr;

// The actions the session's handlers replaced, by signal number, and which
// of them it replaced; a fault's handler puts the one before it back.
struct sigaction g_previous_actions[NSIG] = {};
bool g_replaced[NSIG] = {};

void Wake() {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] ssize_t ignored = write(g_wake_pipe[1], &byte, 1);
  errno = saved;
}

// Safe inside a signal handler: the restoring bytes written if the
// terminal takes them at once, its modes back, the temporary file gone.
void RestoreFromHandler() {
  RemoveFileOfAbnormalEnd();
  if (!g_modes_taken) return;
  const int fd = g_restore_output_fd;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (g_output_cut) [[maybe_unused]] ssize_t cut = write(fd, kStringTerminator, 2);
  [[maybe_unused]] ssize_t ignored = write(fd, g_restore_bytes, g_restore_length);
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
  tcsetattr(g_restore_input_fd, TCSANOW, &g_original_modes);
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
      if (g_ending_signal != 0) {
        RestoreFromHandler();
        _exit(128 + g_ending_signal);
      }
      g_ending_signal = signal_number;
      alarm(kEndingGrace_s);
      break;
  }
  Wake();
}

// A fault, or the same signal sent: the terminal back, then the action
// there was before (the default's end with a core, or a sanitizer's
// report). A fault comes again once the handler returns; a sent signal is
// sent again, and comes once the handler returns.
void OnFault(int signal_number, siginfo_t* info, void*) {
  RestoreFromHandler();
  sigaction(signal_number, &g_previous_actions[signal_number], nullptr);
  if (info == nullptr || info->si_code <= 0) raise(signal_number);
}

// Ctrl-Z as any terminal program takes it: the whole foreground process
// group stops, as the terminal itself does on Ctrl-Z, so that the shell
// sees a stopped job; returns once the group is continued.
void StopAsCtrlZ() {
  signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  kill(0, SIGTSTP);
  // Running again.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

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
  if (g_active_session != nullptr) g_active_session->Leave();
  // The report of RunTimeErrorReport, made without allocating: memory may
  // be what ran out.
  char report[96];
  std::snprintf(report, sizeof report, "Runtime error %03d at %s.\n", error, place);
  [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, report, std::strlen(report));
  _exit(error);
}

// Writes bytes to the link for at most wait_ms: a terminal that does not
// read loses them rather than keep the program from ending.
void WriteWithinWait(ByteLink& link, std::string_view bytes, int wait_ms) {
  const int fd = link.OutputFd();
  const int flags = fcntl(fd, F_GETFL);
  const bool blocking = flags >= 0 && !(flags & O_NONBLOCK);
  if (blocking) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const int64_t give_up = MonotonicMs() + wait_ms;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = link.Write(bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN) break;
    const int64_t left = give_up - MonotonicMs();
    if (left <= 0) break;
    pollfd out{fd, POLLOUT, 0};
    poll(&out, 1, static_cast<int>(std::min<int64_t>(left, 20)));
  }
  if (blocking) fcntl(fd, F_SETFL, flags);
}

// The errors of a write or read that say the other end is gone.
bool ConnectionGone(int error) { return error == EIO || error == EPIPE || error == ECONNRESET; }

// Keys come as they are typed, unechoed and untranslated.
termios RawModes(const termios& original, const TerminalSession::Options& options) {
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  if (options.raw_output) raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  if (options.interrupt_as_signal) {
    // Ctrl-Z and Ctrl-\ are keys: the program gives the terminal back
    // before it stops, and nothing typed is thrown away.
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cc[VINTR] = 0x03;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  } else {
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  }
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

void AddEndingSignals(sigset_t* set) {
  for (int signal_number : kEndingSignals) sigaddset(set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) sigaddset(set, signal_number);
  sigaddset(set, SIGINT);
  sigaddset(set, SIGTSTP);
}

void AddFaultSignals(sigset_t* set) {
  for (int signal_number : kFaultSignals) sigaddset(set, signal_number);
}

struct TerminalSession::State {
  Options options;
  DescriptorLink descriptors{-1, -1};
  ByteLink* link = &descriptors;
  bool open = false;
  bool entered = false;
  bool utf8 = true;
  termios original_modes{};
  termios raw_modes{};
  bool modes_taken = false;
  int output_fd = -1;
  bool handlers_installed = false;
  std::terminate_handler previous_terminate = nullptr;
  std::string enter_bytes;
  std::string leave_bytes;
  std::string queued;
  size_t queued_sent = 0;
  TerminalInput input{true};
  // Answers asked for and not yet come, and those come not yet taken.
  int status_owed = 0;
  int attributes_owed = 0;
  int kitty_owed = 0;
  int cursor_owed = 0;
  std::vector<std::pair<int, int>> cursor_positions;
  bool answered = false;
  int status_reports = 0;
  // When each status query still owed was asked, oldest first, and how
  // long the last answer took.
  std::deque<int64_t> status_asked_ms;
  int64_t round_trip_ms = 0;
  // Some terminals (st) answer the attributes query but never the status
  // query: once the attributes come with an earlier status query still
  // unanswered, and no status report ever came, the attributes query is
  // what stands behind frames and the last words instead. Every terminal
  // that answers at all answers that one.
  bool status_reported = false;
  bool status_by_attributes = false;
  std::optional<std::string> attributes;
  std::optional<bool> kitty_answer;
};

TerminalSession::TerminalSession(Options options) : state_(std::make_unique<State>()) {
  state_->options = options;
}

TerminalSession::~TerminalSession() { Close(); }

bool TerminalSession::Available(int input_fd, int output_fd) {
  return isatty(input_fd) == 1 && isatty(output_fd) == 1;
}

bool TerminalSession::Open() {
  State& s = *state_;
  if (s.open) return true;
  if (s.options.link != nullptr) {
    s.link = s.options.link;
    s.options.input_fd = s.link->InputFd();
    s.options.output_fd = s.link->OutputFd();
  }
  if (s.options.needs_terminal && !Available(s.options.input_fd, s.options.output_fd)) return false;
  std::setlocale(LC_CTYPE, "");
  s.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  s.input = TerminalInput(s.utf8);
  // The C locale, asked for or left where the one asked for is missing
  // (not generated, or not forwarded over SSH), tells nothing of the
  // terminal: its keys are taken as UTF-8 where they are that.
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  if (!s.utf8 && locale != nullptr && (std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0)) {
    s.input.decoder().SetUtf8WhereValid(true);
  }
  s.output_fd = s.options.output_fd;
  if (s.options.own_output && s.options.link == nullptr) {
    const char* name = ttyname(s.options.output_fd);
    s.output_fd = name ? open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    // Without a name of its own the terminal is written as it is, more
    // only once poll says it takes more.
    if (s.output_fd < 0) s.output_fd = fcntl(s.options.output_fd, F_DUPFD_CLOEXEC, 0);
    if (s.output_fd < 0) return false;
  }
  if (s.options.link == nullptr) s.descriptors = DescriptorLink(s.options.input_fd, s.output_fd);
  if (pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    if (s.options.own_output && s.options.link == nullptr) close(s.output_fd);
    return false;
  }
  for (volatile sig_atomic_t* flag : {&g_resized, &g_interrupted, &g_suspend_requested, &g_continued, &g_ending_signal}) {
    *flag = 0;
  }
  InstallHandlers();
  // A pipe or a socket has no modes to take.
  if (isatty(s.options.input_fd) == 1 && tcgetattr(s.options.input_fd, &s.original_modes) == 0) {
    s.raw_modes = RawModes(s.original_modes, s.options);
    g_original_modes = s.original_modes;
    g_restore_input_fd = s.options.input_fd;
    g_restore_output_fd = s.output_fd;
    s.modes_taken = true;
    g_modes_taken = 1;
  }
  s.open = true;
  return true;
}

void TerminalSession::InstallHandlers() {
  State& s = *state_;
  // No SA_RESTART: a signal must cut a write the terminal does not take.
  ForEachTakenSignal([](int signal_number) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0) return;
    if (!IsNoted(signal_number) && (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    if (IsFault(signal_number)) {
      action.sa_sigaction = OnFault;
      action.sa_flags = SA_SIGINFO;
    } else {
      action.sa_handler = OnSignal;
    }
    sigfillset(&action.sa_mask);
    // The previous action is kept before the handler can need it.
    g_previous_actions[signal_number] = previous;
    g_replaced[signal_number] = true;
    sigaction(signal_number, &action, nullptr);
  });
  s.handlers_installed = true;
  g_active_session = this;
  s.previous_terminate = std::set_terminate(OnTerminate);
}

void TerminalSession::RestoreHandlers() {
  State& s = *state_;
  if (!s.handlers_installed) return;
  ForEachTakenSignal([](int signal_number) {
    if (!g_replaced[signal_number]) return;
    sigaction(signal_number, &g_previous_actions[signal_number], nullptr);
    g_replaced[signal_number] = false;
  });
  std::set_terminate(s.previous_terminate);
  s.handlers_installed = false;
  if (g_active_session == this) g_active_session = nullptr;
}

bool TerminalSession::utf8() const { return state_->utf8; }
KeyDecoder& TerminalSession::decoder() { return state_->input.decoder(); }
bool TerminalSession::Entered() const { return state_->entered; }

void TerminalSession::SetScreenBytes(std::string enter, std::string leave) {
  State& s = *state_;
  s.enter_bytes = std::move(enter);
  s.leave_bytes = std::move(leave);
  g_restore_length = 0;  // a handler never sees half of the new bytes
  const size_t length = std::min(s.leave_bytes.size(), sizeof g_restore_bytes);
  std::memcpy(g_restore_bytes, s.leave_bytes.data(), length);
  g_restore_length = length;
}

void TerminalSession::Enter() {
  State& s = *state_;
  if (!s.open) return;
  if (s.modes_taken) tcsetattr(s.options.input_fd, TCSANOW, &s.raw_modes);
  const bool cut = s.queued_sent > 0 && s.queued_sent < s.queued.size();
  s.queued = std::string(cut ? kStringTerminator : "") + s.enter_bytes;
  s.queued_sent = 0;
  g_output_cut = 0;
  s.entered = true;
}

void TerminalSession::Leave() {
  State& s = *state_;
  if (!s.entered) return;
  s.entered = false;
  alarm(0);
  LeaveScreen();
}

void TerminalSession::LeaveScreen() {
  State& s = *state_;
  // With SIGTTOU held the terminal is given back even where the shell
  // took it first (a stop sent from outside to the whole job).
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, nullptr);
  std::string bytes;
  if (s.queued_sent > 0 && s.queued_sent < s.queued.size()) bytes = kStringTerminator;
  s.queued.clear();
  s.queued_sent = 0;
  g_output_cut = 0;
  bytes += s.leave_bytes;
  // The answers still owed would reach the shell as typing: one more
  // status query, and everything up to its answer is taken.
  const bool owed = AnswersOwed() > 0 || s.answered;
  if (s.answered && s.options.query_at_leave) {
    bytes += s.status_by_attributes ? kDeviceAttributesQuery : kStatusQuery;
    ++s.status_owed;
    s.status_asked_ms.push_back(MonotonicMs());
  }
  WriteWithin(bytes, kLeaveWrite_ms);
  if (owed) SettleOwedAnswers();
  if (s.modes_taken) tcsetattr(s.options.input_fd, TCSANOW, &s.original_modes);
  sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
}

void TerminalSession::WriteWithin(const std::string& bytes, int wait_ms) { WriteWithinWait(link(), bytes, wait_ms); }

ByteLink& TerminalSession::link() { return *state_->link; }

void TerminalSession::Lost() const { throw ProgramEnd{state_->options.lost_exit_code, ""}; }

int TerminalSession::EndingCode() const {
  return g_ending_signal == SIGHUP ? state_->options.lost_exit_code : 128 + g_ending_signal;
}

void TerminalSession::SettleOwedAnswers() {
  State& s = *state_;
  const int64_t give_up = MonotonicMs() + kOwedAnswersWait_ms + std::min(s.round_trip_ms, kLongestRoundTrip_ms);
  while (AnswersOwed() > 0) {
    const int64_t left = give_up - MonotonicMs();
    pollfd in{s.options.input_fd, POLLIN, 0};
    if (left <= 0 || poll(&in, 1, static_cast<int>(left)) <= 0) break;
    std::string bytes;
    if (link().Read(512, bytes) <= 0) break;
    // Keys typed now come too late for the program.
    std::vector<KeyEvent> ignored;
    s.input.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), MonotonicMs(), ignored);
    s.status_owed = std::max(0, s.status_owed - s.input.TakeStatusReports());
    s.cursor_owed = std::max(0, s.cursor_owed - static_cast<int>(s.input.TakeCursorPositions().size()));
    if (s.input.TakeDeviceAttributes()) {
      if (s.attributes_owed > 0 || !s.status_by_attributes) {
        s.attributes_owed = 0;
      } else {
        s.status_owed = std::max(0, s.status_owed - 1);
      }
    }
    if (s.input.TakeKittyGraphicsAnswer()) s.kitty_owed = 0;
  }
  // Whatever came with them, and answers later still that are on their
  // way, would be typed into the shell.
  tcflush(s.options.input_fd, TCIFLUSH);
  s.status_owed = s.attributes_owed = s.kitty_owed = s.cursor_owed = 0;
  s.status_asked_ms.clear();
  s.input.SetAnswersOwed(false);
}

void TerminalSession::Close() {
  State& s = *state_;
  if (!s.open) return;
  Leave();
  s.open = false;
  g_modes_taken = 0;
  RestoreHandlers();
  for (int& fd : g_wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (s.options.own_output && s.options.link == nullptr && s.output_fd >= 0) close(s.output_fd);
  s.output_fd = -1;
}

TerminalSession::Happenings TerminalSession::TakeSignals(std::vector<KeyEvent>& keys) {
  State& s = *state_;
  Happenings happened;
  if (g_ending_signal != 0) throw ProgramEnd{EndingCode(), ""};
  if (g_interrupted) {
    g_interrupted = 0;
    // The break empties the keyboard buffer, here the keys still unread
    // in the terminal (the rest of a paste), which would otherwise go to
    // the shell once the program has ended.
    if (s.options.interrupt_as_signal) tcflush(s.options.input_fd, TCIFLUSH);
    keys.push_back({KeyEvent::Kind::kBreak, 0});
  }
  if (g_suspend_requested) {
    g_suspend_requested = 0;
    Suspend();
    happened.returned = true;
  }
  if (g_continued) {
    // Stopped from outside (kill -STOP) and continued: the shell may have
    // put its own modes back and written on the screen meanwhile.
    g_continued = 0;
    if (s.entered) Enter();
    happened.returned = true;
  }
  if (g_resized) {
    g_resized = 0;
    happened.resized = true;
  }
  return happened;
}

void TerminalSession::Suspend() {
  // Ctrl-Z: stop as any terminal program does; the caller draws anew.
  const bool entered = state_->entered;
  if (entered) LeaveScreen();
  StopAsCtrlZ();
  if (entered) Enter();
  g_continued = 0;
}

void TerminalSession::Queue(std::string_view bytes) { state_->queued += bytes; }

bool TerminalSession::OutputQueued() const { return state_->queued_sent < state_->queued.size(); }

bool TerminalSession::WriteQueued() {
  State& s = *state_;
  while (s.queued_sent < s.queued.size()) {
    const ssize_t n = link().Write(s.queued.data() + s.queued_sent, s.queued.size() - s.queued_sent);
    if (n > 0) {
      s.queued_sent += static_cast<size_t>(n);
      g_output_cut = s.queued_sent < s.queued.size();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return false;
    } else {
      Lost();
    }
  }
  s.queued.clear();
  s.queued_sent = 0;
  g_output_cut = 0;
  return true;
}

void TerminalSession::Drain() {
  State& s = *state_;
  auto drop = [&] {
    s.queued.clear();
    s.queued_sent = 0;
    g_output_cut = 0;
  };
  while (s.queued_sent < s.queued.size()) {
    const ssize_t count = link().Write(s.queued.data() + s.queued_sent, s.queued.size() - s.queued_sent);
    if (count > 0) {
      s.queued_sent += static_cast<size_t>(count);
    } else if (count < 0 && errno == EAGAIN) {
      pollfd writable{s.output_fd, POLLOUT, 0};
      poll(&writable, 1, kBlockedWriteLook_ms);
    } else if (count < 0 && ConnectionGone(errno)) {
      drop();
      Lost();  // the terminal or the caller went away
    } else if (count < 0 && errno != EINTR) {
      drop();
      RunTimeError(dos_error::kWriteError, "console write");
    }
    // A signal that cut the write ends the program now, even when the
    // terminal would never take the rest.
    if (g_ending_signal != 0) {
      drop();
      throw ProgramEnd{EndingCode(), ""};
    }
    // So does Ctrl-C: the break ends the program at the end of a write,
    // and the write that it cut may never end.
    if (g_interrupted && s.queued_sent < s.queued.size()) {
      g_interrupted = 0;
      tcflush(s.options.input_fd, TCIFLUSH);
      drop();
      throw ProgramEnd{255, "^C\n"};
    }
  }
  drop();
}

int TerminalSession::BytesInLine() const {
  int queued = 0;
  return ioctl(state_->output_fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

bool TerminalSession::Poll(int wait_ms, bool watch_input) {
  State& s = *state_;
  const bool output = OutputQueued();
  pollfd fds[3] = {{watch_input ? s.options.input_fd : -1, POLLIN, 0},
                   {g_wake_pipe[0], POLLIN, 0},
                   {output ? s.output_fd : -1, POLLOUT, 0}};
  if (poll(fds, 3, wait_ms) < 0) {
    if (errno == EINTR) return false;
    RunTimeError(dos_error::kReadError, "console read");
  }
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  if (fds[2].revents & (POLLHUP | POLLERR)) Lost();
  return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

size_t TerminalSession::ReadInput(size_t max_bytes, int64_t at_ms, std::vector<KeyEvent>& keys) {
  State& s = *state_;
  std::string bytes;
  const ssize_t count = link().Read(std::min<size_t>(max_bytes, 512), bytes);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  // End of input or an error: the terminal is gone, as after a hang-up.
  if (count <= 0) Lost();
  std::vector<KeyEvent> decoded;
  s.input.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at_ms, decoded);
  for (const KeyEvent& key : decoded) {
    if (key.kind == KeyEvent::Kind::kSuspend) {
      if (s.options.job_control) g_suspend_requested = 1;
    } else {
      keys.push_back(key);
    }
  }
  int reports = s.input.TakeStatusReports();
  if (reports > 0) s.status_reported = true;
  if (auto attributes = s.input.TakeDeviceAttributes()) {
    if (s.status_by_attributes && s.attributes_owed == 0) {
      // The answer to the query behind a frame.
      ++reports;
    } else {
      s.attributes = std::move(attributes);
      s.attributes_owed = 0;
      // Terminals answer in order: a kitty query asked before it that has
      // no answer by now has none, and neither has a status query.
      s.kitty_owed = 0;
      if (s.status_owed > 0 && !s.status_reported) {
        s.status_by_attributes = true;
        s.status_owed = 0;
        s.status_asked_ms.clear();
      }
      s.answered = true;
    }
  }
  s.status_reports += reports;
  s.status_owed = std::max(0, s.status_owed - reports);
  for (int i = 0; i < reports && !s.status_asked_ms.empty(); ++i) {
    s.round_trip_ms = MonotonicMs() - s.status_asked_ms.front();
    s.status_asked_ms.pop_front();
  }
  if (auto kitty = s.input.TakeKittyGraphicsAnswer()) {
    s.kitty_answer = kitty;
    s.kitty_owed = 0;
  }
  for (const auto& position : s.input.TakeCursorPositions()) {
    s.cursor_positions.push_back(position);
    s.cursor_owed = std::max(0, s.cursor_owed - 1);
    s.answered = true;
  }
  if (reports > 0) s.answered = true;
  s.input.SetAnswersOwed(AnswersOwed() > 0);
  s.input.SetCursorReportsOwed(s.cursor_owed > 0);
  return static_cast<size_t>(count);
}

void TerminalSession::TickInput(int64_t now_ms, std::vector<KeyEvent>& keys) { state_->input.Tick(now_ms, keys); }

std::optional<int64_t> TerminalSession::InputDeadline() const { return state_->input.Deadline(); }

void TerminalSession::Ask(Query query) {
  State& s = *state_;
  switch (query) {
    case Query::kDeviceAttributes:
      Queue(kDeviceAttributesQuery);
      ++s.attributes_owed;
      break;
    case Query::kStatus:
      Queue(s.status_by_attributes ? kDeviceAttributesQuery : kStatusQuery);
      ++s.status_owed;
      s.status_asked_ms.push_back(MonotonicMs());
      break;
    case Query::kKittyGraphics:
      Queue(kKittyGraphicsQuery);
      ++s.kitty_owed;
      break;
    case Query::kCursorPosition:
      Queue(kCursorPositionQuery);
      ++s.cursor_owed;
      s.input.SetCursorReportsOwed(true);
      break;
  }
  s.input.SetAnswersOwed(true);
}

void TerminalSession::ForgetCursorAnswers() {
  State& s = *state_;
  s.cursor_owed = 0;
  s.input.SetCursorReportsOwed(false);
  s.input.SetAnswersOwed(AnswersOwed() > 0);
}

int TerminalSession::AnswersOwed() const {
  const State& s = *state_;
  return s.status_owed + s.attributes_owed + s.kitty_owed + s.cursor_owed;
}

bool TerminalSession::Answers() const { return state_->answered; }

int TerminalSession::TakeStatusReports() {
  const int reports = state_->status_reports;
  state_->status_reports = 0;
  return reports;
}

std::vector<std::pair<int, int>> TerminalSession::TakeCursorPositions() {
  std::vector<std::pair<int, int>> positions;
  positions.swap(state_->cursor_positions);
  return positions;
}

std::optional<std::string> TerminalSession::TakeDeviceAttributes() {
  auto attributes = std::move(state_->attributes);
  state_->attributes.reset();
  return attributes;
}

std::optional<bool> TerminalSession::TakeKittyGraphicsAnswer() {
  auto answer = state_->kitty_answer;
  state_->kitty_answer.reset();
  return answer;
}

TerminalSize TerminalSession::Size() const {
  winsize size{};
  if (ioctl(state_->options.output_fd, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel};
}

const char* TerminalMultiplexer() {
  auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string_view(value == nullptr ? "" : value);
  };
  // One may run inside the other, and each passes its own variable on:
  // TERM names the inner one where it can, tmux's own type first.
  if (variable("TERM").starts_with("tmux")) return "tmux";
  if (!variable("STY").empty()) return "GNU screen";
  if (!variable("TMUX").empty()) return "tmux";
  if (variable("TERM").starts_with("screen")) return "GNU screen";
  return nullptr;
}

void WriteToTerminalWithin(std::string_view bytes) {
  DescriptorLink standard_output(STDIN_FILENO, STDOUT_FILENO);
  WriteWithinWait(standard_output, bytes, kLastWordsWait_ms);
}
