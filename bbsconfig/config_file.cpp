// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "config_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "config_format.h"
#include "config_io.h"
#include "config_paths.h"
#include "dos_errors.h"
#include "program_end.h"
#include "text_helpers.h"

namespace {

int ListFolder(const char* folder, std::vector<std::string>& names) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) return -1;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  closedir(dir);
  errno = error;
  return error == 0 ? 0 : -1;
}

}  // namespace

const FileCalls& RealFileCalls() {
  static const FileCalls calls = {
      .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      .pread = ::pread,
      .write = ::write,
      .pwrite = ::pwrite,
      .fstat = ::fstat,
      .stat = [](const char* path, struct stat* info) { return ::stat(path, info); },
      .lstat = ::lstat,
      .readlink = ::readlink,
      .access = [](const char* path, int mode) { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); },
      .fchown = ::fchown,
      .fchmod = ::fchmod,
      .ftruncate = ::ftruncate,
      .fsync = ::fsync,
      .close = ::close,
      .rename = ::rename,
      .unlink = ::unlink,
      .list_folder = ListFolder,
  };
  return calls;
}

int OpenFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  return calls_.close(fd);
}

int OpenWithoutBlocking(const FileCalls& calls, const std::string& path, int flags) {
  int fd;
  do {
    fd = calls.open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

struct stat CheckedRegularFile(const FileCalls& calls, int fd, const std::string& step) {
  struct stat info {};
  if (calls.fstat(fd, &info) != 0) RunTimeError(dos_error::kAccessDenied, step + " open");
  // A device, FIFO, socket or folder is no settings file, and reading
  // one may never end.
  if (!S_ISREG(info.st_mode)) RunTimeError(dos_error::kAccessDenied, step + " open");
  if (info.st_size > kMaxConfigFileBytes) RunTimeError(dos_error::kReadError, step + " read");
  return info;
}

std::string ReadWhole(const FileCalls& calls, int fd, const std::string& step) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t count = calls.pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (count < 0 && errno == EINTR) continue;
    // Whatever the cause, DOS called every failed read a read error.
    if (count < 0) RunTimeError(dos_error::kReadError, step + " read");
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(count));
    if (bytes.size() > static_cast<size_t>(kMaxConfigFileBytes)) {
      RunTimeError(dos_error::kReadError, step + " read");
    }
  }
}

std::optional<std::string> FindConfigEntry(const std::string& path, const FileCalls& calls) {
  struct stat info {};
  if (calls.lstat(path.c_str(), &info) == 0) return path;
  std::vector<std::string> names;
  if (calls.list_folder(FolderOf(path).c_str(), names) != 0) return std::nullopt;
  std::sort(names.begin(), names.end());
  const std::string wanted = UpperStr(NameOf(path));
  for (const std::string& name : names) {
    if (UpperStr(name) == wanted) return Beside(path, name);
  }
  return std::nullopt;
}

BbsConfig LoadConfig(const std::string& path, const FileCalls& calls) {
  const std::optional<std::string> entry = FindConfigEntry(path, calls);
  if (!entry) return DefaultConfig();
  // A dangling link is an entry DOS found but could not open: ENOENT, 2.
  OpenFile file(calls, OpenWithoutBlocking(calls, *entry, O_RDONLY));
  if (file.fd() < 0) RunTimeError(DosErrorFor(errno, dos_error::kFileNotFound), "LoadConfig open");
  CheckedRegularFile(calls, file.fd(), "LoadConfig");
  const std::string text = ReadWhole(calls, file.fd(), "LoadConfig");
  if (file.Close() != 0) RunTimeError(dos_error::kReadError, "LoadConfig close");
  return ParseConfig(text);
}
