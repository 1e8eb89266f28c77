// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "config_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config_format.h"
#include "config_io.h"
#include "config_paths.h"
#include "dos_errors.h"
#include "escaped_text.h"
#include "program_end.h"
#include "settings_folder.h"

namespace {

// Loads the settings file, holds the settings lock and supplies the real system calls behind
// FileCalls. LoadConfigFile opens the entry through SettingsFolder, checks the open descriptor
// with CheckedRegularFile, reads it with ReadWhole and parses the text, which it also keeps so
// that a later save can compare. The low-level helpers report failure by -1 and errno; the loading
// steps end the program through RunTimeError instead. For a read, change and save, ConfigFileLock
// has to be taken before the load and kept until after the save.
int ListFolder(int folder, std::vector<std::string>& names) {
  // A fresh descriptor, because closedir closes the one given to fdopendir, and the caller still
  // needs its own. It also starts reading at the first entry.
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return -1;
  DIR* dir = fdopendir(listed);
  if (dir == nullptr) {
    close(listed);
    return -1;
  }
  // readdir returns null both at the end and on a failure; only errno tells them apart, so it is
  // cleared first and saved before closedir can change it.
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

int OpenResolving(int folder, const char* name, int flags, mode_t mode, uint64_t resolve) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags);
  // openat2 refuses a mode without O_CREAT with EINVAL, where openat would ignore it.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = resolve;
  return static_cast<int>(syscall(SYS_openat2, folder, name, &how, sizeof how));
}

// A /proc/self/fd link would lead to whatever this process has open,
// past the folders' permissions: none is followed. A kernel before 5.6
// has no openat2 and follows them.
int OpenWithoutMagicLinks(int folder, const char* name, int flags, mode_t mode) {
  const int fd = OpenResolving(folder, name, flags, mode, RESOLVE_NO_MAGICLINKS);
  // Only a missing system call leads to the plain openat. Any other error is the kernel's answer,
  // and trying again would open the very link it refused.
  if (fd >= 0 || errno != ENOSYS) return fd;
  return openat(folder, name, flags, mode);
}

// Without openat2 no path of several names can be opened without links.
int OpenWithoutLinks(int folder, const char* path, int flags, mode_t mode) {
  const int fd = OpenResolving(folder, path, flags, mode, RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
  if (fd >= 0 || errno != ENOSYS) return fd;
  // O_NOFOLLOW guards only the last name of a path, so a path with a slash is refused with ELOOP,
  // as if a link had been met.
  if (std::string_view(path).find('/') != std::string_view::npos) return errno = ELOOP, -1;
  return openat(folder, path, flags | O_NOFOLLOW, mode);
}

constexpr int kLockWait_ms = 10000;
constexpr int kLockRetry_ms = 10;

}  // namespace

const FileCalls& RealFileCalls() {
  static const FileCalls calls = {
      .open_folder = [](const char* path, int flags) { return ::open(path, flags); },
      .open = OpenWithoutMagicLinks,
      .open_without_links = OpenWithoutLinks,
      .pread = ::pread,
      .write = ::write,
      .pwrite = ::pwrite,
      .fstat = ::fstat,
      .fstatfs = ::fstatfs,
      .fstatat = ::fstatat,
      .readlinkat = ::readlinkat,
      .access = [](int folder, const char* name, int mode) { return ::faccessat(folder, name, mode, AT_EACCESS); },
      .fchown = ::fchown,
      .fchmod = ::fchmod,
      .ftruncate = ::ftruncate,
      .fsync = ::fsync,
      .close = ::close,
      .rename = [](int folder, const char* from, const char* to) { return ::renameat(folder, from, folder, to); },
      .unlink = [](int folder, const char* name) { return ::unlinkat(folder, name, 0); },
      .list_folder = ListFolder,
      .flistxattr = ::flistxattr,
      .fgetxattr = ::fgetxattr,
      .fsetxattr = [](int fd, const char* name, const void* value, size_t size) {
        return ::fsetxattr(fd, name, value, size, 0);
      },
      .fremovexattr = ::fremovexattr,
      .flock = ::flock,
  };
  return calls;
}

int OpenFile::Close() {
  const int fd = fd_;
  // Cleared before the call and whatever its result, since Linux frees the descriptor even when
  // close reports an error; closing the number again could hit another file.
  fd_ = -1;
  return calls_.close(fd);
}

// Looks at the open descriptor, not at the name, so the file checked is the one that is then read.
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
    // Each read starts where the collected bytes end, so a short read is simply continued and the
    // descriptor's own position does not matter.
    const ssize_t count = calls.pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (count < 0 && errno == EINTR) continue;
    // Whatever the cause, DOS called every failed read a read error.
    if (count < 0) RunTimeError(dos_error::kReadError, step + " read");
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(count));
    // The file can grow after its size was checked. This keeps the text to the limit of 1048576
    // bytes plus at most one buffer before it is refused.
    if (bytes.size() > static_cast<size_t>(kMaxConfigFileBytes)) {
      RunTimeError(dos_error::kReadError, step + " read");
    }
  }
}

LoadedConfig LoadConfigFile(const std::string& path, const FileCalls& calls) {
  SettingsFolder folder(path, calls);
  // A folder that did not open and a missing entry both give the defaults with exists false.
  if (!folder.opened()) return {};
  folder.CheckUsable("LoadConfig open");
  if (!folder.has_entry()) return {};
  // Opened without waiting (a FIFO would block) and without taking it as
  // the controlling terminal. A dangling link is an entry DOS found but
  // could not open: ENOENT, 2.
  OpenFile file(calls, folder.OpenEntry(O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (file.fd() < 0) folder.Fail(errno, dos_error::kFileNotFound, "LoadConfig open");
  const struct stat info = CheckedRegularFile(calls, file.fd(), "LoadConfig");
  LoadedConfig loaded;
  loaded.file = {.exists = true, .device = info.st_dev, .inode = info.st_ino,
                 .text = ReadWhole(calls, file.fd(), "LoadConfig")};
  if (file.Close() != 0) RunTimeError(dos_error::kReadError, "LoadConfig close");
  loaded.config = ParseConfig(loaded.file.text);
  return loaded;
}

std::optional<pid_t> FlockHolder(std::string_view locks, dev_t device, ino_t inode) {
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(device), minor(device),
                static_cast<unsigned long>(inode));
  while (!locks.empty()) {
    const size_t end = std::min(locks.find('\n'), locks.size());
    std::istringstream line{std::string(locks.substr(0, end))};
    locks.remove_prefix(std::min(end + 1, locks.size()));
    // "->" marks a process waiting for the lock above it, not holding it.
    std::string number, kind, mode, access, pid, file;
    line >> number >> kind;
    if (kind != "FLOCK" || !(line >> mode >> access >> pid >> file) || file != wanted) continue;
    char* rest = nullptr;
    const long holder = std::strtol(pid.c_str(), &rest, 10);
    if (*rest == '\0' && holder > 0) return static_cast<pid_t>(holder);
  }
  return std::nullopt;
}

namespace {

std::string WholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The folder the lock is on by its absolute path (the link /proc keeps for
// the open folder), or as it was given where /proc cannot tell.
std::string AbsoluteFolder(int fd, const std::string& given) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target || target[0] != '/') return given;
  return std::string(target, static_cast<size_t>(length));
}

// "process 4242 (bbs) of user bbs", the process's name and user as /proc
// has them; empty when the holder cannot be found.
std::string LockHolderShown(const FileCalls& calls, int fd) {
  struct stat folder {};
  if (calls.fstat(fd, &folder) != 0) return "";
  const std::optional<pid_t> holder = FlockHolder(WholeFile("/proc/locks"), folder.st_dev, folder.st_ino);
  if (!holder) return "";
  const std::string process = "/proc/" + std::to_string(*holder);
  struct stat info {};
  if (stat(process.c_str(), &info) != 0) return "";
  std::string name = WholeFile(process + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  // The name is the holder's own choice: its control bytes are shown
  // escaped. A user without a name is "user 1234" already.
  const std::string user = UserName(info.st_uid);
  return "process " + std::to_string(*holder) + (name.empty() ? "" : " (" + EscapedForTerminal(name) + ")") +
         " of " + (user.starts_with("user ") ? "" : "user ") + EscapedForTerminal(user);
}

}  // namespace

ConfigFileLock::ConfigFileLock(const std::string& path, const FileCalls& calls)
    : calls_(calls), folder_(FolderOf(path)) {
  fd_ = calls_.open_folder(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  for (int waited_ms = 0;; waited_ms += kLockRetry_ms) {
    if (calls_.flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) return;  // a file system without locks
    if (waited_ms >= kLockWait_ms) break;
    const struct timespec retry = {0, kLockRetry_ms * 1000000L};
    nanosleep(&retry, nullptr);
  }
  // Asked while the folder is still open: its descriptor says which it is.
  shown_folder_ = EscapedForTerminal(AbsoluteFolder(fd_, folder_));
  holder_ = LockHolderShown(calls_, fd_);
  calls_.close(fd_);
  fd_ = -1;
  timed_out_ = true;
}

void ConfigFileLock::CheckHeld(const std::string& place) const {
  if (!timed_out_) return;
  const int error = dos_error::kAccessDenied;
  throw ProgramEnd(error, RunTimeErrorReport(error, place),
                   "bbsconfig: " + shown_folder_ + ": " + (holder_.empty() ? "another program" : holder_) +
                       " has held the settings lock for " + std::to_string(kLockWait_ms / 1000) + " s\n");
}

ConfigFileLock::~ConfigFileLock() {
  if (fd_ >= 0) calls_.close(fd_);  // closing it lets the lock go
}
