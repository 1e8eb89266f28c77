// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "config_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "case_name.h"
#include "text_helpers.h"

namespace {

// Checks that settings files are read and written byte for byte, by parsing text into a BbsConfig
// and formatting it back. The default file serves as the fixture for both directions and also
// supplies the comment block that every expected save contains. Hand-edited files then show which
// input is kept, cut or dropped, and random settings show that a save followed by a load loses
// nothing. A fixture that cannot be opened reads as an empty string, so its absence shows up in
// the tests that use it.
std::string ReadFixture(const std::string& name) {
  std::ifstream file(std::string(FIXTURE_DIR) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// These four lines are also the whole expected head for any file that changes no setting, and
// their length of 75 bytes marks where the comment block starts in the fixture.
const std::string kHeader =
    "SYSOPFIRST Erik\r\nSYSOPLAST Darnel\r\nBBSNAME Quiet Harbor BBS\r\nBBSTYPE RBBS\r\n";

// The ten comment lines, as the default file carries them.
std::string CommentBlock() {
  const std::string fixture = ReadFixture("default.cfg");
  // Cuts by length alone, so kHeader must match the start of default.cfg exactly; 516 - 75 leaves
  // 441 bytes. A fixture shorter than the header makes substr throw.
  return fixture.substr(kHeader.size());
}

TEST(ConfigFile, DefaultsGiveThe516ByteFile) {
  const std::string fixture = ReadFixture("default.cfg");
  ASSERT_EQ(fixture.size(), 516u);
  EXPECT_EQ(FormatConfig(DefaultConfig()), fixture);
  // Settings that a file does not mention take their defaults, so an empty file and the full
  // default file read the same.
  EXPECT_EQ(ParseConfig(""), DefaultConfig());
  EXPECT_EQ(ParseConfig(fixture), DefaultConfig());
}

// A hand-edited file, and the lines before the comment block (and after
// it) that saving that file writes.
struct RoundCase {
  const char* name;
  std::string file;
  std::string saved_head;
  std::string saved_tail = "";
  // GoogleTest finds this through the argument's type and prints the case name in failures instead
  // of the raw bytes of the struct.
  friend void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.name; }
};

// Only the first 50 characters of a value survive, so 60 letters are saved as 50. The cut of a
// line at 255 comes before the search for flags: after "BBSNAME " and 300 letters, the " DIGI "
// lies past the cut and sets nothing. Port lines keep their own spelling and follow the comment
// block, while the other settings stand before it.
const RoundCase kRoundCases[] = {
    {"keys in small letters keep the value's case",
     "sysopfirst jane\r\nSysopLast van Dyke\r\nbbsname The Pier\r\nbbstype QUICK\r\n",
     "SYSOPFIRST jane\r\nSYSOPLAST van Dyke\r\nBBSNAME The Pier\r\nBBSTYPE QUICK\r\n"},
    {"LF-only file", "BBSNAME Linux Made\nBBSTYPE WWIV\nFOSSIL\n",
     "SYSOPFIRST Erik\r\nSYSOPLAST Darnel\r\nBBSNAME Linux Made\r\nBBSTYPE WWIV\r\nFOSSIL\r\n"},
    {"CR-only lines and no final line end", "BBSNAME Old Mac\rLOCKBAUD 9600",
     "SYSOPFIRST Erik\r\nSYSOPLAST Darnel\r\nBBSNAME Old Mac\r\nBBSTYPE RBBS\r\nLOCKBAUD 9600\r\n"},
    {"a blank in front of a key sets nothing", " BBSNAME Nope\r\n", kHeader},
    {"any separator, two blanks keep one", "BBSTYPE=PCB15\r\nBBSNAME  Spaced\r\n",
     "SYSOPFIRST Erik\r\nSYSOPLAST Darnel\r\nBBSNAME  Spaced\r\nBBSTYPE PCB15\r\n"},
    {"key alone gives an empty value", "BBSTYPE\r\nSYSOPLAST \r\n",
     "SYSOPFIRST Erik\r\nSYSOPLAST \r\nBBSNAME Quiet Harbor BBS\r\nBBSTYPE \r\n"},
    {"values keep 50 characters", "BBSNAME " + std::string(60, 'n') + "\r\n",
     "SYSOPFIRST Erik\r\nSYSOPLAST Darnel\r\nBBSNAME " + std::string(50, 'n') +
         "\r\nBBSTYPE RBBS\r\n"},
    {"a line counts with its first 255 characters",
     std::string(250, ';') + "\r\n" + "BBSNAME " + std::string(300, 'x') + " DIGI \r\n",
     "SYSOPFIRST Erik\r\nSYSOPLAST Darnel\r\nBBSNAME " + std::string(50, 'x') +
         "\r\nBBSTYPE RBBS\r\n"},
    {"the later line wins", "BBSNAME First\r\nBBSNAME Second\r\n",
     "SYSOPFIRST Erik\r\nSYSOPLAST Darnel\r\nBBSNAME Second\r\nBBSTYPE RBBS\r\n"},
    {"flags with more letters, both fossils", "FOSSILS please\r\nxfossil\r\n",
     kHeader + "FOSSIL\r\nXFOSSIL\r\n"},
    {"DIGI alone or inside a line", "digi\r\nBBSNAME The digi board\r\n",
     "SYSOPFIRST Erik\r\nSYSOPLAST Darnel\r\nBBSNAME The digi board\r\nBBSTYPE RBBS\r\nDIGI\r\n"},
    {"no DIGI in a comment or a longer word", ";DIGI \r\nBBSNAME Digital\r\n",
     "SYSOPFIRST Erik\r\nSYSOPLAST Darnel\r\nBBSNAME Digital\r\nBBSTYPE RBBS\r\n"},
    {"PAUSECODE with anything after it", "pausecodes are on\r\n", kHeader,
     "PAUSECODE @PAUSE@\r\n"},
    {"com ports that are no positive number", "COMPORT -2\r\n", kHeader},
    {"a positive com port keeps its text", "COMPORT  $1F\r\n", kHeader + "COMPORT  $1F\r\n"},
    {"not locked in capitals is written out", "LOCKBAUD NOT LOCKED\r\n",
     kHeader + "LOCKBAUD NOT LOCKED\r\n"},
    {"an empty locked baud is written as the key", "LOCKBAUD\r\n", kHeader + "LOCKBAUD \r\n"},
    {"Ctrl-Z ends the file", "BBSNAME Before\x1a\r\nBBSNAME After\r\n",
     "SYSOPFIRST Erik\r\nSYSOPLAST Darnel\r\nBBSNAME Before\r\nBBSTYPE RBBS\r\n"},
    {"uncommented PORT lines are kept in order, before PAUSECODE",
     "port2 02F8 5\r\nPAUSECODE\r\n;PORT1 x\r\nPORT1 03F8 4\r\nPORT5 no\r\nPORTX no\r\n",
     kHeader, "port2 02F8 5\r\nPORT1 03F8 4\r\nPAUSECODE @PAUSE@\r\n"},
};

class ConfigRoundCases : public testing::TestWithParam<RoundCase> {};

TEST_P(ConfigRoundCases, SavesTheseBytes) {
  const RoundCase& c = GetParam();
  // The comment block is written anew rather than carried over, so comments in the file being
  // read, such as ";PORT1 x", do not appear in the result.
  EXPECT_EQ(FormatConfig(ParseConfig(c.file)), c.saved_head + CommentBlock() + c.saved_tail);
}

// GoogleTest needs a distinct name for each case, so a new row must not reuse the name of another.
INSTANTIATE_TEST_SUITE_P(HandEdited, ConfigRoundCases, testing::ValuesIn(kRoundCases),
                         CaseName<RoundCase>);

TEST(ConfigFile, KeyAndValueAreCutAt255WhenSaved) {
  BbsConfig config = DefaultConfig();
  // Set directly, the name skips the reader's limit of 50. The limit of 255 covers the whole line:
  // "BBSNAME " takes 8, leaving 247 letters.
  config.BbsName = std::string(300, 'b');
  const std::string saved = FormatConfig(config);
  EXPECT_NE(saved.find("BBSNAME " + std::string(247, 'b') + "\r\n"), std::string::npos);
  EXPECT_EQ(saved.find(std::string(248, 'b')), std::string::npos);
}

TEST(ComPortNumber, ReadsAsTheGameDoes) {
  // The number is read in 32 bits and its low 16 are taken as signed: 65537 gives 1, and 40000
  // gives 40000 - 65536 = -25536. Hexadecimal may fill all 32 bits, so $FFFFFFFF is -1, while
  // decimal 2147483648 is already too large and gives 0. Leading blanks are skipped, but a
  // trailing blank or a tab makes the text no number.
  const std::pair<const char*, int> cases[] = {
      {"0", 0},        {"", 0},          {"2", 2},         {"  3", 3},      {"+4", 4},
      {"-2", -2},      {"3 ", 0},        {"x", 0},         {"$1F", 31},     {"$ff", 255},
      {"-$10", -16},   {"$", 0},         {"+", 0},         {"65537", 1},    {"40000", -25536},
      {"2147483647", -1}, {"2147483648", 0}, {"-2147483648", 0}, {"$FFFFFFFF", -1},
      {"$100000000", 0}, {"00", 0},      {"007", 7},       {"1e3", 0},      {"\t1", 0},
  };
  for (auto [text, number] : cases) EXPECT_EQ(ComPortNumber(text), number) << '"' << text << '"';
}

// Saving and reading again gives the same settings for any values that
// the reader can take back: at most 50 characters, no "DIGI ", and a
// com port that reads as a positive number or is "0".
TEST(ConfigFile, RandomSettingsSurviveSaveAndLoad) {
  // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
  std::mt19937 random(20261222);
  auto text = [&](size_t max_length) {
    std::string t;
    const size_t length = random() % (max_length + 1);
    for (size_t i = 0; i < length; ++i) {
      char c;
      // CR and LF would end the line and character 26 the file, so a value holding one could not
      // come back whole.
      do c = static_cast<char>(random() % 256);
      while (c == '\r' || c == '\n' || c == 26);
      t += c;
    }
    // The reader finds this flag inside any line and in either case, so such a value would switch
    // Digi on by itself.
    if (UpperStr(t).find("DIGI ") != std::string::npos) t.clear();
    return t;
  };
  for (int round = 0; round < 2000; ++round) {
    BbsConfig config = DefaultConfig();
    config.SysopFirst = text(50);
    config.SysopLast = text(50);
    config.BbsName = text(50);
    config.BbsType = text(50);
    // Every third round takes free text, the others one of the listed choices.
    config.LockBaud = round % 3 ? std::string(BaudChoices[random() % 10]) : text(50);
    // Odd rounds give 1 to 32767, the positive range of 16 bits; a larger number would read as
    // negative or wrap around.
    config.ComPort = round % 2 ? std::to_string(random() % 32767 + 1) : "0";
    config.Digi = random() % 2;
    config.Fossil = random() % 2;
    config.XFossil = random() % 2;
    config.RipBulletins = random() % 2;
    // Fatal, so the first round that differs ends the test and its number is reported.
    ASSERT_EQ(ParseConfig(FormatConfig(config)), config) << "round " << round;
  }
}

}  // namespace
