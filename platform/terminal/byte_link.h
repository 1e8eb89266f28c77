// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The bytes between a program and whoever reads its screen: a terminal's
// descriptors as they are, or a link that speaks a protocol of its own
// around the bytes (a door's telnet socket). The terminal session reads
// and writes only through this, so the same session serves both.

#include <sys/types.h>
#include <unistd.h>

#include <string>

class ByteLink {
 public:
  virtual ~ByteLink() = default;
  // Where poll watches for input, and for room to write.
  virtual int InputFd() const = 0;
  virtual int OutputFd() const = 0;
  // Reads at most max_bytes from the link, as read(2) does: the number of
  // bytes taken (0 at the link's end, -1 with errno set). What the other
  // end typed or answered is appended to data; the link's own talk is not,
  // so data may stay empty although bytes came.
  virtual ssize_t Read(size_t max_bytes, std::string& data) = 0;
  // Writes as write(2) does: how many of the count bytes went out, or -1
  // with errno set.
  virtual ssize_t Write(const char* bytes, size_t count) = 0;
};

// A terminal's own descriptors, read and written as they are.
class DescriptorLink : public ByteLink {
 public:
  DescriptorLink(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {}
  int InputFd() const override { return input_fd_; }
  int OutputFd() const override { return output_fd_; }
  ssize_t Read(size_t max_bytes, std::string& data) override;
  ssize_t Write(const char* bytes, size_t count) override { return write(output_fd_, bytes, count); }

 private:
  int input_fd_;
  int output_fd_;
};
