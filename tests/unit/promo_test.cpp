// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "demo.h"
#include "glyphs.h"
#include "graphics_test_support.h"
#include "key_codes.h"
#include "program_end.h"
#include "projection.h"
#include "scripted_device.h"

namespace {

// Tests a graphics show from the bottom up: corner projection and rounding first, then filled
// triangles, glyphs and words, and last the frames of its camera, settling and final phases. The
// lower tests build a Scene over a kernel and compare the recorded polygons, texts and fill
// styles, or the pixels of page 0. The phase tests share DemoHarness, which runs the start-up on a
// scripted console; a test queues its keys after that and steps the frames by hand. Angles,
// twists, pages and the scene's centre carry over between frames, so table cases get a fresh
// harness each.
TEST(Projection, CornersLandWhereTheTwoAnglesPutThem) {
  struct Case {
    double angle_x, angle_y;
    int16_t centre_x, centre_y, x, y;
    PolygonPoint expected;
  };
  // The x offset is turned by the first angle and the y offset by the second. At 10 and 60
  // degrees, corner 8,56 moves 7.88 + 48.50 across and 1.39 + 28 down; that rounds to 56 and 29,
  // so from centre 100,150 it lands on 156,179.
  const Case cases[] = {
      {0, 0, 100, 150, 0, 0, {100, 150}},     {0, 0, 100, 150, 8, 56, {108, 206}},
      {0, 0, -5, 7, -3, 4, {-8, 11}},         {10, 60, 100, 150, 0, 0, {100, 150}},
      {10, 60, 100, 150, 8, 0, {108, 151}},   {10, 60, 100, 150, 8, 56, {156, 179}},
      {-30, 30, 0, 0, 8, 56, {35, 44}},       // a rigid turn of 30 degrees
      {0, 0, 32767, 0, 1, 0, {-32768, 0}},    // the centre's sum wraps
  };
  for (const Case& c : cases) {
    GraphicsKernel kernel;
    Scene scene{kernel, c.centre_x, c.centre_y};
    EXPECT_EQ(ProjectCorner(scene, c.angle_x, c.angle_y, c.x, c.y), c.expected)
        << c.angle_x << "/" << c.angle_y << " corner " << c.x << "," << c.y;
  }
}

TEST(Projection, RoundsHalvesAwayFromZero) {
  // The negative halves tell this rule from adding 0.5 and rounding down, which would turn -2.5
  // into -2. The 2.5 tells it from rounding halves to even.
  const std::pair<double, int> cases[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {-2.49, -2},
                                          {0.5, 1}, {-0.5, -1}, {3.5, 4}, {0.0, 0}};
  for (auto [value, rounded] : cases) EXPECT_EQ(RoundHalfAway(value), rounded) << value;
}

TEST(Projection, EveryAngleTheShowUsesGivesFiniteCorners) {
  GraphicsKernel kernel;
  Scene scene{kernel, 340, 150};
  for (int angle = -720; angle <= 720; angle += 1) {
    // Whole degrees pass over 90 and 270, where a tangent has its poles, so an infinite result
    // would show here.
    EXPECT_TRUE(std::isfinite(Tan(angle * 3.14159265359 / 180)));
    // When both axes point the same way their 64 units add up, hence the limit of 128 on either
    // side of the centre.
    const PolygonPoint p = ProjectCorner(scene, angle, angle, 64, 64);
    // Both axes keep unit length, so a corner stays within reach.
    EXPECT_LE(std::abs(p.x - 340), 128) << angle;
    EXPECT_LE(std::abs(p.y - 150), 128) << angle;
  }
}

TEST(DrawFacet, SetsTheFillStyleOnlyWhenTheColourChanges) {
  RecordingKernel kernel(DotlessFont);
  Scene scene{kernel, 0, 0};
  // Fill colour 0 while LastFillColor still starts at 0: not set at all.
  DrawFacet(scene, 0, 0, 0, 0, 8, 8, 8, 0, 10, 0);
  EXPECT_TRUE(kernel.fill_styles.empty());
  DrawFacet(scene, 0, 0, 0, 0, 8, 8, 8, 0, 10, 2);
  // Only the outline differs from the call before, so LastFillColor still matches and no second
  // fill style is recorded.
  DrawFacet(scene, 0, 0, 0, 0, 8, 8, 8, 0, 11, 2);
  ASSERT_EQ(kernel.fill_styles.size(), 1u);
  EXPECT_EQ(kernel.fill_styles[0].pattern, 9);
  EXPECT_EQ(kernel.fill_styles[0].colour, 2);
  EXPECT_EQ(scene.LastFillColor, 2);
  DrawFacet(scene, 0, 0, 0, 0, 8, 8, 8, 0, 11, 4);
  EXPECT_EQ(kernel.fill_styles.size(), 2u);
  // The outline colour, unlike the fill style, is set on every call, even when it repeats.
  EXPECT_EQ(kernel.colours, (std::vector<int>{10, 10, 11, 11}));
  for (const auto& polygon : kernel.polygons) {
    // Three corners plus the first one again, which closes the outline.
    ASSERT_EQ(polygon.size(), 4u);
    EXPECT_EQ(polygon.front(), polygon.back());
  }
  EXPECT_EQ(kernel.polygons[1], (std::vector<PolygonPoint>{{0, 0}, {8, 8}, {8, 0}, {0, 0}}));
}

// Twice the signed area of a triangle: positive, negative or 0 for a line.
int Orientation(GlyphCorner a, GlyphCorner b, GlyphCorner c) {
  // For (0,0), (6,0), (0,7) this is 6 * 7 - 0 * 0 = 42, and -42 with the last two swapped. The
  // sign therefore tells on which side of the line ab the point c lies.
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether the segments ab and cd meet, touching included.
bool SegmentsMeet(GlyphCorner a, GlyphCorner b, GlyphCorner c, GlyphCorner d) {
  // This is a plain bounding box test, so it means "on the segment" only after Orientation has
  // given 0 for the three points.
  auto within = [](GlyphCorner p, GlyphCorner q, GlyphCorner r) {  // r on the line pq
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
  };
  const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
  const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
  // A true crossing needs the ends of each segment strictly on opposite sides of the other. A zero
  // on either side is left to the return below, which handles touching ends and segments on one
  // line.
  if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) return true;
  return (o1 == 0 && within(a, b, c)) || (o2 == 0 && within(a, b, d)) || (o3 == 0 && within(c, d, a)) ||
         (o4 == 0 && within(c, d, b));
}

// Whether two triangles share a point: their edges meet, or one holds the
// other's corner.
bool TrianglesTouch(const GlyphTriangle& s, const GlyphTriangle& t) {
  // A point inside lies on the same side of all three edges. Both signs are accepted because the
  // triangles may wind either way, and a zero counts as held, so borders belong to the triangle.
  auto holds = [](const GlyphTriangle& u, GlyphCorner p) {
    const int a = Orientation(u[0], u[1], p), b = Orientation(u[1], u[2], p), c = Orientation(u[2], u[0], p);
    return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
  };
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (SegmentsMeet(s[i], s[(i + 1) % 3], t[j], t[(j + 1) % 3])) return true;
    }
  }
  // With no edges meeting, one triangle is either wholly inside the other or wholly apart, so
  // testing a single corner of each is enough.
  return holds(s, t[0]) || holds(t, s[0]);
}

// What a block letter must be, whatever its exact corners (the golden
// frames pin those): each stroke a wedge with room inside it, the letter
// in one piece, filling the 7 x 8 box of glyph units from top to bottom
// and, but for the narrow I, from side to side.
TEST(Glyphs, FixedShapesAreWedgesInOnePieceFillingTheirBox) {
  const std::string letters = "ADEIKLMNRU";
  // Going through every byte value also proves that no other character has a fixed shape.
  for (int code = 0; code < 256; ++code) {
    const auto shape = FixedShape(static_cast<uint8_t>(code));
    // std::string::find looks only at the ten letters, so code 0 is not matched by a terminator as
    // it would be with strchr.
    const bool fixed = letters.find(static_cast<char>(code)) != std::string::npos;
    // This has to be fatal: an empty shape for one of the letters would leave reached[0] below
    // without an element.
    ASSERT_EQ(shape.empty(), !fixed) << code;
    if (!fixed) continue;
    const char letter = static_cast<char>(code);
    EXPECT_GE(shape.size(), 1u) << letter;
    EXPECT_LE(shape.size(), 4u) << letter;
    // The start values lie outside the box on the wrong side, so the first corner replaces all
    // four.
    int left = 99, right = -99, top = 99, bottom = -99;
    for (const GlyphTriangle& triangle : shape) {
      EXPECT_NE(Orientation(triangle[0], triangle[1], triangle[2]), 0) << letter << ": a flat triangle";
      for (const GlyphCorner& corner : triangle) {
        left = std::min<int>(left, corner.x), right = std::max<int>(right, corner.x);
        top = std::min<int>(top, corner.y), bottom = std::max<int>(bottom, corner.y);
      }
    }
    EXPECT_EQ(top, 0) << letter;
    // Corners run from 0 to 7 down and from 0 to 6 across, which are the 8 and 7 units of the box.
    EXPECT_EQ(bottom, 7) << letter;
    if (letter == 'I') {
      EXPECT_LE(right - left, 1) << "I is narrow";
      EXPECT_GE(left, 0);
      EXPECT_LE(right, 6);
    } else {
      EXPECT_EQ(left, 0) << letter;
      EXPECT_EQ(right, 6) << letter;
    }
    // Every stroke is reached from the first through strokes it touches.
    std::vector<bool> reached(shape.size(), false);
    reached[0] = true;
    // Repeats whole passes until one adds nothing. Each pass but the last marks at least one
    // stroke, so the loop ends, and the order of the strokes in the shape does not matter.
    for (bool grew = true; grew;) {
      grew = false;
      for (size_t a = 0; a < shape.size(); ++a) {
        for (size_t b = 0; b < shape.size(); ++b) {
          if (reached[a] && !reached[b] && TrianglesTouch(shape[a], shape[b])) reached[b] = grew = true;
        }
      }
    }
    EXPECT_EQ(std::count(reached.begin(), reached.end(), true), static_cast<long>(shape.size()))
        << letter << " falls apart";
  }
  // As the credits need them: I a single wedge, L two, A and M four.
  EXPECT_EQ(FixedShape('I').size(), 1u);
  EXPECT_EQ(FixedShape('L').size(), 2u);
  EXPECT_EQ(FixedShape('A').size(), 4u);
  EXPECT_EQ(FixedShape('M').size(), 4u);
}

TEST(Glyphs, AFixedShapeIsDrawnAsItsCornersTimesTheSize) {
  for (char letter : std::string("ADEIKLMNRU")) {
    const auto shape = FixedShape(static_cast<uint8_t>(letter));
    // Drawn upright at size 8, each triangle is its corners times 8 from
    // the centre, closed, with no text traced.
    RecordingKernel kernel(DotlessFont);
    Scene scene{kernel, 100, 100};
    // With both angles 0 the projection only adds the centre, so corner 6,7 at size 8 must come
    // out as 148,156.
    DrawGlyph(scene, 0, 0, static_cast<uint8_t>(letter), 8, 10, 2);
    ASSERT_EQ(kernel.polygons.size(), shape.size()) << letter;
    EXPECT_TRUE(kernel.texts.empty()) << letter;
    for (size_t t = 0; t < shape.size(); ++t) {
      std::vector<PolygonPoint> drawn;
      for (const GlyphCorner& corner : shape[t]) {
        drawn.push_back({static_cast<int16_t>(100 + 8 * corner.x), static_cast<int16_t>(100 + 8 * corner.y)});
      }
      drawn.push_back(drawn.front());
      EXPECT_EQ(kernel.polygons[t], drawn) << letter << " triangle " << t;
    }
  }
}

TEST(Glyphs, AnUprightLetterFitsItsBox) {
  for (char letter : std::string("ADEIKLMNRU")) {
    GraphicsKernel kernel(nullptr, DotlessFont);
    OpenInMemory(kernel);
    Scene scene{kernel, 200, 100};
    DrawGlyph(scene, 0, 0, static_cast<uint8_t>(letter), 8, 10, 2);
    for (int y = 0; y < kPageHeight_px; ++y) {
      for (int x = 0; x < kPageWidth_px; ++x) {
        if (kernel.page(0).pixels[static_cast<size_t>(y) * kPageWidth_px + x] == 0) continue;
        // The limits follow from the largest corner: 200 + 6 * 8 = 248 and 100 + 7 * 8 = 156, both
        // included because the outline is drawn on the corner itself.
        ASSERT_TRUE(x >= 200 && x <= 248 && y >= 100 && y <= 156) << letter << " " << x << "," << y;
      }
    }
  }
}

// Counts the dots that should each become a triangle: rows 0 to 6 and columns 1 to 7, at most 49.
int LitDotsTraced(const ConsoleFont::Glyph& glyph) {
  int dots = 0;
  for (int row = 0; row <= 6; ++row) {
    // Bit 7 is the leftmost dot, so column 1 is bit 6 and column 7 is bit 0.
    for (int column = 1; column <= 7; ++column) dots += (glyph[row] >> (7 - column)) & 1;
  }
  return dots;
}

TEST(Glyphs, OtherCharactersAreTracedFromTheFont) {
  auto font = ConsoleFont::Load(std::string(kSystemFontDir) + "/" + kFontFileName);
  ASSERT_TRUE(font);
  struct Case {
    uint8_t ch;
    int16_t outline;
    int triangles;
  };
  const Case cases[] = {
      {'e', 10, LitDotsTraced(font->ForByte('e'))},
      {'B', 12, LitDotsTraced(font->ForByte('B'))},
      {219, 13, 49},  // every dot, but column 0 and row 7 are not looked at
      {' ', 10, 0},
      {'e', 0, 0},    // colour 0 lights no dot
  };
  for (const Case& c : cases) {
    RecordingKernel kernel;
    Scene scene{kernel, 100, 100};
    DrawGlyph(scene, 10, 0, c.ch, 8, c.outline, 5);
    // The expected counts come from the loaded font itself, so they hold whatever its letters look
    // like.
    EXPECT_EQ(static_cast<int>(kernel.polygons.size()), c.triangles) << int(c.ch);
    EXPECT_EQ(kernel.texts.size(), 2u);
    EXPECT_EQ(kernel.getcolor(), c.outline);
    // The character stays drawn at the scratch spot.
    const auto& glyph = font->ForByte(c.ch);
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        const bool dot = (glyph[row] >> (7 - column)) & 1;
        // The scratch spot starts at 600,1. All 64 dots are compared, including the row and column
        // that are not traced; with outline 0 both outcomes are 0.
        EXPECT_EQ(kernel.getpixel(600 + column, 1 + row), dot ? c.outline : 0);
      }
    }
  }
  // Guards the counts above: a font with blank letters would make them agree at 0.
  EXPECT_GT(LitDotsTraced(font->ForByte('e')), 5);
}

TEST(DrawWord, LaysLettersOutAndRestoresCenterX) {
  RecordingKernel kernel;
  Scene scene{kernel, 40, 150};
  DrawWord(scene, 10, 60, "", 3, 3, 8, 10, 2);
  EXPECT_TRUE(kernel.polygons.empty());
  DrawWord(scene, 10, 60, "ERIK", 3, 3, 8, 10, 2);
  EXPECT_EQ(scene.CenterX, 40);
  // More letters than a byte can count, yet at 56 pixels each the centre reaches only 40 + 300 *
  // 56 = 16840, within 16 bits.
  DrawWord(scene, 10, 60, std::string(300, 'I'), 1, 1, 8, 10, 2);
  EXPECT_EQ(scene.CenterX, 40);

  // "EEEE" with AngleXStep 3 draws its letters as DrawGlyph would at 56
  // pixels apart and at angles 10, 13, 16, 19.
  GraphicsKernel word_kernel, letter_kernel;
  OpenInMemory(word_kernel);
  OpenInMemory(letter_kernel);
  Scene word{word_kernel, 60, 100};
  Scene letters{letter_kernel, 60, 100};
  DrawWord(word, 10, 5, "EEEE", 3, 0, 8, 10, 2);
  for (int k = 0; k < 4; ++k) {
    // DrawGlyph leaves the advance to its caller, so the centre is set by hand: 60, 116, 172 and
    // 228, with 56 being 7 units of size 8.
    letters.CenterX = static_cast<int16_t>(60 + 56 * k);
    DrawGlyph(letters, 10 + 3 * k, 5, 'E', 8, 10, 2);
  }
  EXPECT_EQ(word_kernel.page(0).pixels, letter_kernel.page(0).pixels);

  // A space lights nothing but still moves the next letter on.
  GraphicsKernel spaced_kernel;
  OpenInMemory(spaced_kernel);
  // Starting at 4, the space moves the centre on by 56, which puts the E at 60, where the other
  // kernel draws it.
  Scene spaced{spaced_kernel, 4, 100};
  DrawWord(spaced, 10, 5, " E", 0, 0, 8, 10, 2);
  letter_kernel.cleardevice();
  letters.CenterX = 60;
  DrawGlyph(letters, 10, 5, 'E', 8, 10, 2);
  DrawGlyph(letters, 10, 5, ' ', 8, 10, 2);  // the same scratch-spot blank
  EXPECT_EQ(spaced_kernel.page(0).pixels, letter_kernel.page(0).pixels);
}

// Random(n) fixed at the middle, so the shake adds nothing.
class MiddleRandom : public RandomSource {
 public:
  // Stays within 0 to n - 1 for every positive n, for example 0 for 1 and 500 for 1000.
  int Random(int n) override { return n / 2; }
};

// Members are built in this order, and it matters: the console takes the device, and the demo
// takes the kernel, console and random source, by the time each is constructed.
struct DemoHarness {
  RecordingKernel kernel;
  ScriptedDevice device;
  Console console{device};
  MiddleRandom random;
  Demo demo{kernel, console, random};
  DemoHarness() {
    // Without this the device hands over keys only to waits with a non-zero timeout, and a frame
    // that merely polls would miss them. The script is still empty during StartUp, so start-up
    // takes none of a test's keys.
    device.DeliverDuringWrites(true);
    StartUp(demo, kSystemFontDir);
  }
};

TEST(Demo, StartsWithTheCrossOnPageZero) {
  DemoHarness h;
  EXPECT_EQ(h.demo.scene.CenterX, 340);
  EXPECT_EQ(h.demo.scene.CenterY, 150);
  EXPECT_EQ(h.demo.WordAngleY, 60);
  EXPECT_EQ(h.demo.SteerStep, 6);
  EXPECT_EQ(h.demo.StarX[0], 0);  // Random(1000) - 500 with the middle
  // Two arms of 21 pixels share the centre, which is counted once.
  EXPECT_EQ(LitPixels(h.kernel.page(0)), 21 + 20);
  EXPECT_EQ(h.kernel.getpixel(330, 150), 15);
  EXPECT_EQ(h.kernel.getpixel(340, 160), 15);
}

TEST(Demo, CameraFrameDrawsAndSpins) {
  DemoHarness h;
  EXPECT_FALSE(CameraFrame(h.demo));
  // Frames alternate between two pages: the finished one is shown while drawing moves to the
  // other. The second frame below swaps them back.
  EXPECT_EQ(h.demo.ShownPage, 1);
  EXPECT_EQ(h.kernel.activepage(), 0);
  EXPECT_EQ(h.kernel.visualpage(), 1);
  EXPECT_EQ(h.kernel.texts[0], "Hold the camera steady!");
  EXPECT_EQ(h.kernel.texts[1], "This program by:");
  EXPECT_EQ(h.kernel.polygons.size(), 4u + 4u + 1u + 3u);  // E R I K
  EXPECT_EQ(h.demo.WordAngleY, 64);
  EXPECT_EQ(h.demo.TwistX, 3);
  EXPECT_EQ(h.demo.TwistY, 3);
  EXPECT_EQ(h.demo.scene.CenterX, 340);
  EXPECT_FALSE(CameraFrame(h.demo));
  EXPECT_EQ(h.demo.ShownPage, 0);
  EXPECT_EQ(h.kernel.activepage(), 1);
}

TEST(Demo, CameraPhaseKeys) {
  struct Case {
    const char* name;
    std::function<void(ScriptedDevice&)> keys;
    int frames;
    bool ended;
    int16_t centre_x, centre_y;
    double angle;
  };
  using D = ScriptedDevice;
  // An idle frame adds 4 to the angle of 60. A held 8 adds 6 more, so three frames give 90; a 2
  // takes 6 away, so two frames give 56. The typed M, P, H and K share their codes with the
  // arrows' scan codes and must still not count as arrows. In the arrow case right and left
  // cancel, leaving one net down: 150 - 10 = 140.
  const Case cases[] = {
      {"l ends, its frame completes", [](D& d) { d.Type("l"); }, 1, true, 340, 150, 64},
      {"Esc ends", [](D& d) { d.Type("\x1b"); }, 1, true, 340, 150, 64},
      {"an extended pair ending in 76 ends", [](D& d) { d.Press(76); }, 1, true, 340, 150, 64},
      {"M typed moves nothing", [](D& d) { d.Type("MPHK"); }, 4, false, 340, 150, 76},
      {"arrows move the scene the other way",
       [](D& d) { d.Press(key::kRight).Press(key::kDown).Press(key::kDown).Press(key::kLeft).Press(key::kUp); },
       5, false, 340, 140, 80},
      {"8 held turns by 10 a frame", [](D& d) { d.Type("888"); }, 3, false, 340, 150, 90},
      {"2 turns back", [](D& d) { d.Type("22"); }, 2, false, 340, 150, 56},
      {"4 and 6 steer nothing", [](D& d) { d.Type("4646"); }, 4, false, 340, 150, 76},
      {"one key a frame", [](D& d) { d.Type("8l"); }, 1, false, 340, 150, 70},
  };
  for (const Case& c : cases) {
    DemoHarness h;
    c.keys(h.device);
    bool ended = false;
    // Only the last frame's result is kept, so a key that ends the phase must fall in the final
    // frame of its case.
    for (int frame = 0; frame < c.frames; ++frame) ended = CameraFrame(h.demo);
    EXPECT_EQ(ended, c.ended) << c.name;
    EXPECT_EQ(h.demo.scene.CenterX, c.centre_x) << c.name;
    EXPECT_EQ(h.demo.scene.CenterY, c.centre_y) << c.name;
    EXPECT_EQ(h.demo.WordAngleY, c.angle) << c.name;
  }
}

TEST(Demo, AnglesAndTwistsWrap) {
  DemoHarness h;
  h.demo.WordAngleY = 352;
  h.device.Type("8");
  CameraFrame(h.demo);  // 352 + 6 = 358, below 360, then + 4
  EXPECT_EQ(h.demo.WordAngleY, 362);
  h.device.Type("8");
  CameraFrame(h.demo);  // 368 is set to 0, not reduced, then + 4
  EXPECT_EQ(h.demo.WordAngleY, 4);
  // The lower side mirrors the upper: -356 - 6 = -362 is set to 0, and the frame's own 4 follows.
  h.demo.WordAngleY = -356;
  h.device.Type("2");
  CameraFrame(h.demo);
  EXPECT_EQ(h.demo.WordAngleY, 4);
  h.demo.TwistX = h.demo.TwistY = 357;
  CameraFrame(h.demo);
  EXPECT_EQ(h.demo.TwistX, 360);  // drawn once at 360 ...
  CameraFrame(h.demo);
  EXPECT_EQ(h.demo.TwistX, 3);    // ... then from 0 again
  EXPECT_EQ(h.demo.TwistY, 3);
}

TEST(Demo, SettlePhase) {
  struct Case {
    int16_t twist;
    double angle;
    int frames;
    double final_angle;
  };
  // Twists fall by 4 a frame and stop at 0, so 360 takes 90 frames and 6 takes two. A positive
  // angle falls by 8 and may rest below zero: 60 reaches -4 after eight frames. From 10 it ends at
  // 0, not 2, and a negative angle stays as it is.
  const Case cases[] = {
      {360, 0, 90, 0}, {6, 0, 2, 0}, {0, 10, 1, 0}, {0, 6, 1, -2},
      {0, -100, 1, -100}, {3, 60, 8, -4}, {1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    DemoHarness h;
    h.demo.TwistX = h.demo.TwistY = c.twist;
    h.demo.WordAngleY = c.angle;
    int frames = 0;
    bool rested = false;
    // The cap turns a phase that never rests into a failed count instead of a hang.
    while (!rested && frames < 1000) {
      rested = SettleFrame(h.demo);
      ++frames;
    }
    EXPECT_EQ(frames, c.frames) << c.twist << "/" << c.angle;
    EXPECT_EQ(h.demo.WordAngleY, c.final_angle) << c.twist << "/" << c.angle;
    EXPECT_EQ(h.demo.TwistX, 0);
  }
  DemoHarness h;
  h.demo.TwistX = h.demo.TwistY = 6;
  SettleFrame(h.demo);
  EXPECT_EQ(h.demo.TwistX, 2);
  EXPECT_EQ(h.kernel.texts.back(), "This program by:");
  EXPECT_EQ(h.kernel.fill_styles.back().colour, 4);
}

TEST(Demo, FinalFrameWaitsForAKeyAndLeavesIt) {
  DemoHarness h;
  SettleFrame(h.demo);
  // Read before FinalFrame, since this is the page the last picture goes on and the page that must
  // be visible afterwards.
  const int drawn = h.kernel.activepage();
  const size_t polygons_before = h.kernel.polygons.size();
  // The key has to be queued first; a wait without a time limit on an empty script throws
  // ScriptEnded.
  h.device.Type("x");
  FinalFrame(h.demo);
  // The prompt, then "DARNEL" in fixed shapes: D A R N E L.
  EXPECT_EQ(h.kernel.texts.back(), "Hit that key!");
  EXPECT_EQ(h.kernel.polygons.size() - polygons_before, 4u + 4u + 4u + 3u + 4u + 2u);
  EXPECT_EQ(h.kernel.fill_styles.back().colour, 5);
  EXPECT_EQ(h.kernel.colours.back(), 13);
  EXPECT_EQ(h.kernel.visualpage(), drawn);  // the finished picture shown
  EXPECT_EQ(h.demo.scene.CenterX, 280);
  EXPECT_FALSE(h.kernel.IsOpen());
  EXPECT_EQ(h.console.Screen().RowText(1), kClosingLine);
  // The low four bits of the attribute are the text colour, and 3 is cyan.
  EXPECT_EQ(h.console.Screen().At(1, 1).attribute & 15, 3);
  EXPECT_TRUE(h.console.KeyWaiting());  // the key stays in the buffer
  EXPECT_EQ(h.console.GetKey(), 'x');
}

TEST(Demo, CtrlBreakInTheCameraPhaseEndsWith255) {
  DemoHarness h;
  h.device.Break();
  try {
    CameraFrame(h.demo);
    // Reached only if CameraFrame returns normally, since ProgramEnd leaves the try block before
    // it.
    FAIL() << "the break must end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 255);
  }
  EXPECT_TRUE(h.kernel.IsOpen());  // the graphics screen is still up
}

}  // namespace
