// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "standard_io_link.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <string>

StandardIoLink::StandardIoLink(int input_fd, int output_fd)
    : input_fd_(input_fd), write_fd_(output_fd), output_(Output::kAsItIs) {
  struct stat status {};
  if (fstat(output_fd, &status) != 0) return;
  if (S_ISSOCK(status.st_mode)) {
    output_ = Output::kSocket;
    return;
  }
  // A terminal is opened again by its name, a pipe through its entry in
  // /proc (which opens the pipe anew, as a FIFO): either way a description
  // of the door's own, which O_NONBLOCK changes for nobody else. A regular
  // file never blocks and is written as it is.
  std::string path;
  if (isatty(output_fd) == 1) {
    if (const char* name = ttyname(output_fd)) path = name;
  } else if (S_ISFIFO(status.st_mode)) {
    path = "/proc/self/fd/" + std::to_string(output_fd);
  }
  if (path.empty()) return;
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  write_fd_ = fd;
  output_ = Output::kOwnDescription;
}

StandardIoLink::~StandardIoLink() {
  if (output_ == Output::kOwnDescription) close(write_fd_);
}

ssize_t StandardIoLink::Read(size_t max_bytes, std::string& data) {
  char bytes[512];
  const ssize_t count = read(input_fd_, bytes, max_bytes < sizeof bytes ? max_bytes : sizeof bytes);
  if (count > 0) data.append(bytes, static_cast<size_t>(count));
  return count;
}

ssize_t StandardIoLink::Write(const char* bytes, size_t count) {
  if (output_ == Output::kSocket) return send(write_fd_, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
  return write(write_fd_, bytes, count);
}
