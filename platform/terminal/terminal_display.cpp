// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "terminal_display.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "escaped_text.h"
#include "kitty_encoder.h"
#include "monotonic_clock.h"
#include "palette.h"
#include "sixel_encoder.h"
#include "terminal_device.h"
#include "terminal_frame.h"
#include "terminal_input.h"

extern char** environ;

namespace {

// A frame counts as shown when the terminal answers the status query sent
// behind it. An answer may take a distant link's round trip (up to 2 s)
// and the frame's own time on the line; after this long without one the
// next frame goes anyway, so a terminal that stops answering only slows
// the pictures down.
constexpr int64_t kReportPatience_ms = 2500;
// A line that still holds bytes (a serial line: a pseudo-terminal always
// says none) is looked at again this soon.
constexpr int64_t kQueueLook_ms = 5;

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// The letterbox around the picture is black, whatever the terminal's own
// background.
constexpr char kClearScreen[] = "\x1b[0m\x1b[40m\x1b[2J";
// The hint in a terminal too small for the picture, in colours of its own
// (light grey on black, readable on a light theme as on a dark one), the
// longest that fits, its words wrapped to the terminal's width.
constexpr const char* kSizeHints[] = {"Make the terminal at least 20 x 8 to see the show.",
                                      "At least 20 x 8 to see the show.", "20 x 8"};
constexpr char kHintColours[] = "\x1b[0;37;40m";

// The hint's words in lines of at most columns; none when a word is longer
// or the lines more than rows.
std::vector<std::string> Wrapped(std::string_view hint, int columns, int rows) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < hint.size()) {
    const size_t end = std::min(hint.find(' ', at), hint.size());
    const std::string_view word = hint.substr(at, end - at);
    if (static_cast<int>(word.size()) > columns) return {};
    if (lines.empty() || static_cast<int>(lines.back().size() + 1 + word.size()) > columns) {
      lines.emplace_back(word);
    } else {
      lines.back() += ' ';
      lines.back() += word;
    }
    at = end + 1;
  }
  return static_cast<int>(lines.size()) <= rows ? lines : std::vector<std::string>{};
}

std::string SizeHint(int columns, int rows) {
  std::string out = std::string(kClearScreen) + kHintColours;
  for (const char* hint : kSizeHints) {
    const std::vector<std::string> lines = Wrapped(hint, columns, rows);
    for (size_t row = 0; row < lines.size(); ++row) {
      out += "\x1b[" + std::to_string(row + 1) + ";1H" + lines[row];
    }
    if (!lines.empty()) break;
  }
  return out;
}

}  // namespace

struct TerminalDisplay::State {
  Options options;
  // Every key as it is typed, Ctrl-C and Ctrl-Z included: the show acts
  // on them itself.
  TerminalSession session;
  bool open = false;
  // Why Open failed, when it was not for want of a terminal.
  std::string failure;
  // What the user is told once the terminal is given back.
  std::string note;
  std::vector<KeyEvent> keys;

  TerminalAbilities abilities;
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

  // The frame on its way waits for the answer to the query sent behind
  // it; before the terminal has ever answered, for the answer to the
  // first query, until the patience runs out once.
  bool status_awaited = false;
  int64_t status_asked_ms = 0;
  bool silent = false;
  int64_t look_again_ms = 0;

  // The picture in palette numbers, made from the page in rendered: the
  // next frame makes again only the rows whose page rows changed, and
  // symbols look again only at the cells on them. Not valid after a
  // change of size.
  std::vector<uint8_t> palette_numbers;
  Page rendered{};
  bool rendered_valid = false;
  std::vector<uint8_t> rows_changed;
  std::vector<SymbolCell> cells;
  std::string frame;
  // The image modes' own encoders, which know the picture has 16 flat
  // colours.
  SixelEncoder sixels;
  KittyEncoder kitty;

  explicit State(const Options& given)
      : options(given), session({.input_fd = given.input_fd, .output_fd = given.output_fd, .own_output = true}) {}
};

TerminalDisplay::TerminalDisplay() : TerminalDisplay(Options{}) {}

TerminalDisplay::TerminalDisplay(Options options) : state_(std::make_unique<State>(options)) {}

TerminalDisplay::~TerminalDisplay() { Close(); }

bool TerminalDisplay::Available(int input_fd, int output_fd) { return TerminalSession::Available(input_fd, output_fd); }

std::string TerminalDisplay::FailureReason() const {
  if (state_->open) return {};
  return state_->failure.empty() ? "standard input and output are not a terminal" : state_->failure;
}

namespace {

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

bool TerminalDisplay::Open() {
  State& s = *state_;
  if (s.open) return true;
  const std::string_view term = Environment("TERM");
  if (term.empty() || term == "dumb") {
    // Such a terminal cannot place the cursor: a picture drawn on it runs
    // together on one line.
    s.failure = "the terminal type \"" + EscapedForTerminal(term) + "\" cannot hold a picture";
    return false;
  }
  if (!s.session.Open()) return false;
  s.abilities = DetectTerminalAbilities(environ);
  s.session.SetScreenBytes(kEnterScreen, kLeaveScreen);
  s.open = true;
  Enter();
  // Kitty graphics answer their own query, where TERM often does not
  // name kitty (over SSH); the terminal's attributes tell sixels where
  // its name does not, and an answer at all tells that it answers the
  // status query behind frames. Terminals answer in order, so the
  // attributes come last: a status query before them that they overtake
  // is one the terminal never answers. tmux and GNU screen take the query's string
  // (ESC _ ... ESC \) for a title and show it in their status line and
  // the window's title long after the show; they pass no kitty images on
  // anyway, so inside them nothing is asked.
  if (term != "linux" && TerminalMultiplexer() == nullptr) s.session.Ask(TerminalSession::Query::kKittyGraphics);
  s.session.Ask(TerminalSession::Query::kStatus);
  s.session.Ask(TerminalSession::Query::kDeviceAttributes);
  s.status_asked_ms = MonotonicMs();
  ChoosePicture();
  s.picture = std::make_unique<TerminalPicture>(s.abilities.colours, s.session.utf8(), s.abilities.sextants);
  s.symbols = std::make_unique<SymbolWriter>(s.abilities.colours, s.session.utf8(),
                                             TerminfoErasesInColour(std::getenv("TERM")));
  ReadSize();
  return true;
}

void TerminalDisplay::ChoosePicture() {
  State& s = *state_;
  const int64_t give_up = MonotonicMs() + kQueryTimeout_ms;
  std::optional<std::string> attributes;
  while (!attributes && MonotonicMs() < give_up) {
    Pump(give_up, false);
    attributes = s.session.TakeDeviceAttributes();
  }
  const bool kitty = s.session.TakeKittyGraphicsAnswer().value_or(false);
  if (s.options.mode) {
    s.abilities.mode = *s.options.mode;
  } else if (kitty) {
    s.abilities.mode = PictureMode::kKitty;
  } else if (s.abilities.mode == PictureMode::kSymbols && attributes && DeviceAttributesHaveSixel(*attributes)) {
    s.abilities.mode = PictureMode::kSixel;
  }
  // Kitty draws the sextants itself, whatever TERM says.
  if (kitty) s.abilities.sextants = true;
  // terminfo has the last word where it knows fewer colours than libchafa
  // guesses (vt100 has none): a terminal without colours gets the two of
  // its own.
  const int terminfo_colours = TerminfoColourCount(std::getenv("TERM"));
  if (terminfo_colours == 0) s.abilities.colours = ColourDepth::kNone;
  if (terminfo_colours > 0 && terminfo_colours < 256 && s.abilities.colours > ColourDepth::k16) {
    s.abilities.colours = ColourDepth::k16;
  }
  // GNU screen passes 256 colours on, but drops 24-bit ones, whatever the
  // terminal around it has.
  if (InsideGnuScreen() && s.abilities.colours == ColourDepth::kDirect) s.abilities.colours = ColourDepth::k256;
  const char* multiplexer = TerminalMultiplexer();
  if (s.abilities.mode != PictureMode::kSymbols && multiplexer != nullptr) {
    s.note = std::string("promo: ") + multiplexer + " does not pass " +
             (s.abilities.mode == PictureMode::kSixel ? "sixels" : "kitty images") + " on; the show was in symbols.\n";
    s.abilities.mode = PictureMode::kSymbols;
  }
}

void TerminalDisplay::Enter() {
  State& s = *state_;
  s.session.Enter();
  Reentered();
}

void TerminalDisplay::Reentered() {
  State& s = *state_;
  s.redraw_all = true;
  s.hint_shown = false;
  s.status_awaited = false;
  s.session.WriteQueued();
}

void TerminalDisplay::Close() {
  State& s = *state_;
  if (!s.open) return;
  s.session.Close();
  s.status_awaited = false;
  s.open = false;
  // Said once the terminal shows the shell's screen again.
  if (!s.note.empty()) std::fputs(s.note.c_str(), stderr);
  s.note.clear();
}

void TerminalDisplay::ReadSize() {
  State& s = *state_;
  const TerminalSize size = s.session.Size();
  if (size.columns > 0 || size.rows > 0) s.size = size;
  SetScreenBytes();
  s.layout = LayOutPicture(s.size, s.abilities.mode);
  if (!s.layout.too_small) {
    s.picture->SetGeometry(s.layout.columns, s.layout.rows, s.layout.cell_width_px, s.layout.cell_height_px);
    s.scaler.SetSize(s.layout.width_px, s.layout.height_px);
  }
  s.rendered_valid = false;
  s.redraw_all = true;
  s.hint_shown = false;
}

void TerminalDisplay::SetScreenBytes() {
  State& s = *state_;
  std::string leave;
  if (s.abilities.mode == PictureMode::kKitty) leave = KittyEncoder::DeleteSequence();
  leave += kLeaveScreen;
  // GNU screen has no alternate screen unless told: the picture would
  // stay under the closing line. Cleared, with the cursor on the last
  // line, as curses programs leave it.
  if (InsideGnuScreen()) {
    leave += "\x1b[H\x1b[2J\x1b[" + std::to_string(std::max(s.size.rows, 1)) + ";1H";
  }
  s.session.SetScreenBytes(kEnterScreen, leave);
}

void TerminalDisplay::Present(const Page& page) {
  State& s = *state_;
  if (!s.open) return;
  s.newest = page;
  s.have_newest = true;
  s.newest_sent = false;
  Service();
}

void TerminalDisplay::WaitUntil(int64_t at_us) {
  if (!state_->open) return GraphicsDisplay::WaitUntil(at_us);
  Pump(at_us / 1000, false);
  // The rest of the last millisecond.
  GraphicsDisplay::WaitUntil(at_us);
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
    s.session.TickInput(MonotonicMs(), s.keys);
    Service();
    if (stop_at_key && !s.keys.empty()) return;
    const int64_t now = MonotonicMs();
    if (!first && deadline_ms >= 0 && now >= deadline_ms) return;
    if (s.session.Poll(static_cast<int>(NextWaitMs(deadline_ms, now)), true)) ReadInput();
  }
}

int64_t TerminalDisplay::NextWaitMs(int64_t deadline_ms, int64_t now_ms) const {
  const State& s = *state_;
  SoonestWait wait(now_ms, deadline_ms);
  if (auto input_deadline = s.session.InputDeadline()) wait.Before(*input_deadline);
  if (s.status_awaited) wait.Before(s.status_asked_ms + kReportPatience_ms);
  if (s.look_again_ms > now_ms) wait.Before(s.look_again_ms);
  return wait.ms();
}

void TerminalDisplay::HandleSignals() {
  State& s = *state_;
  const TerminalSession::Happenings happened = s.session.TakeSignals(s.keys);
  if (happened.returned) Reentered();
  // While Open still waits for the terminal's answers there is no picture
  // to size: Open reads the size once it has made one, which takes in a
  // resize or a return that came before.
  if ((happened.returned || happened.resized) && s.picture) ReadSize();
}

void TerminalDisplay::ReadInput() {
  State& s = *state_;
  s.session.ReadInput(512, MonotonicMs(), s.keys);
  if (s.session.TakeStatusReports() > 0 || (s.session.Answers() && s.session.AnswersOwed() == 0)) {
    s.status_awaited = false;
  }
}

void TerminalDisplay::Service() {
  State& s = *state_;
  if (!s.session.Entered()) return;
  if (!s.session.WriteQueued()) return;
  if (s.layout.too_small) {
    if (!s.hint_shown) {
      s.session.Queue(SizeHint(s.size.columns, s.size.rows));
      s.hint_shown = true;
      s.session.WriteQueued();
    }
    return;
  }
  if (!s.have_newest || (s.newest_sent && !s.redraw_all)) return;
  if (!FrameBeforeTaken()) return;
  RenderFrame(s.frame);
  s.session.Queue(s.frame);
  // Pacing starts with the first answer, however late it comes; before
  // it the frame waits for the answer to the attributes query.
  if (s.session.Answers()) s.session.Ask(TerminalSession::Query::kStatus);
  if (s.session.Answers() || (!s.silent && s.session.AnswersOwed() > 0)) {
    if (s.session.Answers()) s.status_asked_ms = MonotonicMs();
    s.status_awaited = true;
  }
  s.newest_sent = true;
  s.redraw_all = false;
  s.session.WriteQueued();
}

bool TerminalDisplay::FrameBeforeTaken() {
  State& s = *state_;
  if (s.status_awaited) {
    if (MonotonicMs() < s.status_asked_ms + kReportPatience_ms) return false;
    // No answer in all that time: the next frame goes anyway, and a
    // terminal that never answered is not waited for again.
    s.status_awaited = false;
    if (!s.session.Answers()) s.silent = true;
  }
  if (s.session.BytesInLine() > 0) {
    s.look_again_ms = MonotonicMs() + kQueueLook_ms;
    return false;
  }
  return true;
}

void TerminalDisplay::RenderFrame(std::string& out) {
  State& s = *state_;
  out.clear();
  if (s.rendered_valid) {
    s.scaler.RescaleChangedRows(s.newest, s.rendered, s.palette_numbers, s.rows_changed);
  } else {
    s.scaler.ScaleToNumbers(s.newest, s.palette_numbers);
    s.rows_changed.clear();
  }
  s.rendered = s.newest;
  s.rendered_valid = true;
  if (s.abilities.mode == PictureMode::kSymbols) {
    if (s.redraw_all) s.symbols->Invalidate();
    s.picture->RenderSymbols(s.palette_numbers.data(), s.layout.width_px, s.layout.height_px, s.rows_changed, s.cells);
    s.symbols->Write(s.cells, s.layout, out);
    return;
  }
  if (s.redraw_all) out += kClearScreen;
  out += "\x1b[" + std::to_string(s.layout.row + 1) + ';' + std::to_string(s.layout.column + 1) + 'H';
  if (s.abilities.mode == PictureMode::kSixel) {
    s.sixels.Encode(s.palette_numbers.data(), s.layout.width_px, s.layout.height_px, kDefaultPalette, out);
  } else {
    s.kitty.Encode(s.palette_numbers.data(), s.layout.width_px, s.layout.height_px, kDefaultPalette,
                   s.layout.columns, s.layout.rows, out);
  }
}
