// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "settings_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "config_io.h"
#include "config_paths.h"
#include "dos_errors.h"
#include "escaped_text.h"
#include "program_end.h"
#include "text_helpers.h"

namespace {

// The user's name for messages, or their number where they have none.
std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "user " + std::to_string(uid);
}

// The groups the kernel checks for uid: their own from the user database,
// or only the folder's group for a user who has no entry there.
std::vector<gid_t> GroupsOf(uid_t uid, gid_t* primary) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return {*primary};
  }
  *primary = found->pw_gid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return {*primary};
  }
  groups.resize(static_cast<size_t>(count));
  return groups;
}

}  // namespace

SettingsFolder::SettingsFolder(const std::string& path, const FileCalls& calls)
    : calls_(calls), path_(path), entry_(NameOf(path)) {
  const std::string folder = FolderOf(path);
  do {
    fd_ = calls_.open_folder(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  // A folder that may be searched but not read is still a folder: its
  // entry is then found by its exact name only.
  if (fd_ < 0 && errno == EACCES) fd_ = calls_.open_folder(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  if (calls_.fstat(fd_, &folder_info_) != 0) {
    const int error = errno;
    calls_.close(fd_);
    fd_ = -1;
    errno = error;
    return;
  }
  others_may_write_ = (folder_info_.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  ActAsOwner();
  FindEntry();
}

SettingsFolder::~SettingsFolder() {
  RestoreIdentity();
  if (fd_ >= 0) calls_.close(fd_);
}

// Only a process that may change its identity (root, as a sysop runs it)
// does; any other is checked as itself by the kernel anyway.
void SettingsFolder::ActAsOwner() {
  const uid_t owner = folder_info_.st_uid;
  if (owner == geteuid()) return;
  gid_t group = folder_info_.st_gid;
  const std::vector<gid_t> groups = GroupsOf(owner, &group);
  const int count = getgroups(0, nullptr);
  if (count < 0) return;
  previous_groups_.resize(static_cast<size_t>(count));
  if (getgroups(count, previous_groups_.data()) != count) return;
  if (setgroups(groups.size(), groups.data()) != 0) return;
  previous_fsgid_ = static_cast<gid_t>(setfsgid(group));
  previous_fsuid_ = static_cast<uid_t>(setfsuid(owner));
  acting_as_owner_ = true;
  // Each call answers with the identity before it, so asking again with
  // an invalid one tells whether the change took.
  if (static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) != group ||
      static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != owner) {
    RestoreIdentity();
  }
}

void SettingsFolder::RestoreIdentity() {
  if (!acting_as_owner_) return;
  // The user ID first: going back to root gives the capabilities back
  // that the group changes need.
  setfsuid(previous_fsuid_);
  setfsgid(previous_fsgid_);
  setgroups(previous_groups_.size(), previous_groups_.data());
  acting_as_owner_ = false;
}

void SettingsFolder::FindEntry() {
  if (calls_.fstatat(fd_, entry_.c_str(), &entry_info_, AT_SYMLINK_NOFOLLOW) == 0) {
    has_entry_ = true;
    return;
  }
  std::vector<std::string> names;
  if (calls_.list_folder(fd_, names) != 0) return;
  std::sort(names.begin(), names.end());
  const std::string wanted = UpperStr(entry_);
  for (const std::string& name : names) {
    if (UpperStr(name) == wanted && calls_.fstatat(fd_, name.c_str(), &entry_info_, AT_SYMLINK_NOFOLLOW) == 0) {
      entry_ = name;
      has_entry_ = true;
      return;
    }
  }
}

std::string SettingsFolder::EntryPath() const { return Beside(path_, entry_); }

int SettingsFolder::OpenEntry(int flags, mode_t mode) {
  refusal_.clear();
  if (others_may_write_) return OpenWhereOthersMayWrite(flags, mode);
  int fd;
  do {
    fd = calls_.open(fd_, entry_.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The entry is looked at through a descriptor of its own, so that what is
// checked is what is opened: a name swapped in between is never followed.
int SettingsFolder::OpenWhereOthersMayWrite(int flags, mode_t mode) {
  const int held = calls_.open(fd_, entry_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (held < 0) {
    if (errno != ENOENT || (flags & O_CREAT) == 0) return -1;
    return calls_.open(fd_, entry_.c_str(), flags | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  }
  OpenFile entry(calls_, held);
  struct stat held_info {};
  if (calls_.fstat(held, &held_info) != 0) return -1;
  int fd = -1;
  if (S_ISLNK(held_info.st_mode)) {
    if (held_info.st_uid != geteuid() && held_info.st_uid != folder_info_.st_uid) {
      refusal_ = "the link belongs to " + UserName(held_info.st_uid) + ", and others may write the folder";
      return errno = EACCES, -1;
    }
    char target[PATH_MAX];
    const ssize_t length = calls_.readlinkat(held, "", target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return errno = ENAMETOOLONG, -1;
    const std::string to(target, static_cast<size_t>(length));
    do {
      fd = calls_.open_without_links(fd_, to.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ELOOP) {
      refusal_ = "the link leads through another link, and others may write the folder";
      errno = EACCES;
    }
    if (fd < 0) return -1;
  } else {
    do {
      fd = calls_.open(fd_, entry_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ELOOP) {
      refusal_ = "it became a link while it was opened, and others may write the folder";
      errno = EACCES;
    }
    if (fd < 0) return -1;
  }
  OpenFile opened(calls_, fd);
  struct stat file {};
  if (calls_.fstat(fd, &file) != 0) return -1;
  if (!S_ISLNK(held_info.st_mode) && (file.st_dev != held_info.st_dev || file.st_ino != held_info.st_ino)) {
    refusal_ = "it was replaced while it was opened, and others may write the folder";
    return errno = EACCES, -1;
  }
  if (S_ISREG(file.st_mode) && file.st_nlink > 1 && !HardLinkAllowed(file)) return errno = EACCES, -1;
  return opened.Release();
}

// Another name of the file may have been made by anyone who may write the
// folder. The kernel's fs.protected_hardlinks lets users link only files
// they may write; without it, a link to any file is possible.
bool SettingsFolder::HardLinkAllowed(const struct stat& file) {
  const bool owner_trusted = file.st_uid == geteuid() || file.st_uid == folder_info_.st_uid;
  if (owner_trusted && calls_.hard_links_protected()) return true;
  refusal_ = owner_trusted
                 ? "the file has another name, others may write the folder, and fs.protected_hardlinks is off"
                 : "the file has another name, belongs to " + UserName(file.st_uid) +
                       ", and others may write the folder";
  return false;
}

std::string SettingsFolder::OwnerName() const { return UserName(folder_info_.st_uid); }

std::string SettingsFolder::Shown() const {
  std::string shown = EscapedForTerminal(EntryPath());
  if (!entry_is_link()) return shown;
  char target[PATH_MAX];
  const ssize_t length = calls_.readlinkat(fd_, entry_.c_str(), target, sizeof target);
  if (length > 0 && static_cast<size_t>(length) < sizeof target) {
    shown += " -> " + EscapedForTerminal(std::string_view(target, static_cast<size_t>(length)));
  }
  return shown;
}

void SettingsFolder::Fail(int errno_value, int fallback, const std::string& place) const {
  std::string why = refusal_;
  if (why.empty() && acting_as_owner_ && (errno_value == EACCES || errno_value == EPERM)) {
    const bool loading = place.starts_with("LoadConfig");
    why = "the folder belongs to " + OwnerName() + ", who may not " + (loading ? "read " : "write ") +
          (entry_is_link() ? "the link's target" : "it");
  }
  const int error = DosErrorFor(errno_value, fallback);
  ProgramEnd end{error, RunTimeErrorReport(error, place)};
  if (!why.empty()) end.explanation = "bbsconfig: " + Shown() + ": refused: " + why + "\n";
  throw end;
}
