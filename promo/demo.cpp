// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "demo.h"

#include <sys/time.h>

#include "glyphs.h"
#include "key_codes.h"
#include "show_colours.h"

namespace {

constexpr double kAngleX = 10.0;
constexpr int16_t kSize = 8;
constexpr int16_t kWordShift_px = 300;
constexpr int kClosingPause_ms = 1000;

// An angle that reaches a full turn either way starts again from 0.
double WrapToZero(double angle) { return (angle >= 360 || angle <= -360) ? 0 : angle; }

void DrawErik(Demo& demo, WordColours colours) {
  demo.scene.CenterX = Add16(demo.scene.CenterX, -kWordShift_px);
  DrawWord(demo.scene, kAngleX, demo.WordAngleY, "ERIK", demo.TwistX, demo.TwistY, kSize,
           colours.outline, colours.fill);
  demo.scene.CenterX = Add16(demo.scene.CenterX, kWordShift_px);
}

void DrawFrameBackground(Demo& demo) {
  FlipPages(demo);
  demo.scene.graphics.cleardevice();
  demo.scene.graphics.setcolor(colour_role::kCaption);
  DrawStarField(demo);
}

// At most one key, or one extended pair, a frame.
void TakeSteeringKey(Demo& demo) {
  Console& console = demo.console;
  if (!console.KeyWaiting()) return;
  demo.Key = UpperKey(console.GetKey());
  if (demo.Key == '4') demo.SpareAngle += demo.SteerStep;
  if (demo.Key == '6') demo.SpareAngle -= demo.SteerStep;
  if (demo.Key == '8') demo.WordAngleY += demo.SteerStep;
  if (demo.Key == '2') demo.WordAngleY -= demo.SteerStep;
  if (demo.Key == 0) {
    demo.Key = console.GetKey();
    // An arrow moves the view its way, so the scene the other way.
    Scene& scene = demo.scene;
    if (demo.Key == key::kRight) scene.CenterX = Add16(scene.CenterX, -10);
    if (demo.Key == key::kDown) scene.CenterY = Add16(scene.CenterY, -10);
    if (demo.Key == key::kUp) scene.CenterY = Add16(scene.CenterY, 10);
    if (demo.Key == key::kLeft) scene.CenterX = Add16(scene.CenterX, 10);
  }
}

}  // namespace

TimeOfDayRandom::TimeOfDayRandom() {
  timeval now{};
  gettimeofday(&now, nullptr);
  generator_ = std::mt19937(static_cast<uint32_t>(now.tv_sec * 1000000 + now.tv_usec));
}

int TimeOfDayRandom::Random(int n) {
  return std::uniform_int_distribution<int>(0, n - 1)(generator_);
}

void StartUp(Demo& demo, const std::string& driver_path) {
  GraphicsKernel& graphics = demo.scene.graphics;
  int driver = 0;
  int mode = 0;
  // As on the PC, the result is not looked at: a kernel that did not open
  // ends the program at its first drawing.
  graphics.initgraph(driver, mode, driver_path);
  Scene& scene = demo.scene;
  scene.CenterX = 340;
  scene.CenterY = 150;
  demo.WordAngleY = 60;
  demo.SteerStep = 6;
  demo.TwistX = 0;
  demo.SpareAngle = 30;
  for (int i = 0; i < kStarCount; ++i) {
    demo.StarX[i] = static_cast<int16_t>(demo.random.Random(1000) - 500);
    demo.StarY[i] = static_cast<int16_t>(demo.random.Random(800) - 400);
  }
  graphics.line(scene.CenterX - 10, scene.CenterY, scene.CenterX + 10, scene.CenterY);
  graphics.line(scene.CenterX, scene.CenterY - 10, scene.CenterX, scene.CenterY + 10);
}

void FlipPages(Demo& demo) {
  GraphicsKernel& graphics = demo.scene.graphics;
  if (demo.ShownPage == 1) {
    graphics.setactivepage(1);
    graphics.setvisualpage(0);
    demo.ShownPage = 0;
  } else {
    graphics.setactivepage(0);
    graphics.setvisualpage(1);
    demo.ShownPage = 1;
  }
  if (demo.pacer != nullptr) demo.pacer->WaitForNextFrame();
}

void DrawStarField(Demo& demo) {
  for (int i = 0; i < kStarCount; ++i) {
    demo.scene.graphics.putpixel(Add16(demo.scene.CenterX, -demo.StarX[i]),
                                 Add16(demo.scene.CenterY, -demo.StarY[i]), colour_role::kStar);
  }
}

bool CameraFrame(Demo& demo) {
  GraphicsKernel& graphics = demo.scene.graphics;
  Scene& scene = demo.scene;
  DrawFrameBackground(demo);
  graphics.outtextxy(scene.CenterX - 300, scene.CenterY - 129, "Hold the camera steady!");
  graphics.outtextxy(scene.CenterX - 200, scene.CenterY - 10, "This program by:");
  DrawErik(demo, colour_role::kCameraWord);
  TakeSteeringKey(demo);
  demo.WordAngleY = WrapToZero(demo.WordAngleY);
  demo.SpareAngle = WrapToZero(demo.SpareAngle);
  if (demo.TwistX >= 360) demo.TwistX -= 360;
  if (demo.TwistY >= 360) demo.TwistY -= 360;
  // The shake adds up from frame to frame: the scene wanders until the
  // viewer steers it back.
  scene.CenterY = Add16(scene.CenterY, demo.random.Random(5) - 2);
  scene.CenterX = Add16(scene.CenterX, demo.random.Random(9) - 4);
  demo.WordAngleY += 4;
  demo.TwistX += 3;
  demo.TwistY += 3;
  // The scan code after a 0 is compared alike, so an extended key whose
  // scan code is 76, the code of 'L', ends it as well.
  return demo.Key == 'L' || demo.Key == key::kEscape;
}

bool SettleFrame(Demo& demo) {
  Scene& scene = demo.scene;
  DrawFrameBackground(demo);
  scene.graphics.outtextxy(scene.CenterX - 200, scene.CenterY - 10, "This program by:");
  DrawErik(demo, colour_role::kSettleWord);
  for (int16_t* twist : {&demo.TwistX, &demo.TwistY}) {
    if (*twist >= 2) *twist -= 4;
    if (*twist < 2) *twist = 0;
  }
  if (demo.WordAngleY >= 4) demo.WordAngleY -= 8;
  if (demo.WordAngleY > 0 && demo.WordAngleY < 4) demo.WordAngleY = 0;
  return demo.TwistX <= 0 && demo.TwistY <= 0 && demo.WordAngleY <= 0;
}

void FinalFrame(Demo& demo) {
  Scene& scene = demo.scene;
  // On the page that holds the last settle frame, in the colour the settling
  // word left (its outline).
  scene.graphics.outtextxy(1, 300, "Hit that key!");
  scene.CenterX = Add16(scene.CenterX, -60);
  DrawWord(scene, kAngleX, 0, "DARNEL", 0, 0, kSize, colour_role::kFinalWord.outline,
           colour_role::kFinalWord.fill);
  FlipPages(demo);
  // The key ends the wait but stays in the buffer.
  demo.console.WaitUntilKeyWaiting();
  demo.console.Pause(kClosingPause_ms);
  scene.graphics.restorecrtmode();
  demo.console.SetTextColour(colour_role::kClosingLine);
  demo.console.WriteLine(kClosingLine);
  demo.console.SetTextColour(colour_role::kTextAfter);
}

void RunPromo(Demo& demo, const std::string& driver_path) {
  StartUp(demo, driver_path);
  while (!CameraFrame(demo)) {
  }
  while (!SettleFrame(demo)) {
  }
  FinalFrame(demo);
}
