#include "config_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config_format.h"
#include "dos_errors.h"
#include "program_end.h"
#include "text_helpers.h"

namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link stays a link: the file it leads to is the one replaced.
std::string FollowLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length < 0 || static_cast<size_t>(length) >= sizeof target) {
      RunTimeError(DosErrorFor(errno, dos_error::kPathNotFound), "SaveConfig create");
    }
    std::string next(target, static_cast<size_t>(length));
    path = next.front() == '/' ? next : DirectoryOf(path) + "/" + next;
  }
  RunTimeError(dos_error::kPathNotFound, "SaveConfig create");
}

// Holds back the signals that end the program while the file is being
// replaced, so that an end can only come before or after, never between.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
      sigaddset(&held, signal_number);
    }
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

// Removes the new file unless it was put in place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const FileCalls& calls) : calls_(calls) {}
  ~TemporaryFile() {
    if (fd >= 0) calls_.close(fd);
    if (!name.empty() && !committed) unlink(name.c_str());
  }
  std::string name;
  int fd = -1;
  bool committed = false;

 private:
  const FileCalls& calls_;
};

[[noreturn]] void SaveFailed(int errno_value, int fallback, const char* step) {
  RunTimeError(DosErrorFor(errno_value, fallback), std::string("SaveConfig ") + step);
}

void WriteAll(const FileCalls& calls, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = calls.write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // Every failed write is a write error to DOS, whatever the cause.
      RunTimeError(dos_error::kWriteError, "SaveConfig write");
    }
    if (written == 0) RunTimeError(dos_error::kWriteError, "SaveConfig write");
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

const FileCalls& RealFileCalls() {
  static const FileCalls calls = {
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      ::read, ::write, ::fchmod, ::fsync, ::close, ::rename,
  };
  return calls;
}

BbsConfig LoadConfig(const std::string& path, const FileCalls& calls) {
  BbsConfig config = DefaultConfig();
  if (!FileExists(path)) return config;
  const int fd = calls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) RunTimeError(DosErrorFor(errno, dos_error::kFileNotFound), "LoadConfig open");
  ConfigReader reader(config);
  char buffer[65536];
  while (!reader.Done()) {
    const ssize_t count = calls.read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      calls.close(fd);
      RunTimeError(DosErrorFor(error, dos_error::kReadError), "LoadConfig read");
    }
    if (count == 0) break;
    reader.Feed(std::string_view(buffer, static_cast<size_t>(count)));
  }
  reader.Finish();
  if (calls.close(fd) != 0) RunTimeError(DosErrorFor(errno, dos_error::kReadError), "LoadConfig close");
  return config;
}

void SaveConfig(const BbsConfig& config, const std::string& path, const FileCalls& calls) {
  const std::string target = FollowLinks(path);

  struct stat old_file {};
  const bool replacing = stat(target.c_str(), &old_file) == 0;
  if (replacing) {
    // A file without any write bit is read-only, as the DOS attribute
    // was, even for root, whom the permission bits would not stop.
    if (S_ISDIR(old_file.st_mode) || (old_file.st_mode & 0222) == 0) {
      SaveFailed(EACCES, dos_error::kAccessDenied, "create");
    }
  } else if (errno != ENOENT) {
    SaveFailed(errno, dos_error::kPathNotFound, "create");
  }

  EndingSignalsHeld held;
  TemporaryFile temporary(calls);
  const std::string directory = DirectoryOf(target);
  const std::string stem = directory + "/." + BaseNameOf(target) + ".new";
  // A file of the chosen name may be left from a crash, or be someone
  // else's: it is never touched, the next name is tried instead.
  for (int attempt = 0; temporary.fd < 0; ++attempt) {
    const std::string name = attempt == 0 ? stem : stem + std::to_string(attempt);
    temporary.fd = calls.open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temporary.fd >= 0) {
      temporary.name = name;
    } else if (errno != EEXIST || attempt >= 100) {
      SaveFailed(errno, dos_error::kAccessDenied, "create");
    }
  }

  WriteAll(calls, temporary.fd, FormatConfig(config));
  if (replacing && calls.fchmod(temporary.fd, old_file.st_mode & 07777) != 0) {
    SaveFailed(errno, dos_error::kAccessDenied, "mode");
  }
  if (calls.fsync(temporary.fd) != 0) SaveFailed(errno, dos_error::kWriteError, "flush");
  const int fd = temporary.fd;
  temporary.fd = -1;
  if (calls.close(fd) != 0) SaveFailed(errno, dos_error::kWriteError, "close");
  if (calls.rename(temporary.name.c_str(), target.c_str()) != 0) {
    SaveFailed(errno, dos_error::kAccessDenied, "rename");
  }
  temporary.committed = true;

  // The rename itself reaches the disk only with its folder.
  const int folder = calls.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder < 0) SaveFailed(errno, dos_error::kWriteError, "folder sync");
  const bool synced = calls.fsync(folder) == 0;
  const int sync_error = errno;
  calls.close(folder);
  if (!synced) SaveFailed(sync_error, dos_error::kWriteError, "folder sync");
}
