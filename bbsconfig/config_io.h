// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// What loading and saving the settings file share: a descriptor closed
// on every way out, and reading a whole regular file of bounded size.

#include <string>

#include "config_file.h"

class OpenFile {
 public:
  OpenFile(const FileCalls& calls, int fd) : calls_(calls), fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) calls_.close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  // Closes it now; the result of close.
  int Close();
  // Hands the descriptor on, no longer closed here.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  const FileCalls& calls_;
  int fd_ = -1;
};

// The kind and size of an open file: anything but a regular file is
// access denied ("<step> open"), a file over kMaxConfigFileBytes a read
// error ("<step> read"), both before a byte is read.
struct stat CheckedRegularFile(const FileCalls& calls, int fd, const std::string& step);

// The whole contents from the start; a failed read, or a file that grew
// past kMaxConfigFileBytes meanwhile, is a read error ("<step> read").
std::string ReadWhole(const FileCalls& calls, int fd, const std::string& step);
