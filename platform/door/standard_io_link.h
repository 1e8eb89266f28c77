// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A door caller on standard input and output (a pseudo-terminal, a pipe
// or a socket the BBS speaks telnet on), written without ever blocking:
// a caller that stops reading must not keep the door from its time
// limits. The BBS's own description of the output is left as it was: a
// terminal or a pipe is written through a description of the door's own,
// opened non-blocking, and a socket is sent to without waiting.

#include <cstdint>

#include "byte_link.h"

class StandardIoLink : public ByteLink {
 public:
  StandardIoLink(int input_fd, int output_fd);
  ~StandardIoLink() override;
  StandardIoLink(const StandardIoLink&) = delete;
  StandardIoLink& operator=(const StandardIoLink&) = delete;

  int InputFd() const override { return input_fd_; }
  int OutputFd() const override { return write_fd_; }
  ssize_t Read(size_t max_bytes, std::string& data) override;
  ssize_t Write(const char* bytes, size_t count) override;

 private:
  enum class Output : uint8_t { kOwnDescription, kSocket, kAsItIs };
  int input_fd_;
  int write_fd_;
  Output output_;
};
