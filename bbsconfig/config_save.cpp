// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// SaveConfig: the new file replaces the old one by a rename where that
// keeps everything the old one had, and is written in place where not.
// Every name is used relative to the folder's descriptor, under the rules
// of settings_folder.h.
#include <fcntl.h>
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
#include "settings_folder.h"

namespace {

// Holds back the signals that end the program while the file is being
// replaced, so that an end can only come before or after, never between.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigfillset(&held);
    // These come from a fault of the program itself and cannot wait. So
    // does SIGABRT, from abort(): the C library need not unblock it to run
    // the handler that takes the temporary file away (glibc 2.41 does not:
    // a held SIGABRT ends the program by its default action).
    sigset_t faults;
    sigemptyset(&faults);
    AddFaultSignals(&faults);
    sigaddset(&faults, SIGABRT);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (sigismember(&faults, signal_number) == 1) sigdelset(&held, signal_number);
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
  TemporaryFile(const FileCalls& calls, int folder) : calls_(calls), folder_(folder) {}
  ~TemporaryFile() {
    RemoveOnAbnormalEnd(nullptr);
    if (fd >= 0) calls_.close(fd);
    if (!name.empty() && !committed) calls_.unlink(folder_, name.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  std::string name;
  int fd = -1;
  bool committed = false;

 private:
  const FileCalls& calls_;
  int folder_;
};

// Takes away the access ACL a new file got from its folder's default ACL.
// False when it cannot be.
bool DropInheritedAcl(const FileCalls& calls, int fd) {
  return calls.fremovexattr(fd, "system.posix_acl_access") == 0 || errno == ENODATA || errno == ENOTSUP;
}

// The old file's extended attributes (POSIX ACLs among them) on the new
// one, and an access ACL the new one took from the folder's default ACL
// but the old one did not have taken away again, so that nobody gains or
// loses access by the save. False when any of it cannot be done.
bool CopyAttributes(const FileCalls& calls, int from, int to) {
  const ssize_t size = calls.flistxattr(from, nullptr, 0);
  if (size < 0) return errno == ENOTSUP && DropInheritedAcl(calls, to);  // none to lose
  std::string names(static_cast<size_t>(size), '\0');
  const ssize_t listed = calls.flistxattr(from, names.data(), names.size());
  if (listed < 0) return false;
  names.resize(static_cast<size_t>(listed));
  bool had_access_acl = false;
  for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* name = names.c_str() + at;
    if (*name == '\0') break;
    had_access_acl |= std::string_view(name) == "system.posix_acl_access";
    const ssize_t length = calls.fgetxattr(from, name, nullptr, 0);
    if (length < 0) return false;
    std::string value(static_cast<size_t>(length), '\0');
    const ssize_t got = calls.fgetxattr(from, name, value.data(), value.size());
    if (got < 0 || calls.fsetxattr(to, name, value.data(), static_cast<size_t>(got)) != 0) return false;
  }
  return had_access_acl || DropInheritedAcl(calls, to);
}

enum class Replaced { kDone, kWriteInPlace };

// Writes the new file beside the entry and renames it over the entry.
// old_file is the entry's state and old_fd a descriptor of it when it
// exists.
Replaced ReplaceByRename(const FileCalls& calls, const std::string& text, const SettingsFolder& folder,
                         const struct stat* old_file, int old_fd) {
  TemporaryFile temporary(calls, folder.fd());
  const std::string stem = "." + folder.entry() + ".new";
  // A file of the chosen name may be left from a crash, or be someone
  // else's: it is never touched, the next name is tried instead. Only
  // this process's user may read it while it is written.
  for (int attempt = 0; temporary.fd < 0; ++attempt) {
    const std::string name = attempt == 0 ? stem : stem + std::to_string(attempt);
    temporary.fd = calls.open(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (temporary.fd >= 0) {
      temporary.name = name;
      RemoveOnAbnormalEnd(Beside(folder.EntryPath(), name).c_str());  // by an abort or an uncaught exception
    } else if (old_file != nullptr && RefusedByFolder(errno)) {
      return Replaced::kWriteInPlace;
    } else if (errno != EEXIST || attempt >= 100) {
      folder.Fail(errno, dos_error::kAccessDenied, "SaveConfig create");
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
  // The attributes go on while the file is still its owner's alone, and
  // the mode last: an ACL grants what the old file's did from the moment
  // it is set, and the mode then only repeats its mask. The other way
  // round, the group would hold the mask's rights for a moment, and a
  // descriptor opened then outlives the rename. The set-user-ID,
  // set-group-ID and sticky bits are never carried over: a settings file
  // is no program.
  if (old_file != nullptr && !CopyAttributes(calls, old_fd, temporary.fd)) return Replaced::kWriteInPlace;
  const mode_t mode = old_file != nullptr ? (old_file->st_mode & 0777) : NewFileMode();
  if (calls.fchmod(temporary.fd, mode) != 0) SaveFailed(errno, dos_error::kAccessDenied, "mode");
  const int fd = temporary.fd;
  temporary.fd = -1;
  if (calls.close(fd) != 0) SaveFailed(errno, dos_error::kWriteError, "close");
  // A rename never follows a link: whatever the entry is by now, only the
  // name is replaced.
  if (calls.rename(folder.fd(), temporary.name.c_str(), folder.entry().c_str()) != 0) {
    if (old_file != nullptr && RefusedByMount(errno)) return Replaced::kWriteInPlace;
    folder.Fail(errno, dos_error::kAccessDenied, "SaveConfig rename");
  }
  temporary.committed = true;

  // The rename reaches the disk only with its folder. That is worth
  // trying but no reason to report a failure: the file is saved, and a
  // folder that may not be opened for reading cannot be synced at all.
  calls.fsync(folder.fd());
  return Replaced::kDone;
}

// Rewrites the entry itself, so that its owner, mode, links, ACLs and
// extended attributes stay; a dangling link gets the file it names. On a
// failure the old contents are written back before the program ends, so
// the file stays whole wherever the system lets it. old_file, when given,
// is the file that must be the one opened.
void WriteInPlace(const FileCalls& calls, const std::string& text, SettingsFolder& folder,
                  const struct stat* old_file) {
  const int flags = O_RDWR | O_NONBLOCK | O_NOCTTY | (old_file == nullptr ? O_CREAT : 0);
  OpenFile file(calls, folder.OpenEntry(flags, NewFileMode()));
  if (file.fd() < 0) folder.Fail(errno, dos_error::kAccessDenied, "SaveConfig open");
  const struct stat opened = CheckedRegularFile(calls, file.fd(), "SaveConfig");
  if (old_file != nullptr && (opened.st_dev != old_file->st_dev || opened.st_ino != old_file->st_ino)) {
    RunTimeError(dos_error::kAccessDenied, "SaveConfig open");  // swapped since it was checked
  }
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

SaveOutcome SaveConfig(const BbsConfig& config, const std::string& path, const FileCalls& calls,
                       const LoadedFile* loaded) {
  SettingsFolder folder(path, calls);
  if (!folder.opened()) SaveFailed(errno, dos_error::kPathNotFound, "create");
  folder.CheckUsable("SaveConfig create");
  const std::string text = FormatConfig(config);

  // The file there now, opened as the rules allow; none when there is no
  // entry or the entry is a link to nothing.
  int old_fd = -1;
  if (folder.has_entry()) {
    old_fd = folder.OpenEntry(O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (old_fd < 0 && !(errno == ENOENT && folder.entry_is_link())) {
      folder.Fail(errno, dos_error::kPathNotFound, "SaveConfig create");
    }
  }
  OpenFile old(calls, old_fd);
  struct stat old_file {};
  const bool replacing = old.fd() >= 0;
  if (replacing) {
    // Only a regular file is ever replaced or written: a link to a device
    // must not turn the device into a file. A file without any write bit
    // is read-only, as the DOS attribute was, even for root, whom the
    // permission bits would not stop.
    if (calls.fstat(old.fd(), &old_file) != 0 || !S_ISREG(old_file.st_mode) || (old_file.st_mode & 0222) == 0) {
      SaveFailed(EACCES, dos_error::kAccessDenied, "create");
    }
    // A user who may not write the file may not replace it either, even
    // where the folder would let them.
    if (!folder.MayWriteEntry()) {
      folder.Fail(errno, dos_error::kAccessDenied, "SaveConfig create");
    }
  }
  if (loaded != nullptr) {
    const bool same = replacing ? loaded->exists && loaded->device == old_file.st_dev &&
                                      loaded->inode == old_file.st_ino &&
                                      ReadWhole(calls, old.fd(), "SaveConfig") == loaded->text
                                : !loaded->exists && !folder.has_entry();
    if (!same) return SaveOutcome::kChangedOnDisk;
  }

  EndingSignalsHeld held;
  // A rename would leave a link's file, or the file's other names, with
  // the old contents.
  if (folder.opened_through_link() || (!replacing && folder.entry_is_link()) ||
      (replacing && old_file.st_nlink > 1)) {
    WriteInPlace(calls, text, folder, replacing ? &old_file : nullptr);
  } else if (ReplaceByRename(calls, text, folder, replacing ? &old_file : nullptr, old.fd()) ==
             Replaced::kWriteInPlace) {
    WriteInPlace(calls, text, folder, &old_file);
  }
  return SaveOutcome::kSaved;
}
