#pragma once
// Reading and writing EFLBBS.CFG. A failure ends the program with the
// run-time error report; a save never leaves a partial file behind.

#include <functional>
#include <string>
#include <sys/types.h>

#include "settings.h"

inline constexpr char kConfigFileName[] = "EFLBBS.CFG";

// The system calls that loading and saving make, passed in so that tests
// can make each one fail in turn.
struct FileCalls {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<ssize_t(int fd, void* bytes, size_t count)> read;
  std::function<ssize_t(int fd, const void* bytes, size_t count)> write;
  std::function<int(int fd, mode_t mode)> fchmod;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const char* from, const char* to)> rename;
};
const FileCalls& RealFileCalls();

// The defaults, then the file if an entry of that name exists.
BbsConfig LoadConfig(const std::string& path = kConfigFileName,
                     const FileCalls& calls = RealFileCalls());

// Writes the whole file to a new file beside it and renames that over the
// old one, so the old file stays whole until the new one is complete.
void SaveConfig(const BbsConfig& config, const std::string& path = kConfigFileName,
                const FileCalls& calls = RealFileCalls());
