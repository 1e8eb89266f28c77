#include "config_file.h"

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
    SaveCalls() = RealSaveCalls();
  }
  void TearDown() override {
    SaveCalls() = RealSaveCalls();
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
  EXPECT_EQ(Slurp(dir_ / "real" / "game.cfg"), FormatConfig(LoadConfig(path_)));
  EXPECT_NE(Slurp(path_).find("BBSNAME Linked\r\n"), std::string::npos);
  EXPECT_EQ(Names(), (std::vector<std::string>{"EFLBBS.CFG", "real"}));
}

TEST_F(ConfigFileTest, AStaleTemporaryFileIsNeverOverwritten) {
  Spit(dir_ / ".EFLBBS.CFG.new", "someone else's");
  SaveConfig(DefaultConfig(), path_);
  EXPECT_EQ(Slurp(dir_ / ".EFLBBS.CFG.new"), "someone else's");
  EXPECT_EQ(Slurp(path_), FormatConfig(DefaultConfig()));
  EXPECT_EQ(Names(), (std::vector<std::string>{".EFLBBS.CFG.new", "EFLBBS.CFG"}));
}

// Each system call of the save path failing: the right report, the old
// file whole, no temporary file left.
struct FaultCase {
  const char* step;
  int errno_value;
  int exit_code;
  const char* place;
};

int g_calls_until_fault = 0;
int g_fault_errno = 0;
bool g_fault_persists = false;
// The nth call fails; with g_fault_persists every later one too.
bool Fault() {
  const int left = g_calls_until_fault--;
  if (left == 0 || (g_fault_persists && left < 0)) {
    errno = g_fault_errno;
    return true;
  }
  return false;
}
int g_fault_points_tried = 0;

TEST_F(ConfigFileTest, EveryFailingSystemCallLeavesTheOldFileWhole) {
  const std::string old_bytes = "BBSNAME Precious\r\nFOSSIL\r\n";
  const FaultCase cases[] = {
      {"open", EACCES, 5, "SaveConfig create"},   {"open", ENOSPC, 101, "SaveConfig create"},
      {"write", ENOSPC, 101, "SaveConfig write"}, {"write", EIO, 101, "SaveConfig write"},
      {"fchmod", EPERM, 5, "SaveConfig mode"},    {"fsync", EIO, 101, "SaveConfig flush"},
      {"close", EIO, 101, "SaveConfig close"},    {"rename", EACCES, 5, "SaveConfig rename"},
      {"rename", EROFS, 5, "SaveConfig rename"},
  };
  for (const bool persists : {false, true})
  for (const FaultCase& c : cases) {
    // Fail the first call of that kind, then each later one in turn.
    for (int nth = 0; nth < 20; ++nth) {
      Spit(path_, old_bytes);
      SaveCalls() = RealSaveCalls();
      g_calls_until_fault = nth;
      g_fault_errno = c.errno_value;
      g_fault_persists = persists;
      const std::string step = c.step;
      SaveSystemCalls& calls = SaveCalls();
      if (step == "open") {
        calls.open = [](const char* p, int f, mode_t m) { return Fault() ? -1 : RealSaveCalls().open(p, f, m); };
      } else if (step == "write") {
        calls.write = [](int fd, const void* b, size_t n) -> ssize_t { return Fault() ? -1 : RealSaveCalls().write(fd, b, n); };
      } else if (step == "fchmod") {
        calls.fchmod = [](int fd, mode_t m) { return Fault() ? -1 : RealSaveCalls().fchmod(fd, m); };
      } else if (step == "fsync") {
        calls.fsync = [](int fd) { return Fault() ? -1 : RealSaveCalls().fsync(fd); };
      } else if (step == "close") {
        calls.close = [](int fd) { return Fault() ? -1 : RealSaveCalls().close(fd); };
      } else if (step == "rename") {
        calls.rename = [](const char* a, const char* b) { return Fault() ? -1 : RealSaveCalls().rename(a, b); };
      }
      std::string words;
      const int code = ErrorOf([&] { SaveConfig(DefaultConfig(), path_); }, &words);
      SaveCalls() = RealSaveCalls();
      if (g_calls_until_fault >= 0) break;  // fewer calls than nth: done with this step
      ++g_fault_points_tried;
      const bool after_rename = Slurp(path_) == FormatConfig(DefaultConfig());
      if (after_rename) {
        // The folder's sync comes after the new file is in place; the
        // close of the folder has nothing to report.
        if (step == "close" && code == -1) continue;
        EXPECT_EQ(code, c.exit_code) << c.step << " #" << nth;
        EXPECT_EQ(words, "Runtime error " + std::to_string(c.exit_code + 1000).substr(1) +
                             " at SaveConfig folder sync.\n");
        continue;
      }
      EXPECT_EQ(code, c.exit_code) << c.step << " #" << nth;
      EXPECT_EQ(words, "Runtime error " + std::to_string(c.exit_code + 1000).substr(1) + " at " +
                           c.place + ".\n")
          << c.step << " #" << nth;
      EXPECT_EQ(Slurp(path_), old_bytes) << c.step << " #" << nth;
      EXPECT_EQ(Names(), std::vector<std::string>{"EFLBBS.CFG"}) << c.step << " #" << nth;
    }
  }
  std::printf("fault points x modes tried: %d\n", g_fault_points_tried);
}

TEST_F(ConfigFileTest, AReadOnlyFolderFailsWithoutTouchingTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Spit(path_, "BBSNAME Stay\r\n");
  fs::permissions(dir_, fs::perms(0555));
  EXPECT_EQ(ErrorOf([&] { SaveConfig(DefaultConfig(), path_); }), 5);
  EXPECT_EQ(Slurp(path_), "BBSNAME Stay\r\n");
}

}  // namespace
