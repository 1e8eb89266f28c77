#pragma once
// Reading and writing EFLBBS.CFG. A failure ends the program with the
// run-time error report; a save never leaves a partial file behind.

#include <string>
#include <sys/types.h>

#include "settings.h"

inline constexpr char kConfigFileName[] = "EFLBBS.CFG";

// The defaults, then the file if an entry of that name exists.
BbsConfig LoadConfig(const std::string& path = kConfigFileName);

// Writes the whole file to a new file beside it and renames that over the
// old one, so the old file stays whole until the new one is complete.
void SaveConfig(const BbsConfig& config, const std::string& path = kConfigFileName);

// The system calls of the save path, replaceable so that tests can make
// each one fail in turn.
struct SaveSystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* bytes, size_t count);
  int (*fchmod)(int fd, mode_t mode);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};
SaveSystemCalls& SaveCalls();
const SaveSystemCalls& RealSaveCalls();
