// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "byte_link.h"

ssize_t DescriptorLink::Read(size_t max_bytes, std::string& data) {
  char bytes[512];
  const ssize_t count = read(input_fd_, bytes, max_bytes < sizeof bytes ? max_bytes : sizeof bytes);
  if (count > 0) data.append(bytes, static_cast<size_t>(count));
  return count;
}
