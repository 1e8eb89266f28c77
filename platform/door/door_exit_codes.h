// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The exit codes a door run ends with besides the programs' own, so that a
// BBS's door script can tell the caller's ways out apart.

namespace door_exit {
// The drop file was missing, unreadable, too large or malformed, or named
// a connection a door cannot use (a serial line).
constexpr int kDropFileFault = 2;
// The connection was lost: the caller hung up, the socket was reset or
// closed, or the BBS hung up the line. Nothing was saved.
constexpr int kConnectionLost = 90;
// The caller's time on the BBS ran out.
constexpr int kTimeUp = 91;
// No key came for the idle time.
constexpr int kIdle = 92;
}  // namespace door_exit
