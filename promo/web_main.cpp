// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// promo in a web page: the same show as on the desktop, drawn into the
// page's canvas. The page passes its address's query as arguments:
//   scale=sharp, scale=nearest   the scaling, as promo's --scale
//   scale=page                   the canvas holds the page's own pixels
//   fixed                        the show the golden tests draw: the fixed
//                                random source, and L after 40 frames
//   random=fixed                 the fixed random source alone, for the
//                                benchmark's show, the same as the window's
//   back-to-back                 frames drawn one after another at once,
//                                for the benchmark
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "built_in_font.h"
#include "demo.h"
#include "fixed_random.h"
#include "graphics_kernel.h"
#include "key_codes.h"
#include "pc_colours.h"
#include "program_end.h"
#include "show_run.h"
#include "web_console.h"
#include "web_page.h"

namespace {

// Keys for the fixed show: the page's own, and an 'L' behind them at the
// look for a key in camera frame kFixedCameraFrames, as the golden tests
// end the camera phase after that many frames. Camera frame k shows page
// k + 1 (the kernel showed one as it opened) before it looks for a key.
class FixedStartKeys : public KeySource {
 public:
  explicit FixedStartKeys(WebPage& page) : page_(page) {}
  void TakeKeys(int timeout_ms, std::vector<KeyEvent>& out) override {
    page_.TakeKeys(timeout_ms, out);
    if (!ended_camera_ && page_.PagesShown() >= kFixedCameraFrames + 1) {
      out.push_back(KeyEvent::Character('L'));
      ended_camera_ = true;
    }
  }

 private:
  WebPage& page_;
  bool ended_camera_ = false;
};

std::optional<ConsoleFont> BuiltInFont(const std::string& /*path*/) {
  return ConsoleFont::FromBytes(std::string(reinterpret_cast<const char*>(kBuiltInFont), kBuiltInFontSize));
}

}  // namespace

int main(int argc, char** argv) {
  WebPage::Options options;
  bool fixed = false;
  bool fixed_random_only = false;
  for (const std::string_view argument : std::vector<std::string_view>(argv + 1, argv + argc)) {
    if (argument == "fixed") fixed = true;
    if (argument == "scale=nearest") options.scale = ScaleMode::kNearest;
    if (argument == "scale=page") options.page_pixels = true;
    if (argument == "random=fixed") fixed_random_only = true;
    if (argument == "back-to-back") options.back_to_back = true;
  }
  // The page (which keeps the last page shown, for the rows that changed)
  // lives on the heap, as the kernel does, since the page's WebAssembly
  // stack is 64 KB (CMakeLists.txt), and anything past its end overwrites
  // the program's data or leaves memory.
  const auto web_page = std::make_unique<WebPage>(options);
  WebPage& page = *web_page;
  FixedStartKeys fixed_keys(page);
  WebConsoleDevice device(fixed ? static_cast<KeySource&>(fixed_keys) : page, page);
  TimeOfDayRandom time_of_day;
  FixedRandom fixed_random;
  const ShowEnding ending = RunShow(ShowPlace{
      .display = page,
      .device = device,
      .random = fixed || fixed_random_only ? static_cast<RandomSource&>(fixed_random) : time_of_day,
      .load_font = BuiltInFont,
      .font_dir = ""});
  const ProgramEnd& end = ending.end;
  page.Close();
  // The last words ("^C" after a break) line by line, in the console's
  // light grey.
  for (size_t start = 0; start < end.last_words.size();) {
    const size_t line_end = std::min(end.last_words.find('\n', start), end.last_words.size());
    page.WriteText(std::string_view(end.last_words).substr(start, line_end - start), kLightGrey, true);
    start = line_end + 1;
  }
  if (!ending.graphics_failure.empty()) page.WriteText("promo: " + ending.graphics_failure, kLightGrey, true);
  page.Ended(end.exit_code);
  return end.exit_code;
}
