// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The door information ("drop") file a BBS writes before it starts a door:
// DOOR32.SYS, DOOR.SYS or DORINFO1.DEF, told apart by name. Only the facts
// a door needs are taken: how the caller is connected, whether the
// caller's terminal speaks ANSI, the screen's rows where the format says,
// and the minutes left.

#include <optional>
#include <string>

struct DropFacts {
  enum class Connection { kStandardIo, kTelnetSocket };
  Connection connection = Connection::kStandardIo;
  // The inherited socket of DOOR32.SYS comm type 2.
  int socket_fd = -1;
  // False for a caller with plain ASCII: no colour, ASCII stand-ins.
  bool ansi = true;
  // The caller's screen rows, 0 where the file does not say.
  int rows = 0;
  // Minutes the caller has left, where the file says.
  std::optional<int> minutes_left;
};

// Drop files are a few hundred bytes; anything far larger is not one.
inline constexpr size_t kDropFileLimit_bytes = 16 * 1024;

// What reading a drop file gave: the facts, or one line saying what is
// wrong with it (missing, too large, malformed, a serial line).
struct DropFileRead {
  std::optional<DropFacts> facts;
  std::string error;
};

// Reads the drop file at path. The file's own name may be in any letter
// case: path's folder is searched for it when the name as given is not
// there.
DropFileRead ReadDropFile(const std::string& path);

// The facts from a drop file's text, the format named by its (upper-case)
// file name; exposed for tests.
DropFileRead ParseDropFile(const std::string& format, const std::string& text);

// The facts without a drop file: standard input and output, ANSI.
DropFacts StandardIoFacts();
