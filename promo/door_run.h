// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The show as a BBS door: the caller's connection from the drop file (or
// standard input and output), the show drawn for the caller's terminal,
// and every ending through the door's own (a lost connection, the time
// up, the idle time), each with its exit code.

#include <functional>

#include "demo.h"
#include "door_connection.h"
#include "page.h"

// The finished picture as the kernel drew it, and the rows it was shown in.
using FinalPageSeen = std::function<void(const Page& page, int rows)>;

// Runs the whole show for the caller; the exit code. After a show that
// ran to its end, final_page (when given) sees the finished picture.
int RunDoorShow(const DoorSettings& settings, RandomSource& random, const FinalPageSeen& final_page = {});
