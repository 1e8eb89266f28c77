// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The credits show: a star field, the word "ERIK" turning and twisting
// under the viewer's keys, the letters settling, and "DARNEL" beneath
// until a key ends it with a line in the terminal.

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "console.h"
#include "frame_pacer.h"
#include "scene.h"

// Random(n): a whole number from 0 to n - 1.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual int Random(int n) = 0;
};

// Seeded once from the time of day.
class TimeOfDayRandom : public RandomSource {
 public:
  TimeOfDayRandom();
  int Random(int n) override;

 private:
  std::mt19937 generator_;
};

constexpr int kStarCount = 200;
// The show's pace, whatever shows it: all its motion is counted per frame.
constexpr int kShowFramesPerSecond = 60;
// The PC's keyboard buffer held 15 keys; so does the show's, keeping the
// newest, so a held key builds no backlog and Esc acts within 15 frames.
constexpr Console::KeyQueue kShowKeyQueue = {15, Console::WhenFull::kDropOldest};
inline constexpr char kClosingLine[] = "Play Emberfall today on a BBS near you!";

struct Demo {
  Demo(GraphicsKernel& graphics, Console& console, RandomSource& random)
      : scene{graphics}, console(console), random(random) {}

  Scene scene;
  Console& console;
  RandomSource& random;
  // Paces the frames shown; without one (drawing in memory) they come as
  // fast as they are drawn.
  FramePacer* pacer = nullptr;
  double WordAngleY = 0;
  int16_t TwistX = 0;
  int16_t TwistY = 0;
  int16_t SteerStep = 0;
  // Turned by '4' and '6' like WordAngleY, but no drawing reads it: the
  // show keeps those keys and lets them steer nothing.
  double SpareAngle = 0;
  std::array<int16_t, kStarCount> StarX{};
  std::array<int16_t, kStarCount> StarY{};
  int16_t ShownPage = 0;
  uint8_t Key = 0;
};

// Opens the kernel with the font folder, sets the start values, scatters
// the stars and draws the centre cross.
void StartUp(Demo& demo, const std::string& driver_path);
void FlipPages(Demo& demo);
void DrawStarField(Demo& demo);
// One frame each; the camera frame returns true once 'L' or Esc ended it,
// the settle frame once the letters are at rest.
bool CameraFrame(Demo& demo);
bool SettleFrame(Demo& demo);
// "DARNEL", the prompt, the wait for a key, the pause and the closing line.
void FinalFrame(Demo& demo);

// The whole show; ends by returning (exit code 0) or throwing ProgramEnd.
void RunPromo(Demo& demo, const std::string& driver_path);
