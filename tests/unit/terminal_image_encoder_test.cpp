// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The sixel and kitty images promo makes from a picture of palette
// numbers, each read back by a small decoder of its own and compared with
// the picture pixel by pixel.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fixed_show.h"
#include "kitty_encoder.h"
#include "palette.h"
#include "sixel_encoder.h"
#include "terminal_frame.h"

namespace {

// Pictures of palette numbers go through the sixel and kitty encoders, and decoders written for
// these tests turn the bytes back into pixels to compare. ImageCases supplies the pictures for
// both parameterised suites, while the plain tests ask for exact bytes, chunk sizes or what a
// terminal would keep. Each decoder puts the first fault into its error string, so a test has to
// check that before it reads another field. KittyTerminalModel keeps its state from one Feed to
// the next, which lets a test send an image, delete it and send it again.
struct Picture {
  int width_px = 0;
  int height_px = 0;
  std::vector<uint8_t> indices;
};

// The standard fixes the sequence of mt19937, so a given noise_start gives the same picture with
// every library; a distribution class would not promise that. colours has to be from 1 to 256:
// zero would divide by zero, and more would not fit a byte.
Picture Noise(int width_px, int height_px, int colours, uint32_t noise_start) {
  std::mt19937 random(noise_start);
  Picture p{width_px, height_px, std::vector<uint8_t>(static_cast<size_t>(width_px) * height_px)};
  for (uint8_t& index : p.indices) index = static_cast<uint8_t>(random() % colours);
  return p;
}

Picture Solid(int width_px, int height_px, uint8_t colour) {
  return {width_px, height_px, std::vector<uint8_t>(static_cast<size_t>(width_px) * height_px, colour)};
}

// Every row the same stripes of three colours, as a picture scaled up
// repeats rows.
Picture RepeatedRows(int width_px, int height_px) {
  Picture p = Solid(width_px, height_px, 0);
  // i % width_px is the column, whatever the row, so all rows come out equal. Columns 0 to 2 get
  // 4, 3 to 5 get 5, 6 to 8 get 6, and column 9 starts again at 4.
  for (size_t i = 0; i < p.indices.size(); ++i) p.indices[i] = static_cast<uint8_t>((i % width_px) / 3 % 3 + 4);
  return p;
}

// A camera-phase frame of the show as the terminal display scales it.
Picture CameraFrame(int width_px, int height_px) {
  GraphicsKernel kernel;
  FixedShow show(kernel);
  // The empty picture stands for a frame that could not be drawn; the check on indices.empty() in
  // both suites turns it into a failure instead of a comparison of nothing.
  if (!show.DrawCameraFrames(kSystemFontDir, 3)) return {};
  TerminalPageScaler scaler;
  scaler.SetSize(width_px, height_px);
  std::array<uint32_t, 16> numbers{};
  for (uint32_t i = 0; i < 16; ++i) numbers[i] = i;
  std::vector<uint32_t> scaled;
  scaler.Scale(kernel.page(kernel.activepage()), numbers, scaled);
  return {width_px, height_px, std::vector<uint8_t>(scaled.begin(), scaled.end())};
}

// A decoding that stopped at the first fault, saying why.
template <typename Decoded>
Decoded Failure(std::string why) {
  Decoded decoded;
  decoded.error = std::move(why);
  return decoded;
}

// ---- A sixel decoder ------------------------------------------------------

struct DecodedSixels {
  std::string error;
  int width_px = 0;
  int height_px = 0;
  std::map<int, std::array<int, 3>> registers;  // in percent
  // The register each pixel was painted with, -1 where none was; a pixel
  // painted twice or outside the raster is an error.
  std::vector<int> painted;
  int longest_repeat = 0;
  std::string body;  // what follows the raster attributes
};

// Leaves at on the first character that is no digit: from the 7 of "!700~" it returns 700 and
// stops at the '~'. Without any digit it returns 0 and at stays put.
int ReadNumber(const std::string& s, size_t& at) {
  int n = 0;
  while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) n = n * 10 + (s[at++] - '0');
  return n;
}

// Checks the frame and the raster attributes, then walks the body once with a pen made of x, band
// and colour. '#' defines or picks a colour, '$' and '-' move the pen, and anything else must be a
// sixel, perhaps with a repeat count before it.
DecodedSixels DecodeSixels(const std::string& bytes) {
  DecodedSixels d;
  if (!bytes.starts_with("\x1bP") || !bytes.ends_with("\x1b\\")) return Failure<DecodedSixels>("not a DCS string");
  size_t at = bytes.find('q');
  if (at == std::string::npos) return Failure<DecodedSixels>("no q");
  ++at;
  const size_t end = bytes.size() - 2;
  if (bytes[at] != '"') return Failure<DecodedSixels>("no raster attributes");
  ++at;
  const int pan = ReadNumber(bytes, at);
  ++at;
  const int pad = ReadNumber(bytes, at);
  ++at;
  d.width_px = ReadNumber(bytes, at);
  ++at;
  d.height_px = ReadNumber(bytes, at);
  if (pan != 1 || pad != 1) return Failure<DecodedSixels>("pixels not square");
  d.body = bytes.substr(at, end - at);
  // Register 0 is a valid colour, so an unpainted pixel needs a value below it.
  d.painted.assign(static_cast<size_t>(d.width_px) * d.height_px, -1);
  int x = 0, band = 0, colour = -1;
  while (at < end) {
    const char c = bytes[at];
    if (c == '#') {
      ++at;
      const int reg = ReadNumber(bytes, at);
      // A semicolon after the number makes this a definition. It leaves the current colour alone,
      // so the encoder has to pick a register by a bare '#' and number before it paints.
      if (bytes[at] == ';') {
        ++at;
        std::array<int, 4> v{};
        for (int k = 0; k < 4; ++k) {
          v[k] = ReadNumber(bytes, at);
          if (k < 3 && bytes[at++] != ';') return Failure<DecodedSixels>("short colour definition");
        }
        if (v[0] != 2) return Failure<DecodedSixels>("not RGB");
        d.registers[reg] = {v[1], v[2], v[3]};
      } else {
        colour = reg;
      }
      continue;
    }
    if (c == '$') {
      x = 0;
      ++at;
      continue;
    }
    if (c == '-') {
      x = 0;
      ++band;
      ++at;
      continue;
    }
    int count = 1;
    if (c == '!') {
      ++at;
      count = ReadNumber(bytes, at);
      d.longest_repeat = std::max(d.longest_repeat, count);
    }
    const char sixel = bytes[at++];
    if (sixel < '?' || sixel > '~') return Failure<DecodedSixels>("not a sixel: " + std::to_string(sixel));
    if (colour < 0) return Failure<DecodedSixels>("sixel before any colour");
    // '?' is 0 and '~' is 63, one bit for each of six rows with the lowest bit on top: '@' paints
    // the top row only, and '?' paints nothing but still moves x on.
    const int bits = sixel - '?';
    for (int k = 0; k < count; ++k, ++x) {
      for (int row = 0; row < 6; ++row) {
        // A blank bit is skipped before the checks below, so blanks may reach past the raster. In
        // a picture of 13 rows the third band covers rows 12 to 17, and only its lowest bit may be
        // set.
        if (!(bits & (1 << row))) continue;
        const int y = band * 6 + row;
        if (x >= d.width_px || y >= d.height_px) return Failure<DecodedSixels>("painted outside the raster");
        int& pixel = d.painted[static_cast<size_t>(y) * d.width_px + x];
        if (pixel >= 0) return Failure<DecodedSixels>("painted twice at " + std::to_string(x) + "," + std::to_string(y));
        pixel = colour;
      }
    }
  }
  return d;
}

// Rounds to the nearest percent: 0xAA is 170, 66.67 percent, and gives 67, while 0x55 gives 33. An
// encoder that cut the fraction off would differ.
int Percent(uint32_t channel) { return static_cast<int>(std::lround(channel * 100.0 / 255.0)); }

struct ImageCase {
  const char* name;
  Picture picture;
  friend void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<ImageCase> ImageCases() {
  Picture long_runs = Solid(700, 12, 9);
  // Row 3, column 650, in the first band. Colour 9 is then a run of 650 full sixels, one sixel
  // without bit 3 and 49 full ones more; colour 14 has 650 blanks before its single pixel.
  long_runs.indices[700 * 3 + 650] = 14;  // one pixel breaks a run of 650
  Picture halves = Solid(40, 18, 1);
  for (int y = 6; y < 18; ++y) {
    for (int x = 20; x < 40; ++x) halves.indices[static_cast<size_t>(y) * 40 + x] = 12;
  }
  return {
      {"sixteen colours of noise, 13 rows (not a multiple of six)", Noise(37, 13, 16, 1)},
      {"one colour in one band", Solid(10, 6, 4)},
      {"one colour, one row", Solid(9, 1, 15)},
      {"runs longer than 255", long_runs},
      {"a picture one pixel wide", Noise(1, 20, 16, 2)},
      {"one pixel", Solid(1, 1, 7)},
      {"a band of one colour, then bands of two ending at the right edge", halves},
      {"rows repeated", RepeatedRows(50, 9)},
      // Too far back for a copy of the row above.
      {"rows repeated, 11000 pixels wide", RepeatedRows(11000, 3)},
      {"a camera frame at 640 x 480", CameraFrame(640, 480)},
  };
}

class SixelEncoderTest : public testing::TestWithParam<ImageCase> {};

TEST_P(SixelEncoderTest, DecodesToEveryPixelOfThePicture) {
  const Picture& p = GetParam().picture;
  ASSERT_FALSE(p.indices.empty());
  // Encode has to append: the six letters must survive, and substr(6) cuts them off before
  // decoding.
  std::string bytes = "before";
  SixelEncoder encoder;
  encoder.Encode(p.indices.data(), p.width_px, p.height_px, kDefaultPalette, bytes);
  ASSERT_TRUE(bytes.starts_with("before"));
  const DecodedSixels d = DecodeSixels(bytes.substr(6));
  ASSERT_EQ(d.error, "") << bytes.substr(6, 300);
  EXPECT_EQ(d.width_px, p.width_px);
  EXPECT_EQ(d.height_px, p.height_px);
  ASSERT_EQ(d.registers.size(), 16u) << "the 16 colours, defined once";
  for (const auto& [reg, rgb] : d.registers) {
    const uint32_t colour = kDefaultPalette[reg];
    EXPECT_EQ(rgb, (std::array<int, 3>{Percent(colour >> 16 & 0xFF), Percent(colour >> 8 & 0xFF),
                                       Percent(colour & 0xFF)}))
        << "register " << reg;
  }
  // The map of registers would hide a second definition of the same colour, so the definitions are
  // counted in the text too. This relies on no colour having 2 percent red or green, which would
  // add a ";2;" of its own.
  size_t definitions = 0;
  for (size_t at = d.body.find(";2;"); at != std::string::npos; at = d.body.find(";2;", at + 1)) ++definitions;
  EXPECT_EQ(definitions, 16u) << "each colour is defined once";
  int wrong = 0;
  // An unpainted pixel is -1 and differs from every palette number, so gaps count as wrong too.
  // The register number itself has to be the palette number.
  for (size_t i = 0; i < p.indices.size(); ++i) wrong += d.painted[i] != p.indices[i];
  EXPECT_EQ(wrong, 0) << "pixels not as in the picture";
  // A band names only the colours it holds; "-" separates bands.
  int bands = 1;
  // Thirteen rows need (13 + 5) / 6 = 3 bands and so two '-'; one more after the last band would
  // fail.
  for (char c : d.body) bands += c == '-';
  EXPECT_EQ(bands, (p.height_px + 5) / 6);
}

INSTANTIATE_TEST_SUITE_P(Pictures, SixelEncoderTest, testing::ValuesIn(ImageCases()),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(SixelEncoderShapeTest, RunsAreShortenedAndBandsHoldOnlyTheirColours) {
  SixelEncoder encoder;
  Picture runs = Solid(700, 6, 9);
  std::string bytes;
  encoder.Encode(runs.indices.data(), runs.width_px, runs.height_px, kDefaultPalette, bytes);
  // One band, one colour, one run of full sixels ('~').
  EXPECT_TRUE(bytes.ends_with("#9!700~\x1b\\")) << bytes.substr(bytes.size() - 20);
  EXPECT_EQ(DecodeSixels(bytes).longest_repeat, 700);

  // Three pixels of a run (the blank ones too) are sent as they are, four
  // as a repeat.
  Picture short_runs = Solid(7, 1, 2);
  for (int x = 3; x < 7; ++x) short_runs.indices[x] = 5;
  bytes.clear();
  encoder.Encode(short_runs.indices.data(), 7, 1, kDefaultPalette, bytes);
  EXPECT_TRUE(bytes.ends_with("#2@@@$#5??" "?!4@\x1b\\")) << bytes;

  // The upper band is all blue, the lower all light red: each names its own.
  Picture two = Solid(5, 12, 1);
  for (size_t i = 30; i < two.indices.size(); ++i) two.indices[i] = 12;
  bytes.clear();
  encoder.Encode(two.indices.data(), 5, 12, kDefaultPalette, bytes);
  EXPECT_TRUE(bytes.ends_with("#1!5~-#12!5~\x1b\\")) << bytes;
}

// ---- A kitty decoder ------------------------------------------------------

struct DecodedKitty {
  std::string error;
  std::map<std::string, std::string> keys;  // of the first escape
  std::vector<uint8_t> pixels;              // the payload, inflated
  size_t escapes = 0;
  size_t longest_chunk = 0;
};

// Collects six bits a character and gives out a byte as soon as eight are there. For "TW" the
// values 19 and 22 make 1238; shifted right by the 4 bits left over, that is 77, 'M'. The first
// '=' ends the text.
std::vector<uint8_t> FromBase64(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::vector<uint8_t> out;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    group = group << 6 | static_cast<uint32_t>(value(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(group >> bits));
    }
  }
  return out;
}

// The escapes are taken apart one by one, but their payloads are joined before anything is
// decoded, since the zlib stream runs across the chunks.
DecodedKitty DecodeKitty(const std::string& bytes) {
  DecodedKitty d;
  std::string base64;
  size_t at = 0;
  bool more = true;
  while (at < bytes.size()) {
    if (!more) return Failure<DecodedKitty>("bytes after the last chunk");
    if (bytes.compare(at, 3, "\x1b_G") != 0) return Failure<DecodedKitty>("not an APC G escape");
    const size_t end = bytes.find("\x1b\\", at);
    const size_t semicolon = bytes.find(';', at);
    // A missing semicolon is npos, the largest size_t, and one found in a later escape also lies
    // past end; the one comparison catches both.
    if (end == std::string::npos || semicolon > end) return Failure<DecodedKitty>("an escape without payload");
    std::map<std::string, std::string> keys;
    const std::string control = bytes.substr(at + 3, semicolon - at - 3);
    for (size_t k = 0; k < control.size();) {
      const size_t comma = std::min(control.find(',', k), control.size());
      const std::string pair = control.substr(k, comma - k);
      const size_t equals = pair.find('=');
      keys[pair.substr(0, equals)] = pair.substr(equals + 1);
      k = comma + 1;
    }
    // The keys are copied and counted before keys["m"] is read below, because that lookup adds an
    // empty m where none was sent.
    if (d.escapes == 0) {
      d.keys = keys;
    } else if (keys.size() != 1) {
      return Failure<DecodedKitty>("a later chunk with more than m");
    }
    more = keys["m"] == "1";
    const std::string chunk = bytes.substr(semicolon + 1, end - semicolon - 1);
    if (chunk.size() % 4 != 0 && more) return Failure<DecodedKitty>("a chunk that is not whole base64 groups");
    d.longest_chunk = std::max(d.longest_chunk, chunk.size());
    base64 += chunk;
    ++d.escapes;
    at = end + 2;
  }
  if (more) return Failure<DecodedKitty>("no last chunk (m=0)");
  const std::vector<uint8_t> compressed = FromBase64(base64);
  const int width = std::stoi(d.keys["s"]), height = std::stoi(d.keys["v"]);
  // Three bytes a pixel and one to spare: a payload one byte too long still inflates and is caught
  // by the size check in the test, and a longer one makes uncompress fail.
  d.pixels.resize(static_cast<size_t>(width) * height * 3 + 1);
  uLongf size = d.pixels.size();
  if (uncompress(d.pixels.data(), &size, compressed.data(), compressed.size()) != Z_OK) return Failure<DecodedKitty>("not zlib");
  d.pixels.resize(size);
  return d;
}

class KittyEncoderTest : public testing::TestWithParam<ImageCase> {};

TEST_P(KittyEncoderTest, DecodesToEveryPixelOfThePicture) {
  const Picture& p = GetParam().picture;
  ASSERT_FALSE(p.indices.empty());
  std::string bytes;
  KittyEncoder encoder;
  encoder.Encode(p.indices.data(), p.width_px, p.height_px, kDefaultPalette, 7, 3, bytes);
  const DecodedKitty d = DecodeKitty(bytes);
  ASSERT_EQ(d.error, "") << bytes.substr(0, 200);
  for (const auto& [key, value] : std::map<std::string, std::string>{
           {"a", "T"}, {"i", "1"}, {"p", "1"}, {"q", "2"}, {"C", "1"}, {"f", "24"}, {"o", "z"},
           {"s", std::to_string(p.width_px)}, {"v", std::to_string(p.height_px)}, {"c", "7"}, {"r", "3"}}) {
    EXPECT_EQ(d.keys.count(key) ? d.keys.at(key) : "(none)", value) << key;
  }
  EXPECT_LE(d.longest_chunk, KittyEncoder::kChunkBytes);
  // Has to stop the test on a mismatch, since the loop reads three bytes for each index.
  ASSERT_EQ(d.pixels.size(), p.indices.size() * 3);
  int wrong = 0;
  for (size_t i = 0; i < p.indices.size(); ++i) {
    const uint32_t colour = kDefaultPalette[p.indices[i]];
    const uint32_t got = static_cast<uint32_t>(d.pixels[i * 3]) << 16 | d.pixels[i * 3 + 1] << 8 | d.pixels[i * 3 + 2];
    wrong += got != (colour & 0xFFFFFF);
  }
  EXPECT_EQ(wrong, 0) << "pixels not as in the picture";
}

INSTANTIATE_TEST_SUITE_P(Pictures, KittyEncoderTest,
                         testing::ValuesIn([] {
                           auto cases = ImageCases();
                           // Noise hardly compresses: many chunks.
                           cases.push_back({"noise over many chunks", Noise(300, 200, 16, 3)});
                           return cases;
                         }()),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(KittyEncoderShapeTest, ManyChunksEachFullButTheLast) {
  const Picture p = Noise(300, 200, 16, 4);
  std::string bytes;
  KittyEncoder().Encode(p.indices.data(), p.width_px, p.height_px, kDefaultPalette, 30, 10, bytes);
  const DecodedKitty d = DecodeKitty(bytes);
  ASSERT_EQ(d.error, "");
  EXPECT_GT(d.escapes, 5u);
  EXPECT_EQ(d.longest_chunk, KittyEncoder::kChunkBytes) << "every chunk but the last is full";
}

// What a kitty terminal keeps of the graphics commands it is sent, as the
// protocol describes them: the images it holds by id, the replies it would
// send (none under q=2) and the text it would print outside the commands.
struct KittyTerminalModel {
  std::set<std::string> images;
  int replies = 0;
  std::string printed;
  bool in_chunks = false;  // later chunks of an image carry only m

  // Text and commands may be mixed in one call, but a command must be whole within it: the start
  // of an unfinished one is not kept for the next call, and nothing after it is printed.
  void Feed(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
      if (bytes.substr(at, 3) != "\x1b_G") {
        printed += bytes[at++];
        continue;
      }
      const size_t end = bytes.find("\x1b\\", at);
      if (end == std::string_view::npos) return;  // unfinished: the terminal waits for more
      Command(bytes.substr(at + 3, end - at - 3));
      at = end + 2;
    }
  }

 private:
  void Command(std::string_view body) {
    std::map<std::string, std::string> keys;
    const std::string_view control = body.substr(0, body.find(';'));
    for (size_t k = 0; k < control.size();) {
      const size_t comma = std::min(control.find(',', k), control.size());
      const std::string_view pair = control.substr(k, comma - k);
      // In a pair without '=', npos + 1 wraps to 0 and the whole pair becomes both key and value.
      keys[std::string(pair.substr(0, pair.find('=')))] =
          std::string(pair.substr(std::min(pair.find('=') + 1, pair.size())));
      k = comma + 1;
    }
    // The old state is kept before m replaces it. The last chunk has m=0 and still belongs to the
    // image; without this it would pass for a new command, count as a reply and add an image with
    // an empty id.
    const bool continued = in_chunks;
    in_chunks = keys["m"] == "1";
    if (continued) return;
    if (keys["q"] != "2") ++replies;
    const std::string action = keys.count("a") ? keys["a"] : "t";
    if (action == "T" || action == "t") images.insert(keys["i"]);
    // d=I deletes the image with id i and frees its data; d=i only hides it.
    if (action == "d" && keys["d"] == "I") images.erase(keys["i"]);
  }
};

TEST(KittyEncoderShapeTest, TheDeletionTakesTheImageAwaySilently) {
  const Picture p = Noise(300, 200, 16, 5);
  std::string image;
  KittyEncoder().Encode(p.indices.data(), p.width_px, p.height_px, kDefaultPalette, 30, 10, image);
  KittyTerminalModel terminal;
  terminal.Feed(image);
  // Without an image held here, the check for none after the deletion would prove nothing.
  ASSERT_EQ(terminal.images.size(), 1u);
  // The deletion is one whole command: the text after it prints.
  terminal.Feed(std::string(KittyEncoder::DeleteSequence()) + "after");
  EXPECT_TRUE(terminal.images.empty()) << "the image or its data is still held";
  EXPECT_EQ(terminal.replies, 0) << "a reply would arrive as keys";
  EXPECT_EQ(terminal.printed, "after");
  // The next image takes its place again.
  terminal.Feed(image);
  EXPECT_EQ(terminal.images.size(), 1u);
}

}  // namespace
