// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "abnormal_end.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace {

char g_path[PATH_MAX] = {};
volatile sig_atomic_t g_path_set = 0;

}  // namespace

void RemoveOnAbnormalEnd(const char* path) {
  // Cleared first, so that a handler never sees half a name.
  g_path_set = 0;
  if (path == nullptr || std::strlen(path) >= sizeof g_path) return;
  std::memcpy(g_path, path, std::strlen(path) + 1);
  g_path_set = 1;
}

void RemoveFileOfAbnormalEnd() {
  if (g_path_set) unlink(g_path);
  g_path_set = 0;
}
