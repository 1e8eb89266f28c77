// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The console of the show in a web page: keys come from the page (or a
// script before it), and the text written after the graphics closed goes
// to the page's text screen, as DOS printed it after leaving graphics.

#include "console.h"
#include "key_source.h"
#include "monotonic_clock.h"
#include "web_page.h"

class WebConsoleDevice : public ConsoleDevice {
 public:
  WebConsoleDevice(KeySource& keys, WebPage& page) : keys_(keys), page_(page) {}

  void Show(const TextScreen&) override {}
  void Wait(int timeout_ms, size_t /*key_room*/, std::vector<KeyEvent>& out) override {
    keys_.TakeKeys(timeout_ms, out);
  }
  int64_t NowMs() override { return MonotonicMs(); }
  void Echo(std::string_view text, uint8_t colour, bool line_end) override { page_.WriteText(text, colour, line_end); }

 private:
  KeySource& keys_;
  WebPage& page_;
};
