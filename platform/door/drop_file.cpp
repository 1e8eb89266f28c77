// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The three drop-file layouts, as their BBS packages published them. Only
// the lines a door needs are read; the rest only have to be there.
//
// DOOR32.SYS (Mystic, Synchronet, EleBBS): 1 comm type (0 local, 1 serial,
// 2 telnet), 2 the comm or socket handle, 9 the minutes left, 10 the
// emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics). Eleven
// lines.
// DOOR.SYS (GAP's 52-line layout and its 31-line forerunner): 1 the port
// ("COM0:" local), 19 the minutes left, 20 the graphics mode (GR ANSI, NG
// or 7E ASCII, RIP), 21 the page length (rows).
// DORINFO1.DEF (RBBS-PC, QuickBBS): 4 the port ("COM0" local), 10 the
// graphics (0 ASCII, 1 ANSI, 2 Avatar, 3 ANSI and Avatar), 12 the minutes
// left. Thirteen lines, the last one often left out.
#include "drop_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "escaped_text.h"
#include "key_codes.h"

namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(UpperKey(static_cast<uint8_t>(c)));
  return text;
}

struct Lines {
  std::vector<std::string> lines;
  // The line numbered from 1.
  const std::string& operator[](size_t number) const { return lines[number - 1]; }
  size_t size() const { return lines.size(); }
};

Lines SplitLines(const std::string& text) {
  Lines result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    result.lines.push_back(line.substr(lead));
    start = end + 1;
  }
  return result;
}

// A whole number from 0 to limit, or nothing.
std::optional<int> NumberOf(const std::string& text, int limit) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

// The number of a port named "COM1", "COM1:" or "COM0:", any case.
std::optional<int> PortOf(std::string text) {
  if (!text.empty() && text.back() == ':') text.pop_back();
  if (text.size() < 4 || UpperAscii(text.substr(0, 3)) != "COM") return std::nullopt;
  return NumberOf(text.substr(3), 255);
}

DropFileRead Fault(const std::string& why) { return {std::nullopt, why}; }

// The file's own bytes are quoted with their control characters shown as
// escapes: a line must not drive the sysop's terminal.
std::string LineFault(size_t number, const char* what, const std::string& found) {
  return "line " + std::to_string(number) + " (" + what + ") is \"" + EscapedForTerminal(found) + "\"";
}

// Whether fd is a connected stream socket: a datagram socket, a listening
// one or one never connected reads nothing a caller typed, and a door on
// it would only wait or spin. One the caller has reset already was
// connected: its pending error says so, and the door ends as a lost
// connection at its first write.
bool ConnectedStream(int fd) {
  int type = 0, listening = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
  length = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening != 0) return false;
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0) return true;
  int pending = 0;
  length = sizeof pending;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && (pending == ECONNRESET || pending == EPIPE);
}

constexpr int kMostMinutes = 100000;
constexpr int kMostRows = 255;

DropFileRead ParseDoor32(const Lines& lines) {
  if (lines.size() < 11) return Fault("has " + std::to_string(lines.size()) + " lines where DOOR32.SYS has 11");
  DropFacts facts = StandardIoFacts();
  const auto comm_type = NumberOf(lines[1], 2);
  if (!comm_type) return Fault(LineFault(1, "comm type 0, 1 or 2", lines[1]));
  if (*comm_type == 1) {
    return Fault("names a serial line (comm type 1), which a door on Linux cannot drive; "
                 "have the BBS pass a telnet socket (comm type 2) or the caller on standard input and output");
  }
  if (*comm_type == 2) {
    const auto handle = NumberOf(lines[2], 65535);
    if (!handle) return Fault(LineFault(2, "socket handle", lines[2]));
    struct stat status {};
    if (fstat(*handle, &status) != 0 || !S_ISSOCK(status.st_mode)) {
      return Fault("names socket " + lines[2] + ", which is not an open socket of this program");
    }
    if (!ConnectedStream(*handle)) {
      return Fault("names socket " + lines[2] + ", which is not a connected stream socket (a telnet connection)");
    }
    facts.connection = DropFacts::Connection::kTelnetSocket;
    facts.socket_fd = *handle;
  }
  const auto minutes = NumberOf(lines[9], kMostMinutes);
  if (!minutes) return Fault(LineFault(9, "minutes left", lines[9]));
  facts.minutes_left = *minutes;
  const auto emulation = NumberOf(lines[10], 4);
  if (!emulation) return Fault(LineFault(10, "emulation 0 to 4", lines[10]));
  facts.ansi = *emulation != 0;
  return {facts, {}};
}

DropFileRead ParseDoorSys(const Lines& lines) {
  if (lines.size() < 21) return Fault("has " + std::to_string(lines.size()) + " lines where DOOR.SYS has 31 or 52");
  DropFacts facts = StandardIoFacts();
  const auto port = PortOf(lines[1]);
  if (!port) return Fault(LineFault(1, "port COM0: to COMn:", lines[1]));
  const auto minutes = NumberOf(lines[19], kMostMinutes);
  if (!minutes) return Fault(LineFault(19, "minutes left", lines[19]));
  facts.minutes_left = *minutes;
  const std::string graphics = UpperAscii(lines[20]);
  if (graphics != "GR" && graphics != "NG" && graphics != "7E" && graphics != "RIP") {
    return Fault(LineFault(20, "graphics GR, NG, 7E or RIP", lines[20]));
  }
  facts.ansi = graphics == "GR" || graphics == "RIP";
  const auto rows = NumberOf(lines[21], kMostRows);
  if (!rows) return Fault(LineFault(21, "page length", lines[21]));
  facts.rows = *rows;
  return {facts, {}};
}

DropFileRead ParseDorinfo(const Lines& lines) {
  if (lines.size() < 12) return Fault("has " + std::to_string(lines.size()) + " lines where DORINFO1.DEF has 13");
  DropFacts facts = StandardIoFacts();
  const auto port = PortOf(lines[4]);
  if (!port) return Fault(LineFault(4, "port COM0 to COMn", lines[4]));
  const auto graphics = NumberOf(lines[10], 3);
  if (!graphics) return Fault(LineFault(10, "graphics 0 to 3", lines[10]));
  facts.ansi = *graphics != 0;
  const auto minutes = NumberOf(lines[12], kMostMinutes);
  if (!minutes) return Fault(LineFault(12, "minutes left", lines[12]));
  facts.minutes_left = *minutes;
  return {facts, {}};
}

bool IsDorinfoName(const std::string& name) {
  // DORINFO1.DEF, or DORINFOn.DEF for node n (1 to 9, then A to Z).
  return name.size() == 12 && name.starts_with("DORINFO") && name.ends_with(".DEF") &&
         std::isalnum(static_cast<unsigned char>(name[7])) && name[7] != '0';
}

// The folder and name of a path.
std::pair<std::string, std::string> Split(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The path of the drop file as it is spelt on disk: the name as given, or
// the folder's one entry that matches it whatever the case.
std::string FoundPath(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0) return path;
  const auto [folder, name] = Split(path);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return path;
  std::string found = path;
  const std::string wanted = UpperAscii(name);
  while (dirent* entry = readdir(dir)) {
    if (UpperAscii(entry->d_name) == wanted) {
      found = (folder == "/" ? "" : folder) + "/" + entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

DropFacts StandardIoFacts() { return DropFacts{}; }

DropFileRead ParseDropFile(const std::string& format, const std::string& text) {
  if (text.find('\0') != std::string::npos) return Fault("holds a NUL byte: it is no text file");
  const Lines lines = SplitLines(text);
  if (format == "DOOR32.SYS") return ParseDoor32(lines);
  if (format == "DOOR.SYS") return ParseDoorSys(lines);
  return ParseDorinfo(lines);
}

DropFileRead ReadDropFile(const std::string& path) {
  const std::string format = UpperAscii(Split(path).second);
  // The path is the BBS's, and may hold anything a file name can.
  const std::string shown_path = EscapedForTerminal(path);
  auto fault = [&](const std::string& why) { return Fault("drop file " + shown_path + ": " + why); };
  if (format != "DOOR32.SYS" && format != "DOOR.SYS" && !IsDorinfoName(format)) {
    return fault("not a drop file name this program knows (DOOR32.SYS, DOOR.SYS or DORINFO1.DEF)");
  }
  const std::string found = FoundPath(path);
  // Not blocking on open: a FIFO in its place would wait for a writer.
  const int fd = open(found.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fault(std::strerror(errno));
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return fault("not a regular file");
  }
  if (static_cast<size_t>(status.st_size) > kDropFileLimit_bytes) {
    close(fd);
    return fault("larger than " + std::to_string(kDropFileLimit_bytes) + " bytes: no drop file is");
  }
  std::string text(kDropFileLimit_bytes + 1, '\0');
  size_t length = 0;
  while (length < text.size()) {
    const ssize_t count = read(fd, text.data() + length, text.size() - length);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      close(fd);
      return fault(std::strerror(error));
    }
    if (count == 0) break;
    length += static_cast<size_t>(count);
  }
  close(fd);
  if (length > kDropFileLimit_bytes) return fault("grew past " + std::to_string(kDropFileLimit_bytes) + " bytes");
  text.resize(length);
  DropFileRead read = ParseDropFile(IsDorinfoName(format) ? "DORINFO1.DEF" : format, text);
  if (!read.facts) read.error = "drop file " + shown_path + ": " + read.error;
  return read;
}
