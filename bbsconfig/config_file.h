// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Reading and writing EFLBBS.CFG. A failure ends the program with the
// run-time error report. Only a regular file is read or written; a save
// never leaves a partial file behind, and keeps the file's owner, group,
// mode, ACLs, extended attributes and other names.
//
// The folder may belong to a less trusted user (the game's own, on a BBS
// server) while the sysop runs bbsconfig as root. Every name in it is then
// opened, created and renamed relative to the folder's descriptor with the
// rights of those who may write the folder (settings_folder.h).

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

inline constexpr char kConfigFileName[] = "EFLBBS.CFG";

// The settings are a few hundred bytes; a larger file is no settings file
// and is refused before it is read.
inline constexpr off_t kMaxConfigFileBytes = 1 << 20;

// The system calls that loading and saving make, passed in so that tests
// can make each one fail in turn or answer as another user's system would.
// Names inside the settings folder are always relative to its descriptor.
struct FileCalls {
  // The folder itself, by its path.
  std::function<int(const char* path, int flags)> open_folder;
  // openat: the kernel follows links as it is allowed to, but not /proc's
  // links to open descriptors (openat2's RESOLVE_NO_MAGICLINKS).
  std::function<int(int folder, const char* name, int flags, mode_t mode)> open;
  // openat2 with RESOLVE_NO_SYMLINKS too: the kernel follows no link.
  std::function<int(int folder, const char* path, int flags, mode_t mode)> open_without_links;
  std::function<ssize_t(int fd, void* bytes, size_t count, off_t offset)> pread;
  std::function<ssize_t(int fd, const void* bytes, size_t count)> write;
  std::function<ssize_t(int fd, const void* bytes, size_t count, off_t offset)> pwrite;
  std::function<int(int fd, struct stat* info)> fstat;
  // fstatfs: which file system the open file lies on.
  std::function<int(int fd, struct statfs* info)> fstatfs;
  // fstatat; AT_SYMLINK_NOFOLLOW in flags looks at a link itself.
  std::function<int(int folder, const char* name, struct stat* info, int flags)> fstatat;
  // readlinkat; with an empty name, the link that fd holds (O_PATH).
  std::function<ssize_t(int fd, const char* name, char* target, size_t size)> readlinkat;
  // faccessat(folder, name, mode, AT_EACCESS): may this process do it.
  std::function<int(int folder, const char* name, int mode)> access;
  std::function<int(int fd, uid_t owner, gid_t group)> fchown;
  std::function<int(int fd, mode_t mode)> fchmod;
  std::function<int(int fd, off_t length)> ftruncate;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  // renameat within the one folder.
  std::function<int(int folder, const char* from, const char* to)> rename;
  std::function<int(int folder, const char* name)> unlink;
  // The names in the folder, "." and ".." left out; -1 and errno on failure.
  std::function<int(int folder, std::vector<std::string>& names)> list_folder;
  // Extended attributes (POSIX ACLs are kept as attributes too).
  std::function<ssize_t(int fd, char* names, size_t size)> flistxattr;
  std::function<ssize_t(int fd, const char* name, void* value, size_t size)> fgetxattr;
  std::function<int(int fd, const char* name, const void* value, size_t size)> fsetxattr;
  std::function<int(int fd, const char* name)> fremovexattr;
  std::function<int(int fd, int operation)> flock;
};
const FileCalls& RealFileCalls();

// What a load found on the disk, so that a save can tell whether another
// program changed the file since.
struct LoadedFile {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string text;

  bool operator==(const LoadedFile&) const = default;
};

struct LoadedConfig {
  BbsConfig config = DefaultConfig();
  LoadedFile file;
};

// The defaults, then the file if an entry of that name exists: DOS found
// EFLBBS.CFG whatever the case of its letters (the exact name first, else
// the first in byte order that differs only in case).
LoadedConfig LoadConfigFile(const std::string& path = kConfigFileName,
                            const FileCalls& calls = RealFileCalls());
inline BbsConfig LoadConfig(const std::string& path = kConfigFileName,
                            const FileCalls& calls = RealFileCalls()) {
  return LoadConfigFile(path, calls).config;
}

enum class SaveOutcome { kSaved, kChangedOnDisk };

// Writes the whole file to the entry LoadConfig reads. Normally a new file
// is written beside the old one and renamed over it, so the old file stays
// whole until the new one is complete. Where replacing would lose
// something (a link, other hard links, an owner this process may not give,
// an attribute the new file cannot take, a folder it may not write, a
// mount point or another file system) the file is rewritten in place, and
// on a failure its old contents are put back.
//
// With loaded given, nothing is written when the entry is no longer the
// file that was loaded (another inode, other contents, or a file where
// there was none): kChangedOnDisk.
SaveOutcome SaveConfig(const BbsConfig& config, const std::string& path = kConfigFileName,
                       const FileCalls& calls = RealFileCalls(), const LoadedFile* loaded = nullptr);

// Holds the advisory lock that two runs of bbsconfig take on the settings
// folder, so that one's read, change and write never interleave with the
// other's. Waits a few seconds for it; anyone who may read the folder can
// hold it longer, so a caller decides what then (timed_out).
class ConfigFileLock {
 public:
  explicit ConfigFileLock(const std::string& path = kConfigFileName,
                          const FileCalls& calls = RealFileCalls());
  ~ConfigFileLock();
  ConfigFileLock(const ConfigFileLock&) = delete;
  ConfigFileLock& operator=(const ConfigFileLock&) = delete;

  // Another program held the lock all the while. (A file system without
  // locks, or a folder that cannot be opened, is no reason to wait: the
  // load or save that follows goes on or says why.)
  bool timed_out() const { return timed_out_; }
  // Ends the program with 005 at place when it timed out, saying which
  // folder and, where /proc/locks tells, which process of which user holds
  // the lock, so that the sysop can act.
  void CheckHeld(const std::string& place) const;

 private:
  const FileCalls& calls_;
  std::string folder_;
  int fd_ = -1;
  bool timed_out_ = false;
  // For CheckHeld: the folder's absolute path and the holder, as shown.
  std::string shown_folder_;
  std::string holder_;
};

// The process that holds a flock on the file device:inode by the lines of
// /proc/locks (as the kernel writes them: "1: FLOCK  ADVISORY  WRITE 4242
// 08:01:1234 0 EOF"); none when no line names one, or the holder is
// outside this process's PID namespace (the kernel gives 0 or -1 then).
std::optional<pid_t> FlockHolder(std::string_view locks, dev_t device, ino_t inode);
