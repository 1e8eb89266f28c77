// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config_format.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Runs options in a folder of its own and keeps what they wrote.
class CommandLineTest : public SettingsFolderTest {
 protected:
  int Run(const std::vector<std::string>& arguments) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = RunCommandLine(arguments, path_, out, err);
    out_ = Contents(out);
    err_ = Contents(err);
    return code;
  }
  static std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
  }

  std::string out_;
  std::string err_;
};

// What --print shows, given back to --set in a fresh folder, writes the
// same file, whatever the locale says.
TEST_F(CommandLineTest, PrintIsUtf8AndRoundTripsThroughSet) {
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(Run({"--set", "SYSOPFIRST=Zo\u00eb", "SYSOPLAST=", "BBSNAME=The \u221a \u2591 Board",
                 "BBSTYPE=pcb15", "LOCKBAUD=19200", "COMPORT=3", "DIGI=on", "XFOSSIL=on",
                 "PAUSECODE=on"}),
            0)
      << err_;
  const std::string saved = Slurp(path_);
  ASSERT_EQ(Run({"--print"}), 0);
  EXPECT_EQ(out_,
            "SYSOPFIRST Zo\u00eb\nSYSOPLAST \nBBSNAME The \u221a \u2591 Board\nBBSTYPE PCB15\n"
            "COMPORT 3\nDIGI on\nFOSSIL off\nXFOSSIL on\nLOCKBAUD 19200\nPAUSECODE on\n");

  std::vector<std::string> again = {"--set"};
  std::istringstream lines(out_);
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.find(' ');
    again.push_back(line.substr(0, blank) + "=" + line.substr(blank + 1));
  }
  fs::remove(path_);
  ASSERT_EQ(Run(again), 0) << err_;
  EXPECT_EQ(Slurp(path_), saved);
}

// Each assignment names the key it set, in whatever letter case it was
// given; a refused one names none and changes nothing.
TEST(ApplySetting, GivesTheKeyItSetOrTheRefusal) {
  const std::pair<const char*, const char*> cases[] = {
      {"bbsname=Harbour", "BBSNAME"},   {"Digi=ON", "DIGI"},      {"lockbaud=300", "LOCKBAUD"},
      {"BBSTYPE=wwiv", "BBSTYPE"},      {"sysoplast=", "SYSOPLAST"},
      {"COMPORT=x", nullptr},           {"SYSOPFIRST=", nullptr}, {"NOPE=1", nullptr},
      {"no equals sign", nullptr},      {"FOSSIL=yes", nullptr},
  };
  for (auto [assignment, key] : cases) {
    BbsConfig config = DefaultConfig();
    const SettingApplied applied = ApplySetting(config, assignment);
    if (key == nullptr) {
      EXPECT_EQ(applied.key, nullptr) << assignment;
      EXPECT_FALSE(applied.refusal.empty()) << assignment;
      EXPECT_EQ(config, DefaultConfig()) << assignment;
    } else {
      ASSERT_NE(applied.key, nullptr) << assignment;
      EXPECT_EQ(applied.key->name, key) << assignment;
      EXPECT_TRUE(applied.refusal.empty()) << applied.refusal;
      EXPECT_NE(config, DefaultConfig()) << assignment;
    }
  }
}

// A setting the game would read back otherwise is refused, named with
// its reason, and nothing is written.
TEST_F(CommandLineTest, SetRefusesWhatWouldReadBackDifferently) {
  struct Case {
    const char* name;
    std::string file;  // the file before, or none
    std::vector<std::string> assignments;
    std::vector<std::string> named;  // in the message, or else
    std::vector<std::string> printed = {};  // lines --print then shows
  };
  const Case cases[] = {
      {"a name of 51 characters is cut", "", {"BBSNAME=" + std::string(51, 'n')},
       {"BBSNAME", "at most 50 characters"}},
      {"of 50 it is kept", "", {"BBSNAME=" + std::string(50, 'n')}, {},
       {"BBSNAME " + std::string(50, 'n')}},
      {"a first name is cut too", "", {"SYSOPFIRST=" + std::string(60, 'f')}, {"SYSOPFIRST", "50"}},
      {"DIGI off under a name with \"digi \"", "BBSNAME The digi board\r\n", {"DIGI=off"},
       {"DIGI", "BBSNAME"}},
      {"DIGI off under a PORT line with \"digi \"", "PORT1 digi 4\r\n", {"DIGI=off"},
       {"DIGI", "a PORT line holds it"}},
      {"a name with \"DIGI \" would turn DIGI on", "", {"SYSOPLAST=Digi Dan"}, {"DIGI", "SYSOPLAST"}},
      {"unless DIGI is on anyway", "", {"DIGI=on", "SYSOPLAST=Digi Dan"}, {},
       {"SYSOPLAST Digi Dan", "DIGI on"}},
      {"\"digital\" is no \"DIGI \"", "", {"BBSNAME=Digital"}, {}, {"BBSNAME Digital", "DIGI off"}},
      {"a com port the file held as no number is the file's own", "COMPORT junk\r\n",
       {"BBSNAME=Harbour"}, {}, {"BBSNAME Harbour", "COMPORT 0"}},
  };
  for (const Case& c : cases) {
    fs::remove(path_);
    if (!c.file.empty()) std::ofstream(path_, std::ios::binary) << c.file;
    std::vector<std::string> arguments = {"--set"};
    arguments.insert(arguments.end(), c.assignments.begin(), c.assignments.end());
    const int code = Run(arguments);
    if (c.named.empty()) {
      EXPECT_EQ(code, 0) << c.name << ": " << err_;
      ASSERT_EQ(Run({"--print"}), 0);
      for (const std::string& line : c.printed) {
        EXPECT_NE(out_.find(line + "\n"), std::string::npos) << c.name << ": " << out_;
      }
      continue;
    }
    EXPECT_EQ(code, 2) << c.name;
    for (const std::string& word : c.named) EXPECT_NE(err_.find(word), std::string::npos) << c.name << ": " << err_;
    EXPECT_NE(err_.find("nothing was written"), std::string::npos) << c.name;
    EXPECT_EQ(fs::exists(path_) ? Slurp(path_) : "", c.file) << c.name;
  }
}

// Messages never carry the user's control bytes to the terminal.
TEST_F(CommandLineTest, MessagesShowControlBytesEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b]0;x\x07=1", "\"\\e]0;x\\x07\""},           // a title-setting sequence
      {"KEY\x7f\x01=1", "\"KEY\\x7f\\x01\""},
      {"K\xc2\x9b" "2J=1", "\"K\\xc2\\x9b2J\""},          // C1 CSI as UTF-8
      {"K\x9b" "2J=1", "\"K\\x9b2J\""},                   // and as a lone byte
      {"K\xe9t\xc3=1", "\"K\\xe9t\\xc3\""},               // bytes that are no UTF-8
      {"Caf\u00e9=1", "\"Caf\u00e9\""},                   // UTF-8 text stays
  };
  for (const auto& [argument, shown] : cases) {
    EXPECT_EQ(Run({"--set", argument}), 2);
    EXPECT_NE(err_.find(shown), std::string::npos) << err_;
    for (size_t i = 0; i + 1 < err_.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(err_[i]);
      EXPECT_TRUE(c >= 0x20 && c != 0x7f) << "raw byte " << int(c) << " in " << err_;
    }
  }
  EXPECT_EQ(Run({"--set", "BBSNAME=bad\x1b[2J"}), 2);
  EXPECT_NE(err_.find("\"bad\\e[2J\""), std::string::npos) << err_;
}

TEST_F(CommandLineTest, OutputThatCannotBeWrittenIsAWriteError) {
  for (const char* option : {"--print", "--help", "--version"}) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunCommandLine({option}, path_, full, err), 101) << option;
    std::fclose(full);
    EXPECT_NE(Contents(err).find("could not be written"), std::string::npos) << option;
  }
  EXPECT_FALSE(fs::exists(path_));
}

// What --set prints for a provisioning log: one line a changed key, in
// the file's order, texts quoted and flags not, nothing when nothing
// changed.
TEST(ChangedSettings, OneLineForEachChangedKey) {
  const BbsConfig before = DefaultConfig();
  BbsConfig after = before;
  EXPECT_EQ(ChangedSettings(before, after), "");
  after.BbsName = "New \x1b[2J";
  after.Fossil = 1;
  after.SysopFirst = "Zo\x89";
  EXPECT_EQ(ChangedSettings(before, after),
            "SYSOPFIRST: \"Erik\" -> \"Zo\u00eb\"\n"
            // Code page 437 shows the escape character as a glyph, so a
            // value never drives the terminal the log is read on.
            "BBSNAME: \"Quiet Harbor BBS\" -> \"New \u2190[2J\"\n"
            "FOSSIL: off -> on\n");
}

}  // namespace

