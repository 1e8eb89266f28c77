// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The one file that talks to the browser (through emscripten). The page's
// own part is in index.html: the canvas, the queue of key presses, the
// text screen and the figures the tests and the benchmark read.
#include "web_page.h"

#include <emscripten.h>
#include <emscripten/stack.h>

#include <algorithm>
#include <array>
#include <utility>

#include "cp437.h"
#include "palette.h"
#include "web_keys.h"

// The runtime's string conversions the functions below call. emscripten
// 3.1.6 puts them all in every build; later ones leave out any that
// nothing names, and a call then stops the show at "not defined".
#ifdef EM_JS_DEPS
EM_JS_DEPS(web_page, "$UTF8ToString,$stringToUTF8");
#endif

// clang-format off
EM_JS(int, web_open_canvas, (), {
  var canvas = document.getElementById("screen");
  var context = canvas && canvas.getContext("2d", {alpha: false});
  if (!context) return 0;
  emberfall.context = context;
  return 1;
});

// The stage's size in device pixels, and whether it changed since asked.
// It is measured only after a resize: reading an element's size makes the
// browser lay the page out then and there.
EM_JS(int, web_stage_size, (int* width_px, int* height_px), {
  var changed = emberfall.stageChanged || !emberfall.stageSize;
  if (changed) {
    var stage = document.getElementById("stage");
    var ratio = window.devicePixelRatio || 1;
    emberfall.stageSize = [Math.max(1, Math.floor(stage.clientWidth * ratio)),
                           Math.max(1, Math.floor(stage.clientHeight * ratio))];
    emberfall.stageChanged = false;
  }
  HEAP32[width_px >> 2] = emberfall.stageSize[0];
  HEAP32[height_px >> 2] = emberfall.stageSize[1];
  return changed ? 1 : 0;
});

// The canvas holds width x height pixels and shows as shown_width x
// shown_height device pixels.
EM_JS(void, web_size_canvas, (int width_px, int height_px, int shown_width_px, int shown_height_px), {
  var canvas = document.getElementById("screen");
  var ratio = window.devicePixelRatio || 1;
  if (canvas.width != width_px) canvas.width = width_px;
  if (canvas.height != height_px) canvas.height = height_px;
  canvas.style.width = (shown_width_px / ratio) + "px";
  canvas.style.height = (shown_height_px / ratio) + "px";
  emberfall.image = null;
});

// A rectangle of the canvas from its RGBA pixels in memory. One ImageData
// over all of them serves every frame, each put naming the rectangle it
// takes; it is made anew only for a new canvas size or a memory that grew
// (whose buffer is then another).
EM_JS(void, web_put_rect, (const uint8_t* pixels, int width_px, int height_px, int x, int y, int rect_width_px,
                           int rect_height_px), {
  var image = emberfall.image;
  if (!image || image.width != width_px || image.height != height_px || image.data.buffer !== HEAPU8.buffer ||
      image.data.byteOffset != pixels) {
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width_px * height_px * 4);
    image = emberfall.image = new ImageData(bytes, width_px, height_px);
  }
  emberfall.context.putImageData(image, 0, 0, x, y, rect_width_px, rect_height_px);
});

EM_ASYNC_JS(void, web_next_animation_frame, (), {
  await new Promise(function(resolve) { requestAnimationFrame(resolve); });
});

// A page shown, the work of the frame before it (drawing, conversion and
// the canvas put) where the wait before that frame was the pacer's, and
// the part of that work which was the showing (conversion and put).
EM_JS(void, web_note_page_shown, (int number, double work_ms, double showing_ms), {
  emberfall.notePageShown(number, work_ms, showing_ms);
});

// A key handed to the program, for the tests: kind 0 a character, 1 an
// extended key's scan code, 2 the break.
EM_JS(void, web_note_key, (int kind, int code), {
  emberfall.keysTaken.push([kind, code]);
});

EM_JS(void, web_note_waiting, (int waiting), {
  emberfall.waitingForKey = waiting != 0;
});

// The oldest key press queued, its code and key as UTF-8; -1 for none, or
// its modifiers: 1 Ctrl, 2 Alt, 4 Num Lock.
EM_JS(int, web_take_press, (char* code, int code_room, char* key, int key_room), {
  var press = emberfall.presses.shift();
  if (!press) return -1;
  stringToUTF8(press.code, code, code_room);
  stringToUTF8(press.key, key, key_room);
  return (press.ctrl ? 1 : 0) | (press.alt ? 2 : 0) | (press.numLock ? 4 : 0);
});

EM_JS(int, web_has_press, (), {
  return emberfall.presses.length > 0 ? 1 : 0;
});

EM_JS(void, web_text_mode, (), {
  emberfall.textMode();
});

EM_JS(void, web_write_text, (const char* utf8, int red, int green, int blue, int line_end), {
  emberfall.writeText(UTF8ToString(utf8), "rgb(" + red + "," + green + "," + blue + ")", line_end != 0);
});

EM_JS(void, web_ended, (int exit_code), {
  emberfall.ended(exit_code);
});

EM_JS(void, web_note_stack, (int used_bytes, int size_bytes), {
  emberfall.stackUsed = used_bytes;
  emberfall.stackSize = size_bytes;
});
// clang-format on

namespace {

// A browser may run an animation frame a little before the frame's time;
// one at most this early counts as on time. A quarter of a 60 Hz refresh
// lets 60 Hz and faster screens alike show the show at its own pace.
constexpr int64_t kOnTimeEarly_us = 4000;
// How the changed pieces go to the canvas: in strips of this many rows,
// runs of pieces at most this many apart as one rectangle (web_page.cpp's
// Draw says why).
constexpr int kPutStrip_rows = 16;
constexpr int kPutJoinGap_pieces = 4;
// Frames drawn back to back go to the browser once in this many.
constexpr int kBackToBackYieldEvery_frames = 30;
// How long a key wait sleeps at a time before it looks again.
constexpr int kKeyLookInterval_ms = 10;

// The stack's unused part is marked with this word when the graphics open,
// and how deep the show went is where the marks begin at its end: the
// WebAssembly stack is a fixed few dozen KB with no guard below it, so a
// test can see it growing before it overflows into the program's data.
// The marks leave alone the few bytes above the stack's end, where
// emscripten's own overflow check keeps its cookie, and a kilobyte just
// below where the marking stands, room for whatever frame it has.
constexpr uint32_t kUnusedStackMark = 0x57ACC0DEu;
constexpr uintptr_t kStackCookie_bytes = 16;
constexpr uintptr_t kMarkingFrame_bytes = 1024;

uintptr_t FirstStackMark() {
  return (emscripten_stack_get_end() + kStackCookie_bytes + 3) & ~uintptr_t{3};
}

void MarkUnusedStack() {
  const uintptr_t below = emscripten_stack_get_current() - kMarkingFrame_bytes;
  for (uintptr_t at = FirstStackMark(); at + 4 <= below; at += 4) {
    *reinterpret_cast<volatile uint32_t*>(at) = kUnusedStackMark;
  }
}

// The bytes of stack the show used at its deepest.
size_t StackUsedBytes() {
  const uintptr_t base = emscripten_stack_get_base();
  uintptr_t at = FirstStackMark();
  while (at < base && *reinterpret_cast<const volatile uint32_t*>(at) == kUnusedStackMark) at += 4;
  return base - at;
}

// The canvas's pixels are bytes R, G, B, A in memory: 0xAABBGGRR.
Palette32 CanvasPalette() {
  Palette32 palette{};
  for (size_t i = 0; i < palette.size(); ++i) {
    const uint32_t argb = kDefaultPalette[i];
    palette[i] = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
  }
  return palette;
}

}  // namespace

bool WebPage::Open() {
  MarkUnusedStack();
  if (web_open_canvas() == 0) {
    failure_ = "the page has no canvas to draw on";
    return false;
  }
  palette_ = CanvasPalette();
  open_ = true;
  FitCanvas();
  return true;
}

bool WebPage::FitCanvas() {
  int stage_width_px = 0, stage_height_px = 0;
  const bool changed = web_stage_size(&stage_width_px, &stage_height_px) != 0;
  if (scaler_ && !changed) return false;
  const ShownRect shown = FitFourByThree(stage_width_px, stage_height_px);
  const int width_px = options_.page_pixels ? kPageWidth_px : std::max(shown.width, 1);
  const int height_px = options_.page_pixels ? kPageHeight_px : std::max(shown.height, 1);
  if (scaler_ && scaler_->width() == width_px && scaler_->height() == height_px) {
    web_size_canvas(width_px, height_px, shown.width, shown.height);
    return false;
  }
  scaler_.emplace(options_.scale, width_px, height_px);
  pixels_.assign(static_cast<size_t>(width_px) * height_px, palette_[0]);
  web_size_canvas(width_px, height_px, shown.width, shown.height);
  return true;
}

void WebPage::Draw(const Page& page) {
  if (FitCanvas()) scaler_->Invalidate();
  const int width_px = scaler_->width();
  auto* target = reinterpret_cast<uint8_t*>(pixels_.data());
  const int height_px = scaler_->height();
  scaler_->Draw(page, palette_, target, static_cast<size_t>(width_px) * 4);
  // A camera frame writes a few pieces of most rows (a star here, a letter
  // there), a twentieth of the picture. In Chromium a put costs about what
  // 3000 of its pixels do, so the rows go in strips, and each strip's
  // pieces written in any of its rows go as rectangles, those a few pieces
  // apart joined: a few dozen puts of a fraction of the picture.
  const std::vector<uint64_t>& written = scaler_->written_pieces();
  for (int top = 0; top < height_px; top += kPutStrip_rows) {
    const int bottom = std::min(top + kPutStrip_rows, height_px);
    uint64_t pieces = 0;
    int first = -1, last = -1;
    for (int y = top; y < bottom; ++y) {
      if (written[static_cast<size_t>(y)] == 0) continue;
      pieces |= written[static_cast<size_t>(y)];
      if (first < 0) first = y;
      last = y;
    }
    std::optional<std::pair<int, int>> run;
    auto put = [&] {
      const PageScaler::ColumnSpan columns = scaler_->ColumnsOfPieces(run->first, run->second);
      if (columns.begin < columns.end) {
        web_put_rect(target, width_px, height_px, columns.begin, first, columns.end - columns.begin, last - first + 1);
      }
    };
    ForEachRunOfBits(pieces, [&](int first_piece, int last_piece) {
      if (run && first_piece - run->second - 1 <= kPutJoinGap_pieces) {
        run->second = last_piece;
        return;
      }
      if (run) put();
      run.emplace(first_piece, last_piece);
    });
    if (run) put();
  }
}

void WebPage::Present(const Page& page) {
  if (!open_) return;
  last_page_ = &page;
  const int64_t showing_start_us = NowUs();
  Draw(page);
  ++pages_shown_;
  const int64_t end_us = NowUs();
  web_note_page_shown(pages_shown_, frame_start_us_ ? static_cast<double>(end_us - *frame_start_us_) / 1000.0 : -1,
                      static_cast<double>(end_us - showing_start_us) / 1000.0);
  frame_start_us_.reset();
}

void WebPage::WaitUntil(int64_t at_us) {
  if (options_.back_to_back) {
    // Only now and then back to the browser, for as short as it allows,
    // so that the page still answers whoever measures it.
    if (++frames_since_yield_ == kBackToBackYieldEvery_frames) {
      emscripten_sleep(0);
      frames_since_yield_ = 0;
    }
  } else {
    do {
      web_next_animation_frame();
    } while (NowUs() < at_us - kOnTimeEarly_us);
  }
  frame_start_us_ = NowUs();
}

void WebPage::Close() {
  if (!open_) return;
  open_ = false;
  last_page_ = nullptr;
  web_text_mode();
}

void WebPage::TakeQueuedKeys() {
  std::array<char, 64> code{};
  std::array<char, 64> key{};
  for (int flags; (flags = web_take_press(code.data(), code.size(), key.data(), key.size())) >= 0;) {
    const WebKeyPress press{code.data(), key.data(), (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};
    for (const KeyEvent& event : WebKeyEvents(press)) keys_.push_back(event);
  }
}

void WebPage::TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) {
  TakeQueuedKeys();
  if (keys_.empty() && timeout_ms != 0) {
    web_note_waiting(timeout_ms < 0);
    const int64_t deadline_us = NowUs() + static_cast<int64_t>(timeout_ms) * 1000;
    while (keys_.empty() && (timeout_ms < 0 || NowUs() < deadline_us)) {
      const int64_t left_ms = timeout_ms < 0 ? kKeyLookInterval_ms : (deadline_us - NowUs() + 999) / 1000;
      emscripten_sleep(static_cast<unsigned>(std::clamp<int64_t>(left_ms, 0, kKeyLookInterval_ms)));
      // A page resized while the show waits shows its last frame again.
      if (open_ && last_page_ != nullptr && web_has_press() == 0) Draw(*last_page_);
      TakeQueuedKeys();
    }
    web_note_waiting(0);
  }
  for (const KeyEvent& key : keys_) {
    const int kind = key.kind == KeyEvent::Kind::kCharacter ? 0 : key.kind == KeyEvent::Kind::kExtended ? 1 : 2;
    web_note_key(kind, key.code);
  }
  out.insert(out.end(), keys_.begin(), keys_.end());
  keys_.clear();
}

void WebPage::WriteText(std::string_view text, uint8_t colour, bool line_end) {
  const uint32_t argb = kDefaultPalette[colour & 15];
  web_write_text(cp437::ToUtf8(std::string(text)).c_str(), (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                 line_end ? 1 : 0);
}

void WebPage::Ended(int exit_code) {
  web_note_stack(static_cast<int>(StackUsedBytes()),
                 static_cast<int>(emscripten_stack_get_base() - emscripten_stack_get_end()));
  web_ended(exit_code);
}
