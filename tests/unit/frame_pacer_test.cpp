// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A clock the test steps: each wait moves it to the moment waited for,
// and the drawing of a frame takes the time the test says.
class SteppedClock : public FrameClock {
 public:
  int64_t NowUs() override { return now_us; }
  void WaitUntil(int64_t at_us) override {
    waits.push_back(at_us);
    if (at_us > now_us) now_us = at_us;
  }
  int64_t now_us = 1'000'000;
  std::vector<int64_t> waits;
};

TEST(FramePacerTest, FramesComeAFrameApartHoweverLongEachTookToDraw) {
  SteppedClock clock;
  FramePacer pacer(clock, 50);  // 20 ms a frame
  for (int64_t draw_us : {0, 5'000, 19'000, 1'000}) {
    clock.now_us += draw_us;
    pacer.WaitForNextFrame();
  }
  EXPECT_EQ(clock.waits, (std::vector<int64_t>{1'020'000, 1'040'000, 1'060'000, 1'080'000}));
}

TEST(FramePacerTest, AFrameFarBehindStartsTheCountAfresh) {
  SteppedClock clock;
  FramePacer pacer(clock, 50);
  // One late frame is made up for; a stall of many frames is not rushed.
  clock.now_us += 30'000;
  pacer.WaitForNextFrame();
  EXPECT_EQ(clock.waits.back(), 1'020'000);
  clock.now_us += 500'000;
  pacer.WaitForNextFrame();
  EXPECT_EQ(clock.waits.back(), clock.now_us);
  const int64_t restart = clock.now_us;
  pacer.WaitForNextFrame();
  EXPECT_EQ(clock.waits.back(), restart + 20'000);
}

}  // namespace
