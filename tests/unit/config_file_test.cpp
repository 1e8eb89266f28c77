// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "config_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "config_format.h"
#include "program_end.h"
#include "settings_folder.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

struct stat StatOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

// The exit code of the run-time error the call ends with, or -1.
template <typename F>
int ErrorOf(F&& call, std::string* words = nullptr) {
  try {
    call();
  } catch (const ProgramEnd& end) {
    if (words) *words = end.last_words;
    return end.exit_code;
  }
  return -1;
}

std::string Report(int exit_code, const std::string& place) {
  return "Runtime error " + std::to_string(exit_code + 1000).substr(1) + " at " + place + ".\n";
}

class ConfigFileTest : public SettingsFolderTest {
 protected:
  // The names in the folder, to see that no temporary file is left.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  void Save(const BbsConfig& config = DefaultConfig()) { SaveConfig(config, path_, calls_); }
  BbsConfig Load() { return LoadConfig(path_, calls_); }

  // The calls the test passes in; the real ones unless a test says.
  FileCalls calls_ = RealFileCalls();
};

// A saved file other than the defaults, longer than what the tests save,
// so that writing it back over a shorter new text restores all of it.
const std::string kOldBytes = [] {
  BbsConfig config = DefaultConfig();
  config.BbsName = "Precious";
  config.Fossil = 1;
  config.PortLines = {"PORT1 03F8 4", "PORT2 02F8 3"};
  return FormatConfig(config) + ";" + std::string(100, '-') + "\r\n";
}();
const std::string kNewBytes = FormatConfig(DefaultConfig());

TEST_F(ConfigFileTest, MissingFileGivesTheDefaultsAndCreatesNothing) {
  EXPECT_EQ(Load(), DefaultConfig());
  EXPECT_TRUE(Names().empty());
}

TEST_F(ConfigFileTest, LoadsAHandEditedFile) {
  Spit(path_, "bbsname Harbour\nFOSSIL\r\n" + std::string(100000, 'z') + "\nLOCKBAUD 2400");
  BbsConfig config = Load();
  EXPECT_EQ(config.BbsName, "Harbour");
  EXPECT_EQ(config.Fossil, 1);
  EXPECT_EQ(config.LockBaud, "2400");
}

// Only a regular file of at most 1 MiB is read; anything else ends the
// load at once, before a byte is read.
TEST_F(ConfigFileTest, WhatMayBeRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    int exit_code;
    const char* place;
  };
  const Case cases[] = {
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, 5, "LoadConfig open"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, 5, "LoadConfig open"},
      {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, 5,
       "LoadConfig open"},
      {"a link to /dev/null", [](const std::string& p) { fs::create_symlink("/dev/null", p); }, 5,
       "LoadConfig open"},
      {"a link to a file of the kernel's", [](const std::string& p) { fs::create_symlink("/proc/cpuinfo", p); },
       5, "LoadConfig open"},
      {"a dangling link", [](const std::string& p) { fs::create_symlink("nowhere", p); }, 2,
       "LoadConfig open"},
      {"2 MiB", [](const std::string& p) { Spit(p, std::string(2 << 20, 'x')); }, 100, "LoadConfig read"},
      {"one byte over 1 MiB", [](const std::string& p) { Spit(p, std::string((1 << 20) + 1, '\n')); },
       100, "LoadConfig read"},
      {"exactly 1 MiB", [](const std::string& p) { Spit(p, "BBSNAME Big\r\n" + std::string((1 << 20) - 13, ';')); },
       -1, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(path_);
    c.make(path_);
    std::string words;
    const int code = ErrorOf([&] { Load(); }, &words);
    EXPECT_EQ(code, c.exit_code) << c.name;
    if (c.exit_code >= 0) {
      EXPECT_EQ(words, Report(c.exit_code, c.place)) << c.name;
    }
  }
  EXPECT_EQ(Load().BbsName, "Big");
}

TEST_F(ConfigFileTest, ReadFailuresAreReadErrorsWhateverErrnoSays) {
  Spit(path_, kOldBytes);
  for (int error : {EIO, ENOSPC, EACCES, EINVAL}) {
    calls_.pread = [error](int, void*, size_t, off_t) -> ssize_t {
      errno = error;
      return -1;
    };
    std::string words;
    EXPECT_EQ(ErrorOf([&] { Load(); }, &words), 100) << error;
    EXPECT_EQ(words, Report(100, "LoadConfig read"));
  }
  // A file that grows without end while it is read stops at the limit.
  size_t handed_out = 0;
  calls_.pread = [&](int, void* bytes, size_t count, off_t) -> ssize_t {
    std::fill_n(static_cast<char*>(bytes), count, ';');
    handed_out += count;
    return static_cast<ssize_t>(count);
  };
  EXPECT_EQ(ErrorOf([&] { Load(); }), 100);
  EXPECT_LE(handed_out, (1u << 20) + 65536);
  // A signal during a read is no failure.
  calls_ = RealFileCalls();
  bool interrupted = false;
  calls_.pread = [&](int fd, void* bytes, size_t count, off_t offset) -> ssize_t {
    if (!interrupted) {
      interrupted = true;
      errno = EINTR;
      return -1;
    }
    return pread(fd, bytes, count, offset);
  };
  EXPECT_EQ(Load().BbsName, "Precious");
}

// DOS found EFLBBS.CFG whatever the case of its letters: the file is
// loaded and saved under the name it has.
TEST_F(ConfigFileTest, TheNameIsFoundWhateverItsCase) {
  struct Case {
    std::vector<std::string> entries;  // each holds its own name as BBSNAME
    std::string used;
    std::string loaded_name;
  };
  const Case cases[] = {
      {{"eflbbs.cfg"}, "eflbbs.cfg", "eflbbs.cfg"},
      {{"EFLBBS.CFG", "eflbbs.cfg"}, "EFLBBS.CFG", "EFLBBS.CFG"},
      {{"eflbbs.cfg", "Eflbbs.Cfg", "EFLBBS.CFG.bak"}, "Eflbbs.Cfg", "Eflbbs.Cfg"},  // first in byte order
      {{"other.cfg"}, "EFLBBS.CFG", DefaultConfig().BbsName},
  };
  for (const Case& c : cases) {
    for (const std::string& name : Names()) fs::remove(dir_ / name);
    for (const std::string& name : c.entries) Spit(dir_ / name, "BBSNAME " + name + "\r\n");
    const BbsConfig loaded = Load();
    EXPECT_EQ(loaded.BbsName, c.loaded_name) << c.used;
    BbsConfig changed = loaded;
    changed.SysopFirst = "Saved";
    Save(changed);
    EXPECT_EQ(Slurp(dir_ / c.used), FormatConfig(changed)) << c.used;
    std::vector<std::string> names = c.entries;
    if (std::find(names.begin(), names.end(), c.used) == names.end()) names.push_back(c.used);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(), names) << "no second file of the same name";
  }
}

TEST_F(ConfigFileTest, SaveWritesTheFileWithTheOldModeAndNoLeftovers) {
  Spit(path_, "BBSNAME Old\r\n");
  fs::permissions(path_, fs::perms(0640));
  BbsConfig config = DefaultConfig();
  config.BbsName = "New";
  Save(config);
  EXPECT_EQ(Slurp(path_), FormatConfig(config));
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0640));
  EXPECT_EQ(Names(), std::vector<std::string>{"EFLBBS.CFG"});
}

TEST_F(ConfigFileTest, ANewFileGetsTheUsualModeAndTheTemporaryFileIsPrivate) {
  std::vector<mode_t> created;
  calls_.open = [&](int folder, const char* p, int flags, mode_t mode) {
    if (flags & O_CREAT) created.push_back(mode);
    return openat(folder, p, flags, mode);
  };
  const mode_t mask = umask(022);
  Save();
  umask(mask);
  EXPECT_EQ(created, std::vector<mode_t>{0600});
  EXPECT_EQ(StatOf(path_).st_mode & 07777, 0644u);
  EXPECT_EQ(Slurp(path_), kNewBytes);
}

TEST_F(ConfigFileTest, OwnerGroupAndModeAreKeptWithoutTheSpecialBits) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  struct Case {
    mode_t mode;
    mode_t kept;
  };
  for (const Case c : {Case{0640, 0640}, Case{06755, 0755}, Case{01666, 0666}, Case{0600, 0600}}) {
    Spit(path_, kOldBytes);
    ASSERT_EQ(chown(path_.c_str(), 4242, 4343), 0);
    ASSERT_EQ(chmod(path_.c_str(), c.mode), 0);
    Save();
    const struct stat saved = StatOf(path_);
    EXPECT_EQ(saved.st_uid, 4242u);
    EXPECT_EQ(saved.st_gid, 4343u);
    EXPECT_EQ(saved.st_mode & 07777, c.kept) << std::oct << c.mode;
    EXPECT_EQ(Slurp(path_), kNewBytes);
  }
}

// Where a rename would lose something, the file itself is rewritten: the
// same inode, so its owner, mode, links and attributes stay.
TEST_F(ConfigFileTest, InPlaceWhereReplacingWouldLoseSomething) {
  struct Case {
    const char* name;
    std::function<void(FileCalls&, const std::string& path)> arrange;
  };
  auto refuse_create = [](int error) {
    return [error](FileCalls& calls, const std::string&) {
      calls.open = [error](int folder, const char* p, int flags, mode_t mode) {
        if (flags & O_CREAT) return errno = error, -1;
        return openat(folder, p, flags, mode);
      };
    };
  };
  auto refuse_rename = [](int error) {
    return [error](FileCalls& calls, const std::string&) {
      calls.rename = [error](int, const char*, const char*) { return errno = error, -1; };
    };
  };
  const Case cases[] = {
      {"another hard link", [](FileCalls&, const std::string& p) { fs::create_hard_link(p, p + ".link"); }},
      {"an owner this process may not give",
       [](FileCalls& calls, const std::string& p) {
         ASSERT_EQ(chown(p.c_str(), getuid() + 1, getgid()), 0);
         calls.fchown = [](int, uid_t, gid_t) { return errno = EPERM, -1; };
       }},
      {"a folder that may not be written (EACCES)", refuse_create(EACCES)},
      {"a folder that may not be written (EPERM)", refuse_create(EPERM)},
      {"a read-only folder over a file bound in from elsewhere (EROFS)", refuse_create(EROFS)},
      {"a mount point (EBUSY)", refuse_rename(EBUSY)},
      {"another file system (EXDEV)", refuse_rename(EXDEV)},
  };
  for (const Case& c : cases) {
    for (const std::string& name : Names()) fs::remove(dir_ / name);
    calls_ = RealFileCalls();
    Spit(path_, kOldBytes);
    ASSERT_EQ(chmod(path_.c_str(), 0604), 0);
    if (geteuid() != 0 && std::string(c.name).find("owner") != std::string::npos) continue;
    c.arrange(calls_, path_);
    const struct stat before = StatOf(path_);
    Save();
    const struct stat after = StatOf(path_);
    EXPECT_EQ(Slurp(path_), kNewBytes) << c.name;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    if (fs::exists(path_ + ".link")) {
      EXPECT_EQ(Slurp(path_ + ".link"), kNewBytes);
    }
    for (const std::string& name : Names()) EXPECT_EQ(name.find(".new"), std::string::npos) << c.name;
  }
}

TEST_F(ConfigFileTest, AFullDiskIsNoReasonToWriteInPlace) {
  Spit(path_, kOldBytes);
  calls_.open = [](int folder, const char* p, int flags, mode_t mode) {
    if (flags & O_CREAT) return errno = ENOSPC, -1;
    return openat(folder, p, flags, mode);
  };
  std::string words;
  EXPECT_EQ(ErrorOf([&] { Save(); }, &words), 101);
  EXPECT_EQ(words, Report(101, "SaveConfig create"));
  EXPECT_EQ(Slurp(path_), kOldBytes);
}

// Never replaced, never written: anything but a regular file, a file the
// user may not write (even where the folder would let them replace it),
// and a file without write bits, which is read-only even for root.
TEST_F(ConfigFileTest, WhatMayNotBeWritten) {
  struct Case {
    const char* name;
    std::function<void(FileCalls&, const std::string& path)> arrange;
  };
  const Case cases[] = {
      {"a folder", [](FileCalls&, const std::string& p) { fs::create_directory(p); }},
      {"a FIFO", [](FileCalls&, const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"a link to /dev/null", [](FileCalls&, const std::string& p) { fs::create_symlink("/dev/null", p); }},
      {"no write bits", [](FileCalls&, const std::string& p) {
         Spit(p, kOldBytes);
         fs::permissions(p, fs::perms(0444));
       }},
      {"a file the user may not write", [](FileCalls& calls, const std::string& p) {
         Spit(p, kOldBytes);
         calls.access = [](int, const char*, int) { return errno = EACCES, -1; };
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(path_);
    calls_ = RealFileCalls();
    c.arrange(calls_, path_);
    const struct stat before = StatOf(path_);
    std::string words;
    EXPECT_EQ(ErrorOf([&] { Save(); }, &words), 5) << c.name;
    EXPECT_EQ(words, Report(5, "SaveConfig create")) << c.name;
    const struct stat after = StatOf(path_);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    EXPECT_EQ(Names(), std::vector<std::string>{"EFLBBS.CFG"}) << c.name;
    if (fs::is_regular_file(path_)) {
      EXPECT_EQ(Slurp(path_), kOldBytes) << c.name;
    }
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A file on one of the kernel's own file systems is a setting or a
// control, whatever its mode says: neither read nor written, with the
// reason on standard error. The file here is an ordinary one that the
// calls say lies on such a file system, so a fault writes no real setting;
// the save is tried on its own too, as it goes after a swap since the load.
TEST_F(ConfigFileTest, NothingOnTheKernelsFileSystemsIsReadOrWritten) {
  struct Case {
    const char* name;
    unsigned long f_type;
  };
  const Case cases[] = {{"proc", 0x9fa0}, {"sysfs", 0x62656572}, {"cgroup2", 0x63677270},
                        {"configfs", 0x62656570}, {"debugfs", 0x64626720}};
  fs::create_directory(dir_ / "real");
  const fs::path target = dir_ / "real" / "setting";
  for (const Case& c : cases) {
    for (const bool linked : {false, true}) {
      const std::string label = std::string(c.name) + (linked ? " through a link" : "");
      fs::remove(path_);
      fs::remove(target);
      Spit(linked ? target : fs::path(path_), kOldBytes);
      if (linked) fs::create_symlink("real/setting", path_);
      const std::string file = linked ? target.string() : path_;
      calls_ = RealFileCalls();
      calls_.fstatfs = [&, fs_type = c.f_type](int fd, struct statfs* info) {
        const int got = fstatfs(fd, info);
        if (got == 0) info->f_type = static_cast<decltype(info->f_type)>(fs_type);
        return got;
      };
      int writes = 0;
      calls_.write = [&](int fd, const void* bytes, size_t count) {
        ++writes;
        return ::write(fd, bytes, count);
      };
      calls_.pwrite = [&](int fd, const void* bytes, size_t count, off_t offset) {
        ++writes;
        return ::pwrite(fd, bytes, count, offset);
      };
      for (const char* step : {"LoadConfig open", "SaveConfig create"}) {
        ProgramEnd end;
        try {
          if (std::string_view(step).starts_with("Load")) {
            Load();
          } else {
            Save();
          }
        } catch (const ProgramEnd& caught) {
          end = caught;
        }
        EXPECT_EQ(end.exit_code, 5) << label << ", " << step;
        EXPECT_EQ(end.last_words, Report(5, step)) << label;
        EXPECT_NE(end.explanation.find(": refused: it lies on " + std::string(c.name) + ", "), std::string::npos)
            << label << ": " << end.explanation;
      }
      EXPECT_EQ(writes, 0) << label;
      EXPECT_EQ(Slurp(file), kOldBytes) << label;
      EXPECT_EQ(Names(), (std::vector<std::string>{"EFLBBS.CFG", "real"})) << label;
    }
  }
  // The same file on the file system it really lies on is saved.
  calls_ = RealFileCalls();
  Save();
  EXPECT_EQ(Slurp(target), kNewBytes);
}

TEST_F(ConfigFileTest, ASymbolicLinkStaysALink) {
  fs::create_directory(dir_ / "real");
  Spit(dir_ / "real" / "game.cfg", "BBSNAME Linked\r\n");
  fs::create_symlink("real/game.cfg", path_);
  Save(Load());
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Slurp(dir_ / "real" / "game.cfg"), FormatConfig(ParseConfig("BBSNAME Linked\r\n")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"EFLBBS.CFG", "real"}));
}

TEST_F(ConfigFileTest, AStaleTemporaryFileIsNeverOverwritten) {
  Spit(dir_ / ".EFLBBS.CFG.new", "someone else's");
  Save();
  EXPECT_EQ(Slurp(dir_ / ".EFLBBS.CFG.new"), "someone else's");
  EXPECT_EQ(Slurp(path_), kNewBytes);
  EXPECT_EQ(Names(), (std::vector<std::string>{".EFLBBS.CFG.new", "EFLBBS.CFG"}));
}

TEST_F(ConfigFileTest, AFolderThatCannotBeSyncedIsNoFailure) {
  Spit(path_, kOldBytes);
  // Searched but not read: the folder can then only be held, not synced.
  calls_.open_folder = [](const char* p, int flags) {
    if ((flags & O_PATH) == 0) return errno = EACCES, -1;
    return open(p, flags);
  };
  EXPECT_EQ(ErrorOf([&] { Save(); }), -1);
  EXPECT_EQ(Slurp(path_), kNewBytes);
}

// A save given what was loaded writes nothing over a file that another
// program changed since: other contents, another file under the name, a
// file where there was none, or none where there was one.
TEST_F(ConfigFileTest, NothingIsWrittenOverAFileChangedSinceItWasLoaded) {
  struct Case {
    const char* name;
    bool existed;
    std::function<void(const std::string& path)> change;
  };
  const Case cases[] = {
      {"nothing changed", true, [](const std::string&) {}},
      {"other contents", true, [](const std::string& p) { Spit(p, "BBSNAME Theirs\r\n"); }},
      {"the same contents in another file",
       true,
       [](const std::string& p) {
         Spit(p + ".theirs", kOldBytes);
         fs::rename(p + ".theirs", p);
       }},
      {"removed", true, [](const std::string& p) { fs::remove(p); }},
      {"created", false, [](const std::string& p) { Spit(p, "BBSNAME Theirs\r\n"); }},
      {"a link made where there was none", false,
       [](const std::string& p) { fs::create_symlink("/nonexistent-bbsconfig-test/x", p); }},
      {"still none", false, [](const std::string&) {}},
  };
  for (const Case& c : cases) {
    for (const std::string& name : Names()) fs::remove(dir_ / name);
    if (c.existed) Spit(path_, kOldBytes);
    const LoadedConfig loaded = LoadConfigFile(path_, calls_);
    EXPECT_EQ(loaded.file.exists, c.existed) << c.name;
    c.change(path_);
    const std::vector<std::string> before = Names();
    const std::string text_before = fs::is_regular_file(path_) ? Slurp(path_) : "";
    const bool unchanged = std::string(c.name) == "nothing changed" || std::string(c.name) == "still none";
    EXPECT_EQ(SaveConfig(DefaultConfig(), path_, calls_, &loaded.file),
              unchanged ? SaveOutcome::kSaved : SaveOutcome::kChangedOnDisk)
        << c.name;
    if (unchanged) {
      EXPECT_EQ(Slurp(path_), kNewBytes) << c.name;
    } else {
      EXPECT_EQ(Names(), before) << c.name;
      if (fs::is_regular_file(path_)) {
        EXPECT_EQ(Slurp(path_), text_before) << c.name;
      }
    }
  }
}

// The settings folder belongs to another user, who may plant anything in
// it: root's load and save are checked by the kernel as that user, and a
// new file is theirs.
TEST_F(ConfigFileTest, InAnotherUsersFolderTheKernelChecksAsThatUser) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  constexpr uid_t kOwner = 65534;
  ASSERT_EQ(chown(dir_.c_str(), kOwner, kOwner), 0);
  // A file only root may write, in a folder of the test's own.
  const fs::path guarded = dir_ / "guarded";
  fs::create_directory(guarded);
  fs::permissions(guarded, fs::perms(0755));
  const fs::path target = guarded / "root-only";
  Spit(target, "precious\n");
  fs::permissions(target, fs::perms(0644));
  auto fs_uid = [] { return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))); };

  // A new file and a rewritten one are the owner's, without a chown.
  Save();
  EXPECT_EQ(StatOf(path_).st_uid, kOwner);
  EXPECT_EQ(Load(), DefaultConfig());
  EXPECT_EQ(fs_uid(), 0u) << "root again once the save is done";

  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* step;
    const char* why;
  };
  const Case cases[] = {
      {"a link to a file only root may write", [&] { fs::create_symlink(target, path_); }, "SaveConfig create",
       "who may not write the link's target"},
      {"a link to a new file in a folder only root may write",
       [&] { fs::create_symlink(guarded / "new", path_); }, "SaveConfig open",
       "who may not write the link's target"},
      {"a hard link to a file only root may write", [&] { fs::create_hard_link(target, path_); },
       "SaveConfig create", "who may not write it"},
  };
  for (const Case& c : cases) {
    fs::remove(path_);
    c.plant();
    ProgramEnd end;
    try {
      Save();
    } catch (const ProgramEnd& caught) {
      end = caught;
    }
    EXPECT_EQ(end.exit_code, 5) << c.name;
    EXPECT_EQ(end.last_words, Report(5, c.step)) << c.name;
    EXPECT_NE(end.explanation.find(": refused: the folder belongs to nobody, "), std::string::npos)
        << c.name << ": " << end.explanation;
    EXPECT_NE(end.explanation.find(c.why), std::string::npos) << c.name << ": " << end.explanation;
    EXPECT_EQ(Slurp(target), "precious\n") << c.name;
    EXPECT_FALSE(fs::exists(guarded / "new")) << c.name;
    EXPECT_EQ(StatOf(target).st_uid, 0u) << c.name;
    EXPECT_EQ(fs_uid(), 0u) << c.name;
  }
}

// An owner the user database does not know has no groups to act with:
// the folder's own group, here still root's after a chown of the owner
// alone, is not taken for theirs.
TEST_F(ConfigFileTest, AnOwnerWithoutAnEntryActsWithNoGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  if (getpwuid(4242) != nullptr) GTEST_SKIP() << "uid 4242 has an entry here";
  ASSERT_EQ(chown(dir_.c_str(), 4242, 0), 0);
  const fs::path guarded = dir_ / "guarded";
  fs::create_directory(guarded);
  const fs::path target = guarded / "root-group";
  Spit(target, kOldBytes);
  fs::permissions(target, fs::perms(0660));
  fs::create_symlink(target, path_);
  ASSERT_EQ(lchown(path_.c_str(), 4242, 4242), 0);
  // Nor are nogroup's: 65534 is a group like any other.
  for (const gid_t group : {0u, 65534u}) {
    ASSERT_EQ(chown(target.c_str(), 0, group), 0);
    std::string words;
    EXPECT_EQ(ErrorOf([&] { Save(); }, &words), 5) << group << ": " << words;
    EXPECT_EQ(Slurp(target), kOldBytes) << group;
  }
}

// A folder its owner's group may write is the owner's alone only where
// that group is their own private one; any other group's members may
// write it too, and the name is opened with their rights, which reach no
// further than the owner's 0644 file lets the group.
TEST_F(ConfigFileTest, AGroupWritableFolderIsTheOwnersAloneOnlyThroughTheirPrivateGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  // Debian's lp: user 7, whose primary group is its own lp, with no member.
  // (Each look-up's answer is overwritten by the next: what is needed is
  // taken at once.)
  const passwd* owner = getpwnam("lp");
  if (owner == nullptr) GTEST_SKIP() << "no user lp here";
  const uid_t uid = owner->pw_uid;
  const gid_t primary = owner->pw_gid;
  const group* own = getgrnam("lp");
  if (own == nullptr || own->gr_gid != primary || own->gr_mem[0] != nullptr) {
    GTEST_SKIP() << "lp has no private group of its own here";
  }
  const gid_t private_group = own->gr_gid;
  const group* other = getgrnam("mail");
  if (other == nullptr || other->gr_gid == private_group) GTEST_SKIP() << "no group mail here";
  const gid_t mail_group = other->gr_gid;
  struct Case {
    const char* name;
    gid_t folder_group;
    bool saved;
  };
  const Case cases[] = {
      {"the owner's private group", private_group, true},
      {"a group of others", mail_group, false},
  };
  for (const Case& c : cases) {
    fs::remove(path_);
    ASSERT_EQ(chown(dir_.c_str(), uid, c.folder_group), 0);
    fs::permissions(dir_, fs::perms(02775));
    Spit(path_, kOldBytes);
    ASSERT_EQ(chown(path_.c_str(), uid, private_group), 0);
    ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
    std::string refusal;
    const int error = ErrorOf([&] {
      try {
        Save(Load());
      } catch (const ProgramEnd& end) {
        refusal = end.explanation;
        throw;
      }
    });
    EXPECT_EQ(error, c.saved ? -1 : 5) << c.name << ": " << refusal;
    EXPECT_EQ(Slurp(path_), c.saved ? FormatConfig(ParseConfig(kOldBytes)) : kOldBytes) << c.name;
    EXPECT_EQ(StatOf(path_).st_uid, uid) << c.name;
    if (!c.saved) EXPECT_NE(refusal.find("refused: others may write the folder"), std::string::npos) << refusal;
    EXPECT_EQ(setfsuid(static_cast<uid_t>(-1)), 0) << c.name << ": root again";
  }
}

// The new file takes the old one's attributes before its mode: until
// then it is its owner's alone, so that no group ever holds more than the
// old file's ACL gave it, even for a moment.
TEST_F(ConfigFileTest, TheModeComesAfterTheAttributes) {
  Spit(path_, kOldBytes);
  ASSERT_EQ(chmod(path_.c_str(), 0660), 0);
  if (setxattr(path_.c_str(), "user.note", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
  std::vector<std::string> at_mode;
  calls_.fchmod = [&](int fd, mode_t mode) {
    struct stat info {};
    fstat(fd, &info);
    at_mode.push_back(std::to_string(info.st_mode & 0777) + (fgetxattr(fd, "user.note", nullptr, 0) == 4 ? " noted" : ""));
    return fchmod(fd, mode);
  };
  Save();
  EXPECT_EQ(at_mode, std::vector<std::string>{std::to_string(0600) + " noted"});
  EXPECT_EQ(StatOf(path_).st_mode & 0777, 0660u);
}

// Root's folder that others may write through its group: they can put
// anything under the name, root's own links and files too (moved in from a
// folder of theirs), so the entry may only lead to a file the group could
// reach itself; and a link or second name of another user is refused.
TEST_F(ConfigFileTest, InAFolderOthersMayWriteTheNameLeadsOnlyWhereTheyReach) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root";
  constexpr gid_t kGroup = 4343;
  ASSERT_EQ(chown(dir_.c_str(), 0, kGroup), 0);
  fs::permissions(dir_, fs::perms(02775));
  fs::create_directory(dir_ / "real");
  const fs::path real = dir_ / "real" / "game.cfg";
  struct Case {
    const char* name;
    gid_t group;
    mode_t mode;
    std::function<void()> make;
    bool saved;
  };
  auto link = [&](const char* target, uid_t owner) {
    return [this, target, owner] {
      fs::create_symlink(target, path_);
      ASSERT_EQ(lchown(path_.c_str(), owner, owner), 0);
    };
  };
  auto second_name = [&] { fs::create_hard_link(real, path_); };
  const Case cases[] = {
      {"root's link to a file the group may write", kGroup, 0664, link("real/game.cfg", 0), true},
      {"root's link to a file only root may write", 0, 0644, link("real/game.cfg", 0), false},
      {"another user's link", kGroup, 0664, link("real/game.cfg", 4242), false},
      {"root's link through another user's link to a file only root may write", 0, 0644,
       [&] {
         fs::create_symlink("real", dir_ / "through");
         ASSERT_EQ(lchown((dir_ / "through").c_str(), 4242, 4242), 0);
         fs::create_symlink("through/game.cfg", path_);
       },
       false},
      {"a second name of root's file the group may write", kGroup, 0664, second_name, true},
      {"a second name of a file only root may write", 0, 0644, second_name, false},
      {"a second name of another user's file", kGroup, 0664,
       [&] {
         ASSERT_EQ(chown(real.c_str(), 4242, kGroup), 0);
         fs::create_hard_link(real, path_);
       },
       false},
      {"a file only root may read, moved in", 0, 0600, [&] { fs::rename(real, path_); }, false},
  };
  for (const Case& c : cases) {
    fs::remove(path_);
    fs::remove(dir_ / "through");
    Spit(real, kOldBytes);
    ASSERT_EQ(chown(real.c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
    c.make();
    const fs::path file = fs::exists(real) ? real : fs::path(path_);
    ProgramEnd end;
    try {
      Save(Load());
    } catch (const ProgramEnd& caught) {
      end = caught;
    }
    if (c.saved) {
      EXPECT_EQ(end.exit_code, 0) << c.name << ": " << end.last_words << end.explanation;
      EXPECT_EQ(Slurp(file), FormatConfig(ParseConfig(kOldBytes))) << c.name;
    } else {
      EXPECT_EQ(end.exit_code, 5) << c.name;
      EXPECT_TRUE(end.explanation.starts_with("bbsconfig: " + path_)) << c.name << ": " << end.explanation;
      EXPECT_NE(end.explanation.find(": refused: "), std::string::npos) << c.name << ": " << end.explanation;
      EXPECT_EQ(Slurp(file), kOldBytes) << c.name;
    }
    EXPECT_EQ(setfsuid(static_cast<uid_t>(-1)), 0) << c.name << ": root again";
  }
}

// A link is followed one step, into a folder that is judged as the first
// one is, and the file there is opened with the narrower rights of the
// two folders: a link from root's folder into the game's folder cannot be
// turned by the game's user into a link to root's files, and a folder of
// a third user that the game's group may write lends that user's rights
// to no one.
TEST_F(ConfigFileTest, ALinkIsFollowedOneStepWithTheNarrowerRights) {
  if (geteuid() != 0) GTEST_SKIP() << "folders of other users need root";
  constexpr uid_t kGame = 65534;
  constexpr uid_t kThird = 4242;  // no entry in the user database
  constexpr gid_t kGameGroup = 4343;
  const fs::path game = dir_ / "game";
  const fs::path guarded = dir_ / "guarded";
  const fs::path third = dir_ / "third";
  struct Case {
    const char* name;
    std::function<void()> make;
    fs::path file;  // what the name leads to
    bool saved;
  };
  const Case cases[] = {
      {"root's link to the game's own file in its folder",
       [&] { fs::create_symlink("game/EFLBBS.CFG", path_); }, game / "EFLBBS.CFG", true},
      {"root's link into the game's folder, where the game's user put a link to root's file",
       [&] {
         fs::remove(game / "EFLBBS.CFG");
         fs::create_symlink(guarded / "root-only", game / "EFLBBS.CFG");
         ASSERT_EQ(lchown((game / "EFLBBS.CFG").c_str(), kGame, kGame), 0);
         fs::create_symlink("game/EFLBBS.CFG", path_);
       },
       guarded / "root-only", false},
      {"root's link to a path through another link",
       [&] {
         fs::create_symlink("guarded", dir_ / "via");
         fs::create_symlink("via/root-only", path_);
       },
       guarded / "root-only", false},
      {"a link in a third user's folder that the game's group may write, to that user's file",
       [&] {
         ASSERT_EQ(chown(third.c_str(), kThird, kGameGroup), 0);
         fs::permissions(third, fs::perms(02775));
         fs::create_symlink(guarded / "thirds", third / "EFLBBS.CFG");
         ASSERT_EQ(lchown((third / "EFLBBS.CFG").c_str(), kThird, kThird), 0);
       },
       guarded / "thirds", false},
  };
  for (const Case& c : cases) {
    for (const fs::path& folder : {game, guarded, third}) fs::remove_all(folder);
    fs::remove(path_);
    fs::remove(dir_ / "via");
    fs::create_directory(game);
    ASSERT_EQ(chown(game.c_str(), kGame, kGame), 0);
    fs::create_directory(guarded);
    fs::create_directory(third);
    Spit(game / "EFLBBS.CFG", kOldBytes);
    ASSERT_EQ(chown((game / "EFLBBS.CFG").c_str(), kGame, kGame), 0);
    Spit(guarded / "root-only", kOldBytes);
    Spit(guarded / "thirds", kOldBytes);
    ASSERT_EQ(chown((guarded / "thirds").c_str(), kThird, kThird), 0);
    fs::permissions(guarded / "thirds", fs::perms(0600));
    c.make();
    const bool in_third = std::string(c.name).find("third") != std::string::npos;
    const std::string entry = in_third ? (third / "EFLBBS.CFG").string() : path_;
    ProgramEnd end;
    try {
      SaveConfig(LoadConfig(entry, calls_), entry, calls_);
    } catch (const ProgramEnd& caught) {
      end = caught;
    }
    if (c.saved) {
      EXPECT_EQ(end.exit_code, 0) << c.name << ": " << end.last_words << end.explanation;
      EXPECT_EQ(Slurp(c.file), FormatConfig(ParseConfig(kOldBytes))) << c.name;
      EXPECT_EQ(StatOf(c.file).st_uid, kGame) << c.name;
    } else {
      EXPECT_EQ(end.exit_code, 5) << c.name;
      EXPECT_NE(end.explanation.find(": refused: "), std::string::npos) << c.name << ": " << end.explanation;
      EXPECT_EQ(Slurp(c.file), kOldBytes) << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(entry)) << c.name;
    EXPECT_EQ(setfsuid(static_cast<uid_t>(-1)), 0) << c.name << ": root again";
  }
}

// What others may do along a link and in a folder they share, each seen
// from outside: renaming the folders on a link's way, an ACL that gives
// the game's user less than its group, a link swapped in after the entry
// was first looked at, and a third user's folder the game's group may
// write, where the game's own file is still saved.
TEST_F(ConfigFileTest, WhatOthersMayDoAlongTheWay) {
  if (geteuid() != 0) GTEST_SKIP() << "folders of other users need root";
  constexpr uid_t kGame = 65534;
  constexpr gid_t kGameGroup = 4343;
  const fs::path game = dir_ / "game";
  fs::create_directory(game);
  ASSERT_EQ(chown(game.c_str(), kGame, kGame), 0);

  // Root's link whose way runs through the game's folder: the game's user
  // may rename the root-owned folders in it at will, so the file is
  // opened with its rights.
  fs::create_directory(game / "conf");
  Spit(game / "conf" / "EFLBBS.CFG", kOldBytes);
  fs::create_symlink("game/conf/EFLBBS.CFG", path_);
  EXPECT_EQ(ErrorOf([&] { Save(); }), 5) << "a root-only file in a root folder inside the game's";
  EXPECT_EQ(Slurp(game / "conf" / "EFLBBS.CFG"), kOldBytes);
  ASSERT_EQ(chown((game / "conf" / "EFLBBS.CFG").c_str(), kGame, kGame), 0);
  EXPECT_EQ(ErrorOf([&] { Save(); }), -1) << "the game's own file there";
  EXPECT_EQ(Slurp(game / "conf" / "EFLBBS.CFG"), kNewBytes);
  fs::remove(path_);

  // An ACL that names the game's user with less than the file's group:
  // the group's rights are not lent in the group's folder.
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chown(shared.c_str(), 0, kGameGroup), 0);
  fs::permissions(shared, fs::perms(02775));
  const fs::path named = shared / "EFLBBS.CFG";
  Spit(named, kOldBytes);
  ASSERT_EQ(chown(named.c_str(), 0, kGameGroup), 0);
  ASSERT_EQ(chmod(named.c_str(), 0664), 0);
  auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &tag, 2);
    std::memcpy(bytes.data() + 2, &perm, 2);
    std::memcpy(bytes.data() + 4, &id, 4);
    return bytes;
  };
  const uint32_t version = 2;
  std::string acl(reinterpret_cast<const char*>(&version), 4);
  acl += entry(0x01, 6, ~0u) + entry(0x02, 4, kGame) + entry(0x04, 6, ~0u) + entry(0x10, 6, ~0u) +
         entry(0x20, 4, ~0u);
  if (setxattr(named.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0) {
    fs::create_hard_link(named, game / "elsewhere");
    std::string words;
    EXPECT_EQ(ErrorOf([&] { SaveConfig(DefaultConfig(), named.string(), calls_); }, &words), 5) << words;
    EXPECT_EQ(Slurp(named), kOldBytes);
    fs::remove(game / "elsewhere");
  } else {
    ADD_FAILURE() << "an ACL could not be set here: " << std::strerror(errno);
  }
  fs::remove(named);

  // A link swapped in after the entry was first looked at is still
  // written through, never replaced by a file with its target's owner.
  fs::create_directory(dir_ / "real");
  Spit(dir_ / "real" / "game.cfg", kOldBytes);
  fs::create_symlink("real/game.cfg", path_);
  int looks = 0;
  calls_.fstatat = [&](int folder, const char* name, struct stat* info, int flags) {
    const int result = fstatat(folder, name, info, flags);
    // The first look saw the plain file that stood there a moment before.
    if (looks++ == 0 && result == 0 && S_ISLNK(info->st_mode)) info->st_mode = S_IFREG | 0644;
    return result;
  };
  Save();
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Slurp(dir_ / "real" / "game.cfg"), kNewBytes);
  calls_ = RealFileCalls();
  fs::remove(path_);

  // A third user's folder that the game's group may write: the game's own
  // file in it is saved, with the group's rights.
  const fs::path third = dir_ / "third";
  fs::create_directory(third);
  ASSERT_EQ(chown(third.c_str(), 4242, kGameGroup), 0);
  fs::permissions(third, fs::perms(02775));
  Spit(third / "EFLBBS.CFG", kOldBytes);
  ASSERT_EQ(chown((third / "EFLBBS.CFG").c_str(), kGame, kGameGroup), 0);
  ASSERT_EQ(chmod((third / "EFLBBS.CFG").c_str(), 0664), 0);
  std::string words;
  EXPECT_EQ(ErrorOf([&] { SaveConfig(DefaultConfig(), (third / "EFLBBS.CFG").string(), calls_); }, &words), -1)
      << words;
  EXPECT_EQ(Slurp(third / "EFLBBS.CFG"), kNewBytes);
  EXPECT_EQ(StatOf(third / "EFLBBS.CFG").st_uid, kGame);
  EXPECT_EQ(setfsuid(static_cast<uid_t>(-1)), 0) << "root again";
}

// A sticky folder keeps others from removing what is there, not from
// moving a root-owned file in or linking one: root's file in a folder
// anyone may write lends nothing of root's, and a link's way through a
// sticky folder is trusted only for the folders in it.
TEST_F(ConfigFileTest, AStickyFolderLendsRootNothingForFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "a root-only file needs root";
  const fs::path sticky = dir_ / "sticky";
  fs::create_directory(sticky);
  fs::permissions(sticky, fs::perms(01777));
  Spit(sticky / "EFLBBS.CFG", kOldBytes);
  fs::permissions(sticky / "EFLBBS.CFG", fs::perms(0600));
  fs::create_symlink("sticky/EFLBBS.CFG", path_);
  EXPECT_EQ(ErrorOf([&] { Load(); }), 5) << "through root's link";
  EXPECT_EQ(ErrorOf([&] { LoadConfig((sticky / "EFLBBS.CFG").string(), calls_); }), 5) << "in the folder itself";
  fs::remove(path_);
  // A folder of root's inside it is root's: nobody could have moved it in.
  fs::create_directory(sticky / "roots");
  Spit(sticky / "roots" / "EFLBBS.CFG", kOldBytes);
  fs::create_symlink("sticky/roots/EFLBBS.CFG", path_);
  EXPECT_EQ(ErrorOf([&] { Save(); }), -1);
  EXPECT_EQ(Slurp(sticky / "roots" / "EFLBBS.CFG"), kNewBytes);
}

// Taking on the folder owner's identity takes on no more of root's than
// giving it back needs: no capability lets root read what the owner may
// not, such as another process's /proc files.
TEST_F(ConfigFileTest, TheOwnersIdentityKeepsNoneOfRootsCapabilities) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
  fs::create_symlink("/proc/1/environ", path_);
  ASSERT_EQ(lchown(path_.c_str(), 65534, 65534), 0);
  EXPECT_EQ(ErrorOf([&] { Load(); }), 5);
  FileAccessIdentity identity;
  ASSERT_TRUE(identity.TakeOn(65534, 65534, {}));
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
  EXPECT_EQ(data[0].effective, (1u << CAP_SETUID) | (1u << CAP_SETGID));
  identity.GiveBack();
  ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
  EXPECT_NE(data[0].effective & (1u << CAP_SYS_PTRACE), 0u) << "root's own again";
}

// A link into /proc/self/fd would lead to whatever the program has open,
// past every folder's permissions: it is never followed.
TEST_F(ConfigFileTest, NoLinkToAnOpenDescriptorIsFollowed) {
  const fs::path secret = dir_ / "secret";
  Spit(secret, "BBSNAME Secret\r\n");
  const int fd = open(secret.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  fs::create_symlink("/proc/self/fd/" + std::to_string(fd), path_);
  EXPECT_NE(ErrorOf([&] { Load(); }), -1);
  close(fd);
}

// The file's extended attributes (and its ACLs, which are attributes too)
// go with a save by rename; where one cannot be copied the file is
// written in place, so that none is lost.
TEST_F(ConfigFileTest, AttributesGoWithTheSaveOrTheFileIsWrittenInPlace) {
  Spit(path_, kOldBytes);
  if (setxattr(path_.c_str(), "user.note", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
  auto note = [&] {
    char value[16] = {};
    const ssize_t length = getxattr(path_.c_str(), "user.note", value, sizeof value);
    return length < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(length));
  };
  const ino_t first = StatOf(path_).st_ino;
  Save();
  EXPECT_NE(StatOf(path_).st_ino, first) << "replaced by a rename";
  EXPECT_EQ(note(), "kept");
  EXPECT_EQ(Slurp(path_), kNewBytes);

  Spit(path_, kOldBytes);
  const ino_t second = StatOf(path_).st_ino;
  calls_.fsetxattr = [](int, const char*, const void*, size_t) { return errno = EPERM, -1; };
  Save();
  EXPECT_EQ(StatOf(path_).st_ino, second) << "written in place";
  EXPECT_EQ(note(), "kept");
  EXPECT_EQ(Slurp(path_), kNewBytes);
  EXPECT_EQ(Names(), std::vector<std::string>{"EFLBBS.CFG"});
}

// Makes the nth call of one kind fail with an errno (and, when the fault
// persists, every later call of that kind too).
class SaveFaultTest : public ConfigFileTest {
 protected:
  struct Fault {
    const char* call;
    int errno_value = EIO;
    int nth = 0;
    bool persists = false;
  };

  void Inject(const Fault& fault) {
    calls_ = RealFileCalls();
    fault_ = fault;
    calls_until_fault_ = fault.nth;
    const std::string call = fault.call;
    bool known = false;
    auto wrap = [&](const char* name, auto& function) {
      if (call != name) return;
      known = true;
      function = [this, real = function](auto... arguments) {
        return Fails() ? decltype(real(arguments...))(-1) : real(arguments...);
      };
    };
    wrap("open_folder", calls_.open_folder);
    wrap("open", calls_.open);
    wrap("pread", calls_.pread);
    wrap("write", calls_.write);
    wrap("pwrite", calls_.pwrite);
    wrap("fstat", calls_.fstat);
    wrap("fstatat", calls_.fstatat);
    wrap("access", calls_.access);
    wrap("flistxattr", calls_.flistxattr);
    wrap("fgetxattr", calls_.fgetxattr);
    wrap("fsetxattr", calls_.fsetxattr);
    wrap("fchown", calls_.fchown);
    wrap("fchmod", calls_.fchmod);
    wrap("ftruncate", calls_.ftruncate);
    wrap("fsync", calls_.fsync);
    wrap("close", calls_.close);
    wrap("rename", calls_.rename);
    wrap("unlink", calls_.unlink);
    wrap("list_folder", calls_.list_folder);
    EXPECT_TRUE(known) << call;
  }
  // Whether the call chosen to fail was made at all.
  bool FaultReached() const { return calls_until_fault_ < 0; }

 private:
  bool Fails() {
    const int left = calls_until_fault_--;
    if (left == 0 || (fault_.persists && left < 0)) {
      errno = fault_.errno_value;
      return true;
    }
    return false;
  }

  Fault fault_{""};
  int calls_until_fault_ = 0;
};

// Every call of the save failing, at each of its calls in turn, once and
// for good, both when the file is replaced and when it is written in
// place: either the save is done, or it ends with a report and the old
// file is whole, with nothing left beside it.
TEST_F(SaveFaultTest, EveryFailureLeavesTheOldFileWhole) {
  const char* const kCalls[] = {"open_folder", "open",      "pread",  "write",  "pwrite", "fstat",
                                "fstatat",     "access",    "fchown", "fchmod", "ftruncate", "fsync",
                                "close",       "rename",    "flistxattr"};
  for (const bool in_place : {false, true}) {
    for (const bool persists : {false, true}) {
      for (const char* call : kCalls) {
        for (int nth = 0;; ++nth) {
          const std::string at = std::string(call) + " #" + std::to_string(nth) +
                                 (persists ? " for good" : " once") + (in_place ? " in place" : "");
          for (const std::string& name : Names()) fs::remove(dir_ / name);
          Spit(path_, kOldBytes);
          if (in_place) fs::create_hard_link(path_, dir_ / "link");
          Inject({call, EIO, nth, persists});
          std::string words;
          const int code = ErrorOf([&] { Save(); }, &words);
          if (!FaultReached()) break;
          std::vector<std::string> names = {"EFLBBS.CFG"};
          if (in_place) names.push_back("link");
          EXPECT_EQ(Names(), names) << at;
          if (code == -1) {
            EXPECT_EQ(Slurp(path_), kNewBytes) << at;
          } else {
            EXPECT_EQ(Slurp(path_), kOldBytes) << at << ": " << words;
            EXPECT_TRUE(words.starts_with("Runtime error ") && words.find(" at SaveConfig ") == 17)
                << at << ": " << words;
          }
        }
      }
    }
  }
}

// The report each failure gives.
TEST_F(SaveFaultTest, Reports) {
  struct Case {
    Fault fault;
    bool in_place;
    int exit_code;
    const char* place;
  };
  const Case cases[] = {
      {{"open", ENOSPC}, false, 101, "SaveConfig create"},
      {{"access", EROFS}, false, 5, "SaveConfig create"},  // a read-only file system
      {{"open", EACCES, 0}, false, 5, "SaveConfig create"},  // the old file cannot be opened
      {{"open", EACCES, 2, true}, false, 5, "SaveConfig open"},  // in place is refused too
      {{"write", ENOSPC}, false, 101, "SaveConfig write"},
      {{"write", EIO}, false, 101, "SaveConfig write"},
      {{"fsync", EIO}, false, 101, "SaveConfig flush"},
      {{"fchmod", EPERM}, false, 5, "SaveConfig mode"},
      {{"close", EIO, 1}, false, 101, "SaveConfig close"},  // the new file's
      {{"rename", EACCES}, false, 5, "SaveConfig rename"},
      {{"rename", EROFS}, false, 5, "SaveConfig rename"},
      {{"pread", EIO}, true, 100, "SaveConfig read"},
      {{"pwrite", ENOSPC}, true, 101, "SaveConfig write"},
      {{"pwrite", EIO}, true, 101, "SaveConfig write"},
      {{"ftruncate", EIO}, true, 101, "SaveConfig truncate"},
      {{"fsync", EIO}, true, 101, "SaveConfig flush"},
      {{"open", EACCES, 2}, true, 5, "SaveConfig open"},
  };
  for (const Case& c : cases) {
    for (const std::string& name : Names()) fs::remove(dir_ / name);
    Spit(path_, kOldBytes);
    if (c.in_place) fs::create_hard_link(path_, dir_ / "link");
    Inject(c.fault);
    std::string words;
    EXPECT_EQ(ErrorOf([&] { Save(); }, &words), c.exit_code) << c.fault.call << " " << c.place;
    EXPECT_EQ(words, Report(c.exit_code, c.place)) << c.fault.call;
    EXPECT_EQ(Slurp(path_), kOldBytes) << c.fault.call << " " << c.place;
  }
}

}  // namespace

// The holder of the settings lock is the process whose flock /proc/locks
// lists on the folder: not one waiting for it, nor a POSIX lock on the
// same file, nor a lock on another file whose number starts alike.
TEST(FlockHolder, IsTheFlockOnThatFileAlone) {
  const dev_t device = makedev(0xfe, 0x01);
  const dev_t wide_device = makedev(259, 3);
  struct Case {
    const char* name;
    const char* locks;
    dev_t device;
    std::optional<pid_t> holder;
  };
  const Case cases[] = {
      {"an exclusive flock", "1: POSIX  ADVISORY  WRITE 10 fe:01:1234 0 EOF\n2: FLOCK  ADVISORY  WRITE 4242 fe:01:1234 0 EOF\n",
       device, 4242},
      {"a shared flock", "7: FLOCK  ADVISORY  READ 99 fe:01:1234 0 EOF\n", device, 99},
      {"a device numbered past 255", "3: FLOCK  ADVISORY  WRITE 5 103:03:1234 0 EOF", wide_device, 5},
      {"a waiter alone", "2: -> FLOCK  ADVISORY  WRITE 77 fe:01:1234 0 EOF\n", device, std::nullopt},
      {"a POSIX lock alone", "1: POSIX  ADVISORY  WRITE 10 fe:01:1234 0 EOF\n", device, std::nullopt},
      {"another file", "1: FLOCK  ADVISORY  WRITE 10 fe:01:12345 0 EOF\n1: FLOCK  ADVISORY  WRITE 11 fe:02:1234 0 EOF\n",
       device, std::nullopt},
      {"a holder out of sight", "1: FLOCK  ADVISORY  WRITE 0 fe:01:1234 0 EOF\n2: FLOCK  ADVISORY  WRITE -1 fe:01:1234 0 EOF\n",
       device, std::nullopt},
      {"a cut line", "1: FLOCK  ADVISORY  WRITE", device, std::nullopt},
      {"nothing", "", device, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FlockHolder(c.locks, c.device, 1234), c.holder) << c.name;
}
