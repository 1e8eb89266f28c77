#include "config_file.h"
#include "config_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "program_end.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void Spit(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class ConfigFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bbsconfig-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "EFLBBS.CFG").string();
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  // The names in the folder, to see that no temporary file is left.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The exit code of the run-time error the call ends with, or -1.
  template <typename F>
  static int ErrorOf(F&& call, std::string* words = nullptr) {
    try {
      call();
    } catch (const ProgramEnd& end) {
      if (words) *words = end.last_words;
      return end.exit_code;
    }
    return -1;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(ConfigFileTest, MissingFileGivesTheDefaultsAndCreatesNothing) {
  EXPECT_EQ(LoadConfig(path_), DefaultConfig());
  EXPECT_TRUE(Names().empty());
}

TEST_F(ConfigFileTest, LoadsAHandEditedFile) {
  Spit(path_, "bbsname Harbour\nFOSSIL\r\n" + std::string(100000, 'z') + "\nLOCKBAUD 2400");
  BbsConfig config = LoadConfig(path_);
  EXPECT_EQ(config.BbsName, "Harbour");
  EXPECT_EQ(config.Fossil, 1);
  EXPECT_EQ(config.LockBaud, "2400");
}

TEST_F(ConfigFileTest, ADirectoryOfThatNameIsAnAccessError) {
  fs::create_directory(path_);
  std::string words;
  EXPECT_EQ(ErrorOf([&] { LoadConfig(path_); }, &words), 5);
  EXPECT_EQ(words, "Runtime error 005 at LoadConfig read.\n");
  EXPECT_EQ(ErrorOf([&] { SaveConfig(DefaultConfig(), path_); }), 5);
}

TEST_F(ConfigFileTest, SaveWritesTheFileWithTheOldModeAndNoLeftovers) {
  Spit(path_, "BBSNAME Old\r\n");
  fs::permissions(path_, fs::perms(0640));
  BbsConfig config = DefaultConfig();
  config.BbsName = "New";
  SaveConfig(config, path_);
  EXPECT_EQ(Slurp(path_), FormatConfig(config));
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0640));
  EXPECT_EQ(Names(), std::vector<std::string>{"EFLBBS.CFG"});
}

TEST_F(ConfigFileTest, AFileWithoutWriteBitsIsReadOnlyEvenForRoot) {
  Spit(path_, "BBSNAME Keep\r\n");
  fs::permissions(path_, fs::perms(0444));
  std::string words;
  EXPECT_EQ(ErrorOf([&] { SaveConfig(DefaultConfig(), path_); }, &words), 5);
  EXPECT_EQ(words, "Runtime error 005 at SaveConfig create.\n");
  EXPECT_EQ(Slurp(path_), "BBSNAME Keep\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"EFLBBS.CFG"});
  EXPECT_EQ(LoadConfig(path_).BbsName, "Keep");  // still loads normally
}

TEST_F(ConfigFileTest, ASymbolicLinkStaysALink) {
  fs::create_directory(dir_ / "real");
  Spit(dir_ / "real" / "game.cfg", "BBSNAME Linked\r\n");
  fs::create_symlink("real/game.cfg", path_);
  SaveConfig(LoadConfig(path_), path_);
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Slurp(dir_ / "real" / "game.cfg"), FormatConfig(ParseConfig("BBSNAME Linked\r\n")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"EFLBBS.CFG", "real"}));
}

TEST_F(ConfigFileTest, AStaleTemporaryFileIsNeverOverwritten) {
  Spit(dir_ / ".EFLBBS.CFG.new", "someone else's");
  SaveConfig(DefaultConfig(), path_);
  EXPECT_EQ(Slurp(dir_ / ".EFLBBS.CFG.new"), "someone else's");
  EXPECT_EQ(Slurp(path_), FormatConfig(DefaultConfig()));
  EXPECT_EQ(Names(), (std::vector<std::string>{".EFLBBS.CFG.new", "EFLBBS.CFG"}));
}

// One system call of the save path failing, and how the save must end.
struct Fault {
  const char* call;
  int errno_value;
  int exit_code;
  const char* place;
};

const Fault kSaveFaults[] = {
    {"open", EACCES, 5, "SaveConfig create"},   {"open", ENOSPC, 101, "SaveConfig create"},
    {"write", ENOSPC, 101, "SaveConfig write"}, {"write", EIO, 101, "SaveConfig write"},
    {"fchmod", EPERM, 5, "SaveConfig mode"},    {"fsync", EIO, 101, "SaveConfig flush"},
    {"close", EIO, 101, "SaveConfig close"},    {"rename", EACCES, 5, "SaveConfig rename"},
    {"rename", EROFS, 5, "SaveConfig rename"},
};

// The real calls, but for one kind, whose nth call fails (and, when the
// fault persists, every later one too).
class SaveFaultTest : public ConfigFileTest {
 protected:
  FileCalls CallsWith(const Fault& fault, int nth, bool persists) {
    calls_until_fault_ = nth;
    fault_ = fault;
    persists_ = persists;
    FileCalls calls = RealFileCalls();
    const FileCalls& real = RealFileCalls();
    const std::string call = fault.call;
    if (call == "open") {
      calls.open = [this, &real](const char* p, int f, mode_t m) { return Fails() ? -1 : real.open(p, f, m); };
    } else if (call == "write") {
      calls.write = [this, &real](int fd, const void* b, size_t n) -> ssize_t {
        return Fails() ? -1 : real.write(fd, b, n);
      };
    } else if (call == "fchmod") {
      calls.fchmod = [this, &real](int fd, mode_t m) { return Fails() ? -1 : real.fchmod(fd, m); };
    } else if (call == "fsync") {
      calls.fsync = [this, &real](int fd) { return Fails() ? -1 : real.fsync(fd); };
    } else if (call == "close") {
      calls.close = [this, &real](int fd) { return Fails() ? -1 : real.close(fd); };
    } else if (call == "rename") {
      calls.rename = [this, &real](const char* a, const char* b) { return Fails() ? -1 : real.rename(a, b); };
    } else {
      ADD_FAILURE() << "no such call " << call;
    }
    return calls;
  }
  // Whether the call chosen to fail was made at all.
  bool FaultReached() const { return calls_until_fault_ < 0; }

 private:
  bool Fails() {
    const int left = calls_until_fault_--;
    if (left == 0 || (persists_ && left < 0)) {
      errno = fault_.errno_value;
      return true;
    }
    return false;
  }

  int calls_until_fault_ = 0;
  Fault fault_{};
  bool persists_ = false;
};

std::string Report(int exit_code, const std::string& place) {
  return "Runtime error " + std::to_string(exit_code + 1000).substr(1) + " at " + place + ".\n";
}

// Each call failing, once and for good, at each of its calls in turn:
// the right report, and before the rename the old file whole and no
// temporary file left.
TEST_F(SaveFaultTest, EveryFailingSystemCallLeavesTheOldFileWhole) {
  const std::string old_bytes = "BBSNAME Precious\r\nFOSSIL\r\n";
  for (const bool persists : {false, true}) {
    for (const Fault& fault : kSaveFaults) {
      for (int nth = 0;; ++nth) {
        const std::string at = std::string(fault.call) + " #" + std::to_string(nth) +
                               (persists ? " for good" : " once");
        Spit(path_, old_bytes);
        const FileCalls calls = CallsWith(fault, nth, persists);
        std::string words;
        const int code = ErrorOf([&] { SaveConfig(DefaultConfig(), path_, calls); }, &words);
        if (!FaultReached()) {
          EXPECT_GT(nth, 0) << at << ": the call is never made";
          break;
        }
        if (Slurp(path_) == FormatConfig(DefaultConfig())) {
          // The folder's sync comes after the new file is in place; the
          // close of the folder has nothing to report.
          if (std::string(fault.call) == "close") {
            EXPECT_EQ(code, -1) << at;
            continue;
          }
          EXPECT_EQ(code, fault.exit_code) << at;
          EXPECT_EQ(words, Report(fault.exit_code, "SaveConfig folder sync")) << at;
          continue;
        }
        EXPECT_EQ(code, fault.exit_code) << at;
        EXPECT_EQ(words, Report(fault.exit_code, fault.place)) << at;
        EXPECT_EQ(Slurp(path_), old_bytes) << at;
        EXPECT_EQ(Names(), std::vector<std::string>{"EFLBBS.CFG"}) << at;
      }
    }
  }
}

TEST_F(ConfigFileTest, AReadOnlyFolderFailsWithoutTouchingTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Spit(path_, "BBSNAME Stay\r\n");
  fs::permissions(dir_, fs::perms(0555));
  EXPECT_EQ(ErrorOf([&] { SaveConfig(DefaultConfig(), path_); }), 5);
  EXPECT_EQ(Slurp(path_), "BBSNAME Stay\r\n");
}

}  // namespace
