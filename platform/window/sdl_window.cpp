// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The one file that talks to SDL.
#include "sdl_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "cp437.h"
#include "key_codes.h"
#include "keyboard_map.h"
#include "page_scaler.h"
#include "palette.h"
#include "program_end.h"

namespace {

// The page is shown as 640 x 480: the monitor it was made for was 4:3, so
// each pixel is taller than wide.
constexpr int kShownWidth_px = 640;
constexpr int kShownHeight_px = 480;

// SDL's names for the keys without a character of their own.
BoardKey BoardKeyOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP: return BoardKey::kUp;
    case SDLK_DOWN: return BoardKey::kDown;
    case SDLK_LEFT: return BoardKey::kLeft;
    case SDLK_RIGHT: return BoardKey::kRight;
    case SDLK_HOME: return BoardKey::kHome;
    case SDLK_END: return BoardKey::kEnd;
    case SDLK_PAGEUP: return BoardKey::kPageUp;
    case SDLK_PAGEDOWN: return BoardKey::kPageDown;
    case SDLK_INSERT: return BoardKey::kInsert;
    case SDLK_DELETE: return BoardKey::kDelete;
    case SDLK_ESCAPE: return BoardKey::kEscape;
    case SDLK_RETURN: return BoardKey::kEnter;
    case SDLK_KP_ENTER: return BoardKey::kKeypadEnter;
    case SDLK_BACKSPACE: return BoardKey::kBackspace;
    case SDLK_TAB: return BoardKey::kTab;
    case SDLK_CANCEL: return BoardKey::kCancel;
    case SDLK_PAUSE: return BoardKey::kPause;
    default: break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F12) return BoardKey::kFunction;
  if (key >= SDLK_a && key <= SDLK_z) return BoardKey::kLetter;
  return BoardKey::kOther;
}

// The keypad's keys go by where they are (SDL's scancode), whatever the
// layout makes of them.
void NoteKeypadPlace(SDL_Scancode scancode, BoardPress& press) {
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
    press.keypad = KeypadPlace::kDigit;
    press.keypad_digit = 1 + (scancode - SDL_SCANCODE_KP_1);
  } else if (scancode == SDL_SCANCODE_KP_0) {
    press.keypad = KeypadPlace::kDigit;
    press.keypad_digit = 0;
  } else if (scancode == SDL_SCANCODE_KP_PERIOD) {
    press.keypad = KeypadPlace::kPoint;
  }
}

}  // namespace

WindowKeyAction MapWindowKey(int32_t sym, int scancode, uint16_t modifiers) {
  BoardPress press;
  press.key = BoardKeyOf(sym);
  if (press.key == BoardKey::kFunction) press.number = 1 + (sym - SDLK_F1);
  if (press.key == BoardKey::kLetter) press.number = sym;
  NoteKeypadPlace(static_cast<SDL_Scancode>(scancode), press);
  press.ctrl = modifiers & KMOD_CTRL;
  press.alt = modifiers & KMOD_ALT;
  press.num_lock = modifiers & KMOD_NUM;
  return MapBoardKey(press);
}

struct SdlWindow::State {
  explicit State(Options chosen) : options(chosen) {}
  Options options;
  SDL_Window* window = nullptr;
  // Only where the window has no surface of its own: a renderer and a
  // texture of the shown rectangle's size, which our scaler fills.
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // For a surface of other than 32 bits a pixel: the picture in 32 bits,
  // which SDL then converts.
  SDL_Surface* shadow = nullptr;
  // What the scaler was made for: the target's size and pixel format.
  int target_width_px = 0;
  int target_height_px = 0;
  uint32_t target_format = 0;
  ShownRect shown;
  Palette32 palette{};
  std::optional<PageScaler> scaler;
  // The surface the scaler drew into last, and the rectangles of a frame
  // to hand to the display.
  const SDL_Surface* drawn_surface = nullptr;
  std::vector<SDL_Rect> update_rects;
  // The part of the window the display shows, which can be smaller than
  // SDL believes: without a window manager, full screen leaves the window
  // at its size while SDL takes it to be the screen's. Looked up again
  // after every change of size or state.
  int visible_width_px = 0;
  int visible_height_px = 0;
  bool visible_stale = true;
  // Full screen made by hand, for a desktop without a window manager: the
  // window's bounds before it covered the screen.
  bool covering_screen = false;
  SDL_Rect windowed_bounds{};
  // The page shown last, drawn again when the window is uncovered.
  const Page* last_page = nullptr;
  // Whether the events were taken at the start of the frame just shown,
  // and no one has looked for keys since.
  bool events_just_taken = false;
  std::vector<KeyEvent> keys;
  // The keypad digit just sent, whose text event, if it is the very next
  // event, is dropped.
  char keypad_text_to_drop = 0;
  bool video_started = false;
  std::string failure;
};

SdlWindow::SdlWindow(Options options) : state_(std::make_unique<State>(options)) {}

SdlWindow::~SdlWindow() { Close(); }

std::string SdlWindow::FailureReason() const { return state_->failure; }

namespace {

// Drivers that run without error but show nothing to a person.
bool ShowsNothing(const char* driver) {
  for (const char* blind : {"dummy", "offscreen", "evdev"}) {
    if (driver != nullptr && SDL_strcasecmp(driver, blind) == 0) return true;
  }
  return false;
}

// Whether DISPLAY or WAYLAND_DISPLAY names a display.
bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) return true;
  }
  return false;
}

// Why no video driver started, in the user's terms.
std::string WhyNoVideo(bool driver_named) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (driver_named) {
    return std::string("the video driver named in SDL_VIDEODRIVER did not start: ") + SDL_GetError();
  }
  if ((display == nullptr || *display == 0) && (wayland == nullptr || *wayland == 0)) {
    return std::string("no display: neither DISPLAY nor WAYLAND_DISPLAY is set, and the console has no "
                       "graphics (") + SDL_GetError() + ")";
  }
  const std::string name = wayland != nullptr && *wayland != 0 ? wayland : display;
  return "the display " + name + " refused the window: " + SDL_GetError();
}

// SIGINT is the break, as Ctrl-C in the window; SIGTERM and SIGHUP end
// the show as themselves (128 + the signal), which SDL's own handlers,
// turning both into a closed window, cannot tell apart.
volatile sig_atomic_t g_break_signal = 0;
volatile sig_atomic_t g_ending_signal = 0;

void NoteSignal(int number) {
  if (number == SIGINT) {
    g_break_signal = 1;
  } else {
    g_ending_signal = number;
  }
}

void TakeOverSignals() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

// SDL falls back to drivers that show nothing; without a desktop only the
// console's own graphics (KMS/DRM) can show the window. A driver named in
// SDL_VIDEODRIVER is used as it is; an empty one names none.
void ChooseVideoDriver() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* display = std::getenv("DISPLAY");
  const char* driver = wayland != nullptr && *wayland != 0   ? "wayland,x11"
                       : display != nullptr && *display != 0 ? "x11"
                                                             : "KMSDRM";
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
}

// A busy X server can turn a connection away for a moment; a display that
// is there gets a few tries before it counts as refusing.
bool StartVideo() {
  constexpr int kVideoTries = 4;
  constexpr auto kBetweenTries = std::chrono::milliseconds(150);
  for (int attempt = 1; attempt <= kVideoTries; ++attempt) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (!DisplayNamed()) return false;
    if (attempt < kVideoTries) std::this_thread::sleep_for(kBetweenTries);
  }
  return false;
}

// The size asked for, or the largest whole multiple of 640 x 480 that
// takes at most nine tenths of the desktop.
SDL_Point FirstWindowSize(const SdlWindow::Options& options) {
  if (options.width_px > 0 && options.height_px > 0) return {options.width_px, options.height_px};
  int scale = 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    scale = std::max(1, std::min((usable.w * 9 / 10) / kShownWidth_px, (usable.h * 9 / 10) / kShownHeight_px));
  }
  return {kShownWidth_px * scale, kShownHeight_px * scale};
}

}  // namespace

void SdlWindow::TakeSignals() {
  if (g_ending_signal != 0) throw ProgramEnd{128 + g_ending_signal, ""};
  if (g_break_signal) {
    g_break_signal = 0;
    state_->keys.push_back({KeyEvent::Kind::kBreak, 0});
  }
}

bool SdlWindow::Open() {
  State& s = *state_;
  s.failure.clear();
  TakeOverSignals();
  const char* named = std::getenv("SDL_VIDEODRIVER");
  const bool driver_named = named != nullptr && *named != 0;
  if (!driver_named) ChooseVideoDriver();
  // The window's surface as the display's own shared memory (X's MIT-SHM),
  // not a texture that SDL would draw through OpenGL, which on a desktop
  // without a GPU is itself drawn in software, on a dozen threads.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!StartVideo()) {
    s.failure = WhyNoVideo(driver_named);
    return false;
  }
  s.video_started = true;
  if (ShowsNothing(SDL_GetCurrentVideoDriver())) {
    s.failure = std::string("the video driver \"") + SDL_GetCurrentVideoDriver() + "\" shows no window";
    return false;
  }
  const SDL_Point size = FirstWindowSize(s.options);
  s.window = SDL_CreateWindow("Emberfall", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x, size.y,
                              SDL_WINDOW_RESIZABLE);
  if (s.window == nullptr) {
    s.failure = std::string("the window could not be made: ") + SDL_GetError();
    return false;
  }
  // The window's own surface, drawn by our scaler and handed to the
  // display as it is; a renderer only where the window has no surface.
  if (SDL_GetWindowSurface(s.window) == nullptr) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    s.renderer = SDL_CreateRenderer(s.window, -1, 0);
    if (s.renderer == nullptr) {
      s.failure = std::string("the window has neither a surface nor a renderer: ") + SDL_GetError();
      Close();
      return false;
    }
  }
  SDL_StartTextInput();
  return true;
}

void SdlWindow::Close() {
  State& s = *state_;
  if (s.texture) SDL_DestroyTexture(s.texture);
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.shadow) SDL_FreeSurface(s.shadow);
  if (s.window) SDL_DestroyWindow(s.window);
  s.texture = nullptr;
  s.renderer = nullptr;
  s.shadow = nullptr;
  s.window = nullptr;
  s.scaler.reset();
  s.drawn_surface = nullptr;
  s.target_width_px = s.target_height_px = 0;
  s.last_page = nullptr;
  // The video subsystem stays up until the process ends: it still turns
  // SIGINT and SIGTERM into the break while the closing line is written,
  // and quitting it unloads the X libraries it opened, whose own
  // allocations the leak checker then cannot even name.
}

void SdlWindow::Present(const Page& page) {
  State& s = *state_;
  if (s.window == nullptr) return;
  // The page goes out at once, while what was just drawn on it is still in
  // the cache.
  s.last_page = &page;
  Draw(page, false);
}

void SdlWindow::WaitUntil(int64_t at_us) {
  State& s = *state_;
  // One sleep until the next frame is due, and the window's events that
  // came meanwhile, taken once: each look at the display's connection
  // costs system calls, and the show reads its keys once a frame anyway.
  GraphicsDisplay::WaitUntil(at_us);
  TakeSignals();
  if (s.window == nullptr) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) Handle(&event);
  s.events_just_taken = true;
}

void SdlWindow::Redraw() {
  // A resize makes SDL give the window a new surface, black, which may lie
  // at the old one's address (SDL 2.32 makes it anew even for the size it
  // already had): so the whole picture is drawn again, not only what
  // changed since the last frame, which would leave the rest black.
  state_->drawn_surface = nullptr;
  if (state_->last_page != nullptr) Draw(*state_->last_page, true);
}

namespace {

// Whether a window manager runs, which full screen needs: without one,
// SDL takes the window to be the screen's size while it stays as it was.
bool HasWindowManager(SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                          &type, &format, &count, &after, &value) == Success &&
                       value != nullptr && count > 0;
    if (value != nullptr) XFree(value);
    return found;
  }
#endif
  (void)window;
  return true;
}

// The window's size as the display has it.
void VisibleSize(SDL_Window* window, int& width_px, int& height_px) {
  SDL_GetWindowSize(window, &width_px, &height_px);
#ifdef SDL_VIDEO_DRIVER_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0) {
      width_px = attributes.width;
      height_px = attributes.height;
    }
  }
#endif
}

Palette32 PaletteIn(const SDL_PixelFormat* format) {
  Palette32 palette{};
  for (size_t i = 0; i < palette.size(); ++i) {
    const uint32_t argb = kDefaultPalette[i];
    palette[i] = SDL_MapRGB(format, static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                            static_cast<uint8_t>(argb));
  }
  return palette;
}

}  // namespace

// Makes the scaler and the palette anew when the target's size or format
// changed; true when they did, and the bars around the picture are to be
// cleared.
bool SdlWindow::FitTarget(int width_px, int height_px, const void* raw_format) {
  State& s = *state_;
  const auto* format = static_cast<const SDL_PixelFormat*>(raw_format);
  if (s.scaler && width_px == s.target_width_px && height_px == s.target_height_px &&
      format->format == s.target_format) {
    return false;
  }
  s.target_width_px = width_px;
  s.target_height_px = height_px;
  s.target_format = format->format;
  s.shown = FitFourByThree(width_px, height_px);
  s.scaler.emplace(s.options.scale, s.shown.width, s.shown.height);
  s.palette = PaletteIn(format);
  return true;
}

void SdlWindow::Draw(const Page& page, bool show_whole) {
  State& s = *state_;
  if (s.window == nullptr) return;
  if (s.renderer != nullptr) {
    DrawThroughRenderer(page);
    return;
  }
  // Fetched at every frame: its size is the window's as it is now, after
  // any resize or change to or from full screen.
  SDL_Surface* surface = SDL_GetWindowSurface(s.window);
  if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return;
  const bool direct = surface->format->BytesPerPixel == 4;
  if (!direct && (s.shadow == nullptr || s.shadow->w != surface->w || s.shadow->h != surface->h)) {
    if (s.shadow != nullptr) SDL_FreeSurface(s.shadow);
    s.shadow = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
    if (s.shadow == nullptr) return;
  }
  SDL_Surface* target = direct ? surface : s.shadow;
  if (s.visible_stale) {
    VisibleSize(s.window, s.visible_width_px, s.visible_height_px);
    s.visible_stale = false;
  }
  const bool refit = FitTarget(std::min(target->w, std::max(s.visible_width_px, 1)),
                               std::min(target->h, std::max(s.visible_height_px, 1)), target->format) ||
                     target != s.drawn_surface;
  s.drawn_surface = target;
  if (refit) {
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    s.scaler->Invalidate();
  }
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
  auto* pixels = static_cast<uint8_t*>(target->pixels) + static_cast<size_t>(s.shown.y) * target->pitch +
                 static_cast<size_t>(s.shown.x) * sizeof(uint32_t);
  const std::vector<RowBand>& bands = s.scaler->Draw(page, s.palette, pixels, static_cast<size_t>(target->pitch));
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (!direct) SDL_BlitSurface(s.shadow, nullptr, surface, nullptr);
  if (refit || !direct || show_whole) {
    SDL_UpdateWindowSurface(s.window);
    return;
  }
  // Only the rows that changed go to the display; the rest, and the bars,
  // stay as they are.
  // Bands a few rows apart go as one: each rectangle is a request to the
  // display, which costs more than copying a few unchanged rows.
  constexpr int kJoinGap_rows = 8;
  s.update_rects.clear();
  for (const RowBand& band : bands) {
    SDL_Rect* previous = s.update_rects.empty() ? nullptr : &s.update_rects.back();
    if (previous != nullptr && s.shown.y + band.first - (previous->y + previous->h) <= kJoinGap_rows) {
      previous->h = s.shown.y + band.last + 1 - previous->y;
    } else {
      s.update_rects.push_back({s.shown.x, s.shown.y + band.first, s.shown.width, band.last - band.first + 1});
    }
  }
  if (!s.update_rects.empty()) {
    SDL_UpdateWindowSurfaceRects(s.window, s.update_rects.data(), static_cast<int>(s.update_rects.size()));
  }
}

void SdlWindow::DrawThroughRenderer(const Page& page) {
  State& s = *state_;
  int width_px = 0, height_px = 0;
  if (SDL_GetRendererOutputSize(s.renderer, &width_px, &height_px) != 0 || width_px <= 0 || height_px <= 0) return;
  SDL_PixelFormat* format = SDL_AllocFormat(SDL_PIXELFORMAT_ARGB8888);
  if (format == nullptr) return;
  const bool refit = FitTarget(width_px, height_px, format);
  SDL_FreeFormat(format);
  if (refit || s.texture == nullptr) {
    if (s.texture != nullptr) SDL_DestroyTexture(s.texture);
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, s.shown.width,
                                  s.shown.height);
    if (s.texture == nullptr) return;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(s.texture, nullptr, &pixels, &pitch) != 0) return;
  // A locked texture's pixels need not be those of the last frame.
  s.scaler->Invalidate();
  s.scaler->Draw(page, s.palette, static_cast<uint8_t*>(pixels), static_cast<size_t>(pitch));
  SDL_UnlockTexture(s.texture);
  const SDL_Rect rect{s.shown.x, s.shown.y, s.shown.width, s.shown.height};
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  SDL_RenderClear(s.renderer);
  SDL_RenderCopy(s.renderer, s.texture, nullptr, &rect);
  SDL_RenderPresent(s.renderer);
}

void SdlWindow::Handle(const void* raw_event) {
  const SDL_Event& event = *static_cast<const SDL_Event*>(raw_event);
  // A keypad digit's own text event comes right after its key event, if
  // at all (with Num Lock off none does), so the drop lasts one event.
  const char text_to_drop = state_->keypad_text_to_drop;
  state_->keypad_text_to_drop = 0;
  switch (event.type) {
    case SDL_WINDOWEVENT: HandleWindowEvent(raw_event); break;
    // Closing the window, SIGINT and SIGTERM: the Ctrl-Break of the PC.
    case SDL_QUIT: state_->keys.push_back({KeyEvent::Kind::kBreak, 0}); break;
    case SDL_KEYDOWN: HandleKeyDown(raw_event); break;
    case SDL_TEXTINPUT: HandleText(raw_event, text_to_drop); break;
    default: break;
  }
}

void SdlWindow::HandleWindowEvent(const void* raw_event) {
  const SDL_WindowEvent& event = static_cast<const SDL_Event*>(raw_event)->window;
  // The last frame again, for a window uncovered or resized while the
  // show waits for a key and draws nothing new.
  if (state_->window != nullptr &&
      (event.event == SDL_WINDOWEVENT_EXPOSED || event.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
    state_->visible_stale = true;
    Redraw();
  }
}

void SdlWindow::HandleKeyDown(const void* raw_event) {
  State& s = *state_;
  if (s.window == nullptr) return;
  const SDL_Keysym& key = static_cast<const SDL_Event*>(raw_event)->key.keysym;
  const WindowKeyAction action = MapWindowKey(key.sym, key.scancode, key.mod);
  if (action.kind == WindowKeyAction::Kind::kToggleFullScreen) {
    ToggleFullScreen();
  } else if (action.kind == WindowKeyAction::Kind::kKey) {
    s.keys.push_back(action.key);
    if (action.drop_text != 0) s.keypad_text_to_drop = action.drop_text;
  }
}

void SdlWindow::ToggleFullScreen() {
  State& s = *state_;
  if (s.covering_screen) {
    SDL_SetWindowBordered(s.window, SDL_TRUE);
    SDL_SetWindowSize(s.window, s.windowed_bounds.w, s.windowed_bounds.h);
    SDL_SetWindowPosition(s.window, s.windowed_bounds.x, s.windowed_bounds.y);
    s.covering_screen = false;
  } else if (SDL_GetWindowFlags(s.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) {
    SDL_SetWindowFullscreen(s.window, 0);
  } else if (!HasWindowManager(s.window)) {
    // No one to ask for full screen: the window itself covers the screen.
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(s.window), 0), &screen) != 0) return;
    SDL_GetWindowPosition(s.window, &s.windowed_bounds.x, &s.windowed_bounds.y);
    SDL_GetWindowSize(s.window, &s.windowed_bounds.w, &s.windowed_bounds.h);
    SDL_SetWindowBordered(s.window, SDL_FALSE);
    SDL_SetWindowPosition(s.window, screen.x, screen.y);
    SDL_SetWindowSize(s.window, screen.w, screen.h);
    s.covering_screen = true;
  } else {
    SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  s.visible_stale = true;
  Redraw();
}

void SdlWindow::HandleText(const void* raw_event, char text_to_drop) {
  State& s = *state_;
  // Characters as the user's keyboard layout types them.
  const auto* text = reinterpret_cast<const unsigned char*>(static_cast<const SDL_Event*>(raw_event)->text.text);
  KeyDecoder decoder(true);
  std::vector<KeyEvent> decoded;
  for (const unsigned char* p = text; *p; ++p) decoder.Feed(*p, 0, decoded);
  for (const KeyEvent& key : decoded) {
    if (key.kind != KeyEvent::Kind::kCharacter) continue;
    if (text_to_drop != 0 && key.code == static_cast<uint8_t>(text_to_drop)) {
      text_to_drop = 0;
      continue;
    }
    s.keys.push_back(key);
  }
}

void SdlWindow::TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) {
  State& s = *state_;
  if (s.video_started) {
    SDL_Event event;
    // A look without waiting right after a frame's events were taken
    // would find nothing new.
    const bool just_taken = std::exchange(s.events_just_taken, false) && timeout_ms == 0;
    if (!just_taken) {
      while (SDL_PollEvent(&event)) Handle(&event);
    }
    if (s.keys.empty() && timeout_ms != 0) {
      // At most 100 ms at a time, so a long wait still notices a close.
      const int wait_ms = timeout_ms < 0 ? 100 : std::min(timeout_ms, 100);
      if (SDL_WaitEventTimeout(&event, wait_ms)) Handle(&event);
      while (SDL_PollEvent(&event)) Handle(&event);
    }
  } else if (timeout_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
  }
  TakeSignals();
  out.insert(out.end(), s.keys.begin(), s.keys.end());
  s.keys.clear();
}
