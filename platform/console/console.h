// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The PC's text console and keyboard services, as both programs use them:
// an 80 x 25 text screen model with a key queue in front of a device that
// shows the model and delivers keys (a terminal, a window, or a test's
// script).

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "key_decoder.h"
#include "text_screen.h"

// Where the keys come from, and where the screen is shown.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Brings the device's view up to date with the model.
  virtual void Show(const TextScreen& screen) = 0;
  // Waits up to timeout_ms (-1 without end, 0 not at all) for input and
  // returns what arrived. Keys beyond key_room places in the key queue (an
  // extended key takes two) are better left at their source, where they
  // wait, than handed over: the queue drops what it has no room for. A
  // break is always handed over. A signal that ends the program is thrown
  // from here as ProgramEnd.
  virtual void Wait(int timeout_ms, size_t key_room, std::vector<KeyEvent>& out) = 0;
  // Monotonic milliseconds, for Pause.
  virtual int64_t NowMs() = 0;
  // Every text written, for a device that prints it as a teletype would
  // rather than show the screen.
  virtual void Echo(std::string_view /*text*/, uint8_t /*colour*/, bool /*line_end*/) {}
};

class Console {
 public:
  // The PC's keyboard buffer held 15 keys; this one holds a screenful of
  // typing. A device that hands over more than the room left has the rest
  // dropped, as the PC dropped them; the terminal leaves them unread.
  static constexpr size_t kKeyQueueLimit = 4096;
  // ReadLine takes at most this many characters.
  static constexpr size_t kReadLineLimit = 126;

  // What a full key queue does with a new key: drop it, as the PC did, or
  // drop the oldest, so that the last key pressed (Esc after a burst) is
  // always among those kept.
  enum class WhenFull { kDropNewest, kDropOldest };
  struct KeyQueue {
    size_t limit = kKeyQueueLimit;
    WhenFull when_full = WhenFull::kDropNewest;
  };

  explicit Console(ConsoleDevice& device) : device_(device) {}
  Console(ConsoleDevice& device, KeyQueue queue) : device_(device), queue_(queue) {}

  void ClearScreen();
  void MoveCursor(int column, int row);
  void SetTextColour(uint8_t colour);
  void WriteText(std::string_view text);
  void WriteText(uint8_t character);
  void WriteLine(std::string_view text = {});
  void WriteLine(uint8_t character);

  // Waits for a key; an extended key gives 0, then its scan code. Mouse
  // events that came before the key are dropped: a caller that reads
  // keys alone has no use for them.
  uint8_t GetKey();
  // A key code or a mouse event, whichever came first.
  struct Input {
    uint8_t key = 0;
    std::optional<MouseEvent> mouse;
  };
  // Waits for a key or a mouse event, for a caller that acts on both.
  Input GetInput();
  // Puts key codes in front of everything waiting, to be read next, as a
  // program could hand the PC's keyboard service keys to deliver.
  void PushKeysFront(const std::vector<uint8_t>& codes);
  // True when a key (or an owed scan code) waits; consumes nothing.
  bool KeyWaiting();
  // The code GetKey would return next, when one waits; consumes nothing.
  // After a 0 it is the scan code, so a caller can tell F1 from the rest.
  std::optional<uint8_t> PeekKey();
  void Pause(int milliseconds);
  // Reads an edited line at the cursor, echoing it.
  std::string ReadLine();
  // Sleeps until a key waits; consumes nothing.
  void WaitUntilKeyWaiting();

  const TextScreen& Screen() const { return screen_; }
  // Puts back a screen copied from Screen() earlier, cursor and colour
  // included, as a PC program copied video memory back after a pop-up.
  void RestoreScreen(const TextScreen& saved) { screen_ = saved; }

 private:
  // Waits as ConsoleDevice::Wait does and queues what arrived.
  void Poll(int timeout_ms);
  void Collect(const std::vector<KeyEvent>& events);
  // Takes what input is there without waiting; a pending break ends the
  // program here, as it did at the end of every write.
  void PollAfterWrite();
  [[noreturn]] void Break();
  // Room for that many more codes, as the queue's rule for a full queue allows.
  bool MakeRoom(size_t codes);
  void Push(uint8_t code);
  // Takes the front key, dropping the mouse events that came before it.
  uint8_t PopKey();

  ConsoleDevice& device_;
  TextScreen screen_;
  KeyQueue queue_;
  std::deque<uint8_t> keys_;
  // Mouse events wait beside the keys, each knowing how many keys came
  // before it, so that both are read in the order they came.
  struct QueuedMouseEvent {
    MouseEvent event;
    size_t keys_ahead = 0;
  };
  static constexpr size_t kMouseQueueLimit = 64;
  std::deque<QueuedMouseEvent> mouse_events_;
  bool break_pending_ = false;
};
