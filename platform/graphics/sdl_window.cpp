// The one file that talks to SDL.
#include "sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <thread>

#include "cp437.h"
#include "key_codes.h"
#include "palette.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFrameInterval = std::chrono::nanoseconds(1'000'000'000 / SdlWindow::kFramesPerSecond);
// The page is shown as 640 x 480: the monitor it was made for was 4:3, so
// each pixel is taller than wide.
constexpr int kShownWidth_px = 640;
constexpr int kShownHeight_px = 480;

constexpr auto Character = KeyEvent::Character;
constexpr auto Extended = KeyEvent::Extended;

// Keys without a character of their own, as the PC's scan codes.
std::optional<uint8_t> ScanCodeOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP: return key::kUp;
    case SDLK_DOWN: return key::kDown;
    case SDLK_LEFT: return key::kLeft;
    case SDLK_RIGHT: return key::kRight;
    case SDLK_HOME: return key::kHome;
    case SDLK_END: return key::kEnd;
    case SDLK_PAGEUP: return key::kPageUp;
    case SDLK_PAGEDOWN: return key::kPageDown;
    case SDLK_INSERT: return key::kInsert;
    case SDLK_DELETE: return key::kDelete;
    default: break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F10) return static_cast<uint8_t>(key::kF1 + (key - SDLK_F1));
  return std::nullopt;
}

// The keypad gives digits, whatever Num Lock says, as the demo's steering
// keys are the keypad's 8, 2, 4 and 6.
std::optional<char> KeypadDigit(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
    return static_cast<char>('1' + (scancode - SDL_SCANCODE_KP_1));
  }
  if (scancode == SDL_SCANCODE_KP_0) return '0';
  return std::nullopt;
}

}  // namespace

WindowKeyAction MapWindowKey(int32_t sym, int scancode, uint16_t modifiers) {
  using Kind = WindowKeyAction::Kind;
  const auto give = [](KeyEvent event, char drop_text = 0) { return WindowKeyAction{Kind::kKey, event, drop_text}; };
  const bool ctrl = modifiers & KMOD_CTRL;
  if ((ctrl && sym == SDLK_c) || sym == SDLK_CANCEL || (ctrl && sym == SDLK_PAUSE)) {
    return give({KeyEvent::Kind::kBreak, 0});
  }
  if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (modifiers & KMOD_ALT)) {
    return {Kind::kToggleFullScreen, {}, 0};
  }
  if (auto digit = KeypadDigit(static_cast<SDL_Scancode>(scancode))) {
    return give(Character(static_cast<uint8_t>(*digit)), *digit);
  }
  if (auto scan = ScanCodeOf(sym)) return give(Extended(*scan));
  if (sym == SDLK_ESCAPE) return give(Character(key::kEscape));
  if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) return give(Character(key::kEnter));
  if (sym == SDLK_BACKSPACE) return give(Character(key::kBackspace));
  if (sym == SDLK_TAB) return give(Character('\t'));
  if (ctrl && sym >= SDLK_a && sym <= SDLK_z) return give(Character(static_cast<uint8_t>(sym - SDLK_a + 1)));
  return {};
}

struct SdlWindow::State {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // SDL copies fastest from a buffer aligned to a cache line.
  std::unique_ptr<uint32_t[], void (*)(uint32_t*)> pixels{nullptr, [](uint32_t* p) { std::free(p); }};
  Clock::time_point next_frame{};
  std::vector<KeyEvent> keys;
  // The keypad digit just sent, whose text event is to be dropped.
  char keypad_text_to_drop = 0;
  bool video_started = false;
};

SdlWindow::SdlWindow() : state_(std::make_unique<State>()) {}

SdlWindow::~SdlWindow() { Close(); }

bool SdlWindow::Open() {
  State& s = *state_;
  // The plain window framebuffer and SDL's own software renderer: for one
  // small page a frame they cost a fifth of the OpenGL path, which on a
  // desktop without a GPU is itself drawn in software. SDL_RENDER_DRIVER
  // in the environment still picks another.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // SDL falls back to drivers that show nothing; without a desktop only
  // the console's own graphics (KMS/DRM) can show the window. A driver
  // named in SDL_VIDEODRIVER is used as it is.
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
    const char* driver = std::getenv("WAYLAND_DISPLAY") ? "wayland,x11"
                         : std::getenv("DISPLAY")       ? "x11"
                                                        : "KMSDRM";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  s.video_started = true;
  int scale = 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    scale = std::max(1, std::min((usable.w * 9 / 10) / kShownWidth_px, (usable.h * 9 / 10) / kShownHeight_px));
  }
  s.window = SDL_CreateWindow("Emberfall", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              kShownWidth_px * scale, kShownHeight_px * scale, SDL_WINDOW_RESIZABLE);
  if (s.window != nullptr) s.renderer = SDL_CreateRenderer(s.window, -1, 0);
  if (s.renderer != nullptr) {
    SDL_RenderSetLogicalSize(s.renderer, kShownWidth_px, kShownHeight_px);
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  kPageWidth_px, kPageHeight_px);
  }
  s.pixels.reset(static_cast<uint32_t*>(std::aligned_alloc(64, kPagePixels * sizeof(uint32_t))));
  if (s.texture == nullptr || !s.pixels) {
    Close();
    return false;
  }
  SDL_StartTextInput();
  s.next_frame = Clock::now();
  return true;
}

void SdlWindow::Close() {
  State& s = *state_;
  if (s.texture) SDL_DestroyTexture(s.texture);
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.window) SDL_DestroyWindow(s.window);
  s.texture = nullptr;
  s.renderer = nullptr;
  s.window = nullptr;
  // The video subsystem stays up until the process ends: it still turns
  // SIGINT and SIGTERM into the break while the closing line is written,
  // and quitting it unloads the X libraries it opened, whose own
  // allocations the leak checker then cannot even name.
}

void SdlWindow::Present(const Page& page) {
  State& s = *state_;
  if (s.window == nullptr) return;
  // Sleep until the frame is due, taking the window's events meanwhile;
  // a frame far behind (a stalled desktop) starts the count afresh.
  auto now = Clock::now();
  if (now > s.next_frame + 2 * kFrameInterval) s.next_frame = now;
  while (now < s.next_frame) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(s.next_frame - now);
    SDL_Event event;
    if (left.count() >= 2 && SDL_WaitEventTimeout(&event, static_cast<int>(left.count() - 1))) {
      Handle(&event);
    } else if (left.count() < 2) {
      std::this_thread::sleep_until(s.next_frame);
    }
    now = Clock::now();
  }
  s.next_frame += kFrameInterval;

  ConvertToArgb(page.pixels.data(), kPagePixels, s.pixels.get());
  SDL_UpdateTexture(s.texture, nullptr, s.pixels.get(), kPageWidth_px * sizeof(uint32_t));
  Redraw();
}

void SdlWindow::Redraw() {
  State& s = *state_;
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  SDL_RenderClear(s.renderer);
  SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
  SDL_RenderPresent(s.renderer);
}

void SdlWindow::Handle(const void* raw_event) {
  const SDL_Event& event = *static_cast<const SDL_Event*>(raw_event);
  switch (event.type) {
    case SDL_WINDOWEVENT: HandleWindowEvent(raw_event); break;
    // Closing the window, SIGINT and SIGTERM: the Ctrl-Break of the PC.
    case SDL_QUIT: state_->keys.push_back({KeyEvent::Kind::kBreak, 0}); break;
    case SDL_KEYDOWN: HandleKeyDown(raw_event); break;
    case SDL_TEXTINPUT: HandleText(raw_event); break;
    default: break;
  }
}

void SdlWindow::HandleWindowEvent(const void* raw_event) {
  const SDL_WindowEvent& event = static_cast<const SDL_Event*>(raw_event)->window;
  // The last frame again, for a window uncovered or resized while the
  // show waits for a key and draws nothing new.
  if (state_->window != nullptr &&
      (event.event == SDL_WINDOWEVENT_EXPOSED || event.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
    Redraw();
  }
}

void SdlWindow::HandleKeyDown(const void* raw_event) {
  State& s = *state_;
  if (s.window == nullptr) return;
  const SDL_Keysym& key = static_cast<const SDL_Event*>(raw_event)->key.keysym;
  const WindowKeyAction action = MapWindowKey(key.sym, key.scancode, key.mod);
  if (action.kind == WindowKeyAction::Kind::kToggleFullScreen) {
    const bool full = SDL_GetWindowFlags(s.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(s.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else if (action.kind == WindowKeyAction::Kind::kKey) {
    s.keys.push_back(action.key);
    if (action.drop_text != 0) s.keypad_text_to_drop = action.drop_text;
  }
}

void SdlWindow::HandleText(const void* raw_event) {
  State& s = *state_;
  // Characters as the user's keyboard layout types them.
  const auto* text = reinterpret_cast<const unsigned char*>(static_cast<const SDL_Event*>(raw_event)->text.text);
  KeyDecoder decoder(true);
  std::vector<KeyEvent> decoded;
  for (const unsigned char* p = text; *p; ++p) decoder.Feed(*p, 0, decoded);
  for (const KeyEvent& key : decoded) {
    if (key.kind != KeyEvent::Kind::kCharacter) continue;
    if (s.keypad_text_to_drop != 0 && key.code == static_cast<uint8_t>(s.keypad_text_to_drop)) {
      s.keypad_text_to_drop = 0;
      continue;
    }
    s.keys.push_back(key);
  }
}

void SdlWindow::TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) {
  State& s = *state_;
  if (s.video_started) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) Handle(&event);
    if (s.keys.empty() && timeout_ms != 0) {
      // At most 100 ms at a time, so a long wait still notices a close.
      const int wait_ms = timeout_ms < 0 ? 100 : std::min(timeout_ms, 100);
      if (SDL_WaitEventTimeout(&event, wait_ms)) Handle(&event);
      while (SDL_PollEvent(&event)) Handle(&event);
    }
  } else if (timeout_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
  }
  out.insert(out.end(), s.keys.begin(), s.keys.end());
  s.keys.clear();
}
