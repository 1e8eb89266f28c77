// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// SaveConfig: the new file replaces the old one by a rename where that
// keeps everything the old one had, and is written in place where not.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "abnormal_end.h"
#include "config_file.h"
#include "config_format.h"
#include "config_io.h"
#include "config_paths.h"
#include "dos_errors.h"
#include "program_end.h"

namespace {

// A symbolic link stays a link: the file it leads to is the one saved.
std::string FollowLinks(std::string path, const FileCalls& calls) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (calls.lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t length = calls.readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) {
      RunTimeError(DosErrorFor(errno, dos_error::kPathNotFound), "SaveConfig create");
    }
    std::string next(target, static_cast<size_t>(length));
    path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
  }
  RunTimeError(dos_error::kPathNotFound, "SaveConfig create");
}

// Holds back the signals that end the program while the file is being
// replaced, so that an end can only come before or after, never between.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigfillset(&held);
    // These come from a fault of the program itself and cannot wait.
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
      sigdelset(&held, signal_number);
    }
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

[[noreturn]] void SaveFailed(int errno_value, int fallback, const char* step) {
  RunTimeError(DosErrorFor(errno_value, fallback), std::string("SaveConfig ") + step);
}

// False with errno set when a write fails or writes nothing.
bool WriteAll(const FileCalls& calls, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = calls.write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool WriteAllAt(const FileCalls& calls, int fd, std::string_view bytes) {
  off_t offset = 0;
  while (!bytes.empty()) {
    const ssize_t written = calls.pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
    offset += written;
  }
  return true;
}

// Only an error the folder or file itself gives calls for writing in
// place; a full disk is a failure either way. A read-only folder counts:
// the file passed the write check, so it lies on another, writable file
// system mounted there (a container's read-only root with the file bound
// in from the host).
bool RefusedByFolder(int errno_value) {
  return errno_value == EACCES || errno_value == EPERM || errno_value == EROFS;
}
bool RefusedByMount(int errno_value) { return errno_value == EBUSY || errno_value == EXDEV; }

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The new file beside the old one; removed unless it was put in place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const FileCalls& calls) : calls_(calls) {}
  ~TemporaryFile() {
    RemoveOnAbnormalEnd(nullptr);
    if (fd >= 0) calls_.close(fd);
    if (!name.empty() && !committed) calls_.unlink(name.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  std::string name;
  int fd = -1;
  bool committed = false;

 private:
  const FileCalls& calls_;
};

enum class Replaced { kDone, kWriteInPlace };

// Writes the new file beside the target and renames it over the target.
// old_file is the target's state when it exists.
Replaced ReplaceByRename(const FileCalls& calls, const std::string& text, const std::string& target,
                         const struct stat* old_file) {
  TemporaryFile temporary(calls);
  const std::string stem = FolderOf(target) + "/." + NameOf(target) + ".new";
  // A file of the chosen name may be left from a crash, or be someone
  // else's: it is never touched, the next name is tried instead. Only
  // this process's user may read it while it is written.
  for (int attempt = 0; temporary.fd < 0; ++attempt) {
    const std::string name = attempt == 0 ? stem : stem + std::to_string(attempt);
    temporary.fd = calls.open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (temporary.fd >= 0) {
      temporary.name = name;
      RemoveOnAbnormalEnd(name.c_str());  // by an abort or an uncaught exception
    } else if (old_file != nullptr && RefusedByFolder(errno)) {
      return Replaced::kWriteInPlace;
    } else if (errno != EEXIST || attempt >= 100) {
      SaveFailed(errno, dos_error::kAccessDenied, "create");
    }
  }

  if (!WriteAll(calls, temporary.fd, text)) {
    // Every failed write is a write error to DOS, whatever the cause.
    RunTimeError(dos_error::kWriteError, "SaveConfig write");
  }
  if (calls.fsync(temporary.fd) != 0) SaveFailed(errno, dos_error::kWriteError, "flush");
  if (old_file != nullptr) {
    struct stat made {};
    if (calls.fstat(temporary.fd, &made) != 0) SaveFailed(errno, dos_error::kAccessDenied, "owner");
    if ((made.st_uid != old_file->st_uid || made.st_gid != old_file->st_gid) &&
        calls.fchown(temporary.fd, old_file->st_uid, old_file->st_gid) != 0) {
      return Replaced::kWriteInPlace;  // an owner this process may not give
    }
  }
  // The set-user-ID, set-group-ID and sticky bits are never carried over:
  // a settings file is no program.
  const mode_t mode = old_file != nullptr ? (old_file->st_mode & 0777) : NewFileMode();
  if (calls.fchmod(temporary.fd, mode) != 0) SaveFailed(errno, dos_error::kAccessDenied, "mode");
  const int fd = temporary.fd;
  temporary.fd = -1;
  if (calls.close(fd) != 0) SaveFailed(errno, dos_error::kWriteError, "close");
  if (calls.rename(temporary.name.c_str(), target.c_str()) != 0) {
    if (old_file != nullptr && RefusedByMount(errno)) return Replaced::kWriteInPlace;
    SaveFailed(errno, dos_error::kAccessDenied, "rename");
  }
  temporary.committed = true;

  // The rename reaches the disk only with its folder. That is worth
  // trying but no reason to report a failure: the file is saved, and a
  // folder that may not be opened for reading cannot be synced at all.
  const int folder = calls.open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder >= 0) {
    calls.fsync(folder);
    calls.close(folder);
  }
  return Replaced::kDone;
}

// Rewrites the target itself, so that its owner, mode, links, ACLs and
// extended attributes stay. On a failure the old contents are written
// back before the program ends, so the file stays whole wherever the
// system lets it.
void WriteInPlace(const FileCalls& calls, const std::string& text, const std::string& target) {
  OpenFile file(calls, OpenWithoutBlocking(calls, target, O_RDWR));
  if (file.fd() < 0) SaveFailed(errno, dos_error::kAccessDenied, "open");
  CheckedRegularFile(calls, file.fd(), "SaveConfig");
  const std::string old_text = ReadWhole(calls, file.fd(), "SaveConfig");
  auto fail = [&](const char* step) {
    WriteAllAt(calls, file.fd(), old_text);
    calls.ftruncate(file.fd(), static_cast<off_t>(old_text.size()));
    calls.fsync(file.fd());
    RunTimeError(dos_error::kWriteError, std::string("SaveConfig ") + step);
  };
  if (!WriteAllAt(calls, file.fd(), text)) fail("write");
  if (calls.ftruncate(file.fd(), static_cast<off_t>(text.size())) != 0) fail("truncate");
  if (calls.fsync(file.fd()) != 0) fail("flush");
  // Once fsync has succeeded the new contents are on the disk; a close
  // that reports an error then could not be answered by writing the old
  // contents back, and the file is saved.
  file.Close();
}

}  // namespace

void SaveConfig(const BbsConfig& config, const std::string& path, const FileCalls& calls) {
  const std::string target = FollowLinks(FindConfigEntry(path, calls).value_or(path), calls);
  const std::string text = FormatConfig(config);

  struct stat old_file {};
  const bool replacing = calls.stat(target.c_str(), &old_file) == 0;
  if (replacing) {
    // Only a regular file is ever replaced or written: a link to a device
    // must not turn the device into a file. A file without any write bit
    // is read-only, as the DOS attribute was, even for root, whom the
    // permission bits would not stop.
    if (!S_ISREG(old_file.st_mode) || (old_file.st_mode & 0222) == 0) {
      SaveFailed(EACCES, dos_error::kAccessDenied, "create");
    }
    // A user who may not write the file may not replace it either, even
    // where the folder would let them.
    if (calls.access(target.c_str(), W_OK) != 0) SaveFailed(errno, dos_error::kAccessDenied, "create");
  } else if (errno != ENOENT) {
    SaveFailed(errno, dos_error::kPathNotFound, "create");
  }

  EndingSignalsHeld held;
  // A rename would leave the file's other names with the old contents.
  if (replacing && old_file.st_nlink > 1) return WriteInPlace(calls, text, target);
  if (ReplaceByRename(calls, text, target, replacing ? &old_file : nullptr) == Replaced::kWriteInPlace) {
    WriteInPlace(calls, text, target);
  }
}
