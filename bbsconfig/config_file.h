// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Reading and writing EFLBBS.CFG. A failure ends the program with the
// run-time error report. Only a regular file is read or written; a save
// never leaves a partial file behind, and keeps the file's owner, group,
// mode and other names.

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings.h"

inline constexpr char kConfigFileName[] = "EFLBBS.CFG";

// The settings are a few hundred bytes; a larger file is no settings file
// and is refused before it is read.
inline constexpr off_t kMaxConfigFileBytes = 1 << 20;

// The system calls that loading and saving make, passed in so that tests
// can make each one fail in turn or answer as another user's system would.
struct FileCalls {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<ssize_t(int fd, void* bytes, size_t count, off_t offset)> pread;
  std::function<ssize_t(int fd, const void* bytes, size_t count)> write;
  std::function<ssize_t(int fd, const void* bytes, size_t count, off_t offset)> pwrite;
  std::function<int(int fd, struct stat* info)> fstat;
  std::function<int(const char* path, struct stat* info)> stat;
  std::function<int(const char* path, struct stat* info)> lstat;
  std::function<ssize_t(const char* path, char* target, size_t size)> readlink;
  // faccessat(AT_FDCWD, path, mode, AT_EACCESS): may this process do it.
  std::function<int(const char* path, int mode)> access;
  std::function<int(int fd, uid_t owner, gid_t group)> fchown;
  std::function<int(int fd, mode_t mode)> fchmod;
  std::function<int(int fd, off_t length)> ftruncate;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(const char* path)> unlink;
  // The names in a folder, "." and ".." left out; -1 and errno on failure.
  std::function<int(const char* folder, std::vector<std::string>& names)> list_folder;
};
const FileCalls& RealFileCalls();

// The entry a settings path names as DOS found it: the exact name when it
// is there; else the entry whose name differs only in the case of its
// letters (the first in byte order when there are several); else none.
std::optional<std::string> FindConfigEntry(const std::string& path,
                                           const FileCalls& calls = RealFileCalls());

// The defaults, then the file if an entry of that name exists.
BbsConfig LoadConfig(const std::string& path = kConfigFileName,
                     const FileCalls& calls = RealFileCalls());

// Writes the whole file to the entry LoadConfig reads. Normally a new file
// is written beside the old one and renamed over it, so the old file stays
// whole until the new one is complete. Where replacing would lose
// something (other hard links, an owner this process may not give, a
// folder it may not write, a mount point or another file system) the file
// is rewritten in place, and on a failure its old contents are put back.
void SaveConfig(const BbsConfig& config, const std::string& path = kConfigFileName,
                const FileCalls& calls = RealFileCalls());
