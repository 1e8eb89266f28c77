// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// promo's door show with the tests' fixed random source, for the tests
// that compare what a caller receives with the picture itself: once the
// show has run to its end, the finished picture as the encoder draws it
// on a clear screen is written to the file --expected names.
//   door_show_fixed --door[=DROPFILE] [--idle=MINUTES] --expected=FILE
#include <fstream>
#include <string>
#include <string_view>

#include "ansi_bbs_picture.h"
#include "door_run.h"
#include "fixed_show.h"

int main(int argc, char** argv) {
  DoorSettings settings;
  std::string expected;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--door=")) settings.drop_file = std::string(argument.substr(7));
    if (argument.starts_with("--idle=")) settings.idle_minutes = std::stoi(std::string(argument.substr(7)));
    if (argument.starts_with("--expected=")) expected = std::string(argument.substr(11));
  }
  FixedRandom random;
  return RunDoorShow(settings, random, [&](const Page& page, int rows) {
    bbs_picture::PictureEncoder encoder(rows);
    std::string bytes;
    encoder.Encode(page, bytes);
    std::ofstream(expected, std::ios::binary) << bytes;
  });
}
