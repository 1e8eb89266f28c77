// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// Milliseconds on the system's monotonic clock, which never jumps when the
// wall clock is set: the consoles time their waits and pauses by it.

#include <cstdint>

int64_t MonotonicMs();
