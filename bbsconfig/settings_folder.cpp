// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "settings_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "config_paths.h"
#include "dos_errors.h"
#include "escaped_text.h"
#include "program_end.h"
#include "text_helpers.h"

namespace {

// The user and group that own nothing, as the kernel names unmapped IDs.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

const passwd* UserEntry(uid_t uid, passwd& entry, std::vector<char>& buffer) {
  passwd* found = nullptr;
  buffer.resize(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0) return nullptr;
  return found;
}

// The user's name for messages, or their number where they have none.
std::string UserName(uid_t uid) {
  passwd entry {};
  std::vector<char> buffer;
  const passwd* found = UserEntry(uid, entry, buffer);
  return found != nullptr ? found->pw_name : "user " + std::to_string(uid);
}

// The groups of a user from the user database. A user it does not know
// gets none: the folder's own group may be anyone's (it stays root's when
// only the owner was changed), so it says nothing of theirs.
std::vector<gid_t> GroupsOf(uid_t uid, gid_t* primary) {
  passwd entry {};
  std::vector<char> buffer;
  const passwd* found = UserEntry(uid, entry, buffer);
  *primary = kNoGroup;
  if (found == nullptr) return {};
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

// Whether the kernel lets this process past file permissions, as it does
// root: such a process may not carry on as itself where it was to take on
// another user's rights.
bool MayOverridePermissions() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
  const uint32_t overriding = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
  return (data[0].effective & overriding) != 0;
}

}  // namespace

bool FileAccessIdentity::TakeOn(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  GiveBack();
  const int count = getgroups(0, nullptr);
  if (count < 0) return false;
  std::vector<gid_t> previous(static_cast<size_t>(count));
  if (getgroups(count, previous.data()) != count) return false;
  if (setgroups(groups.size(), groups.data()) != 0) return false;
  previous_groups_ = std::move(previous);
  previous_gid_ = static_cast<gid_t>(setfsgid(gid));
  previous_uid_ = static_cast<uid_t>(setfsuid(uid));
  taken_ = true;
  // Each call answers with the identity before it, so asking again with
  // an invalid one tells whether the change took.
  if (static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) != gid ||
      static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != uid) {
    GiveBack();
    return false;
  }
  return true;
}

void FileAccessIdentity::GiveBack() {
  if (!taken_) return;
  // The user ID first: going back to root gives back the capabilities
  // that the group changes need.
  setfsuid(previous_uid_);
  setfsgid(previous_gid_);
  setgroups(previous_groups_.size(), previous_groups_.data());
  taken_ = false;
}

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
  owner_.GiveBack();
  if (fd_ >= 0) calls_.close(fd_);
}

void SettingsFolder::ActAsOwner() {
  const uid_t owner = folder_info_.st_uid;
  if (owner == geteuid()) return;
  gid_t group = kNoGroup;
  const std::vector<gid_t> groups = GroupsOf(owner, &group);
  if (owner_.TakeOn(owner, group, groups)) return;
  // A process without the right to override permissions is checked by the
  // kernel as itself, which is all the rule asks.
  if (MayOverridePermissions()) {
    unusable_ = "the folder belongs to " + UserName(owner) + ", and bbsconfig may not act as that user";
  }
}

void SettingsFolder::CheckUsable(const std::string& place) const {
  if (unusable_.empty()) return;
  const int error = dos_error::kAccessDenied;
  throw ProgramEnd(error, RunTimeErrorReport(error, place),
                   "bbsconfig: " + EscapedForTerminal(EntryPath()) + ": refused: " + unusable_ + "\n");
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
  if (!unusable_.empty()) {
    refusal_ = unusable_;
    return errno = EACCES, -1;
  }
  if (others_may_write_ && !owner_.taken()) return OpenAsOthers(flags, mode);
  int fd;
  do {
    fd = calls_.open(fd_, entry_.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Root's own folder that others may write: whatever they put under the
// name, the kernel lets it lead only to a file they could reach.
int SettingsFolder::OpenAsOthers(int flags, mode_t mode) {
  const uid_t effective = geteuid();
  const uid_t owner = folder_info_.st_uid;
  struct stat entry {};
  if (calls_.fstatat(fd_, entry_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode) &&
      entry.st_uid != effective && entry.st_uid != owner) {
    refusal_ = "the link belongs to " + UserName(entry.st_uid) + ", and others may write the folder";
    return errno = EACCES, -1;
  }
  // With an ACL on the folder, its group bits are the ACL's mask and say
  // nothing of who may write: then no group's rights are lent at all.
  const bool group_only = (folder_info_.st_mode & S_IWOTH) == 0 &&
                          calls_.fgetxattr(fd_, "system.posix_acl_access", nullptr, 0) < 0 &&
                          (errno == ENODATA || errno == ENOTSUP);
  const gid_t group = group_only ? folder_info_.st_gid : kNoGroup;
  FileAccessIdentity others;
  if (!others.TakeOn(kNobody, group, group_only ? std::vector<gid_t>{group} : std::vector<gid_t>{}) &&
      MayOverridePermissions()) {
    refusal_ = "others may write the folder, and bbsconfig may not take on their rights";
    return errno = EACCES, -1;
  }
  int fd;
  do {
    fd = calls_.open(fd_, entry_.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  const int error = errno;
  const bool checked_as_others = others.taken();
  others.GiveBack();
  if (fd < 0) {
    if (checked_as_others && (error == EACCES || error == EPERM)) {
      refusal_ = std::string("others may write the folder, and they may not ") +
                 ((flags & O_ACCMODE) == O_RDONLY ? "read " : "write ") +
                 (entry_is_link() ? "the link's target" : "it");
    }
    return errno = error, -1;
  }
  struct stat file {};
  if (calls_.fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_nlink > 1 && file.st_uid != effective &&
      file.st_uid != owner) {
    calls_.close(fd);
    refusal_ = "the file has another name, belongs to " + UserName(file.st_uid) + ", and others may write the folder";
    return errno = EACCES, -1;
  }
  return fd;
}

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
  if (why.empty() && owner_.taken() && (errno_value == EACCES || errno_value == EPERM)) {
    const bool loading = place.starts_with("LoadConfig");
    why = "the folder belongs to " + UserName(folder_info_.st_uid) + ", who may not " +
          (loading ? "read " : "write ") + (entry_is_link() ? "the link's target" : "it");
  }
  const int error = DosErrorFor(errno_value, fallback);
  throw ProgramEnd(error, RunTimeErrorReport(error, place),
                   why.empty() ? "" : "bbsconfig: " + Shown() + ": refused: " + why + "\n");
}
