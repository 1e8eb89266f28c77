// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "settings_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <pwd.h>
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "config_io.h"
#include "config_paths.h"
#include "dos_errors.h"
#include "escaped_text.h"
#include "program_end.h"
#include "text_helpers.h"

namespace {

// IDs that own nothing on a real system: nobody's 65534 does own files at
// times, and -1 means "unchanged" to the calls that set them.
constexpr uid_t kNoOne = static_cast<uid_t>(-2);
constexpr gid_t kNoGroup = static_cast<gid_t>(-2);

const passwd* UserEntry(uid_t uid, passwd& entry, std::vector<char>& buffer) {
  passwd* found = nullptr;
  buffer.resize(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0) return nullptr;
  return found;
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

// A user's own rights: their user ID with their groups.
FolderRights RightsOfUser(uid_t uid) {
  FolderRights rights{FolderRights::Kind::kOwner, uid, kNoGroup, {}, ""};
  rights.groups = GroupsOf(uid, &rights.gid);
  rights.who = "the folder belongs to " + UserName(uid) + ", who";
  return rights;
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

// Who besides the owner a folder's or a file's rights let write, in one
// place, since every name opened is weighed by them:
// - A group the owner's own private group (named as the owner, their
//   primary group, no other member listed) lets no one else write.
//   Asked of that one group by name, never by listing every user, which a
//   directory service need not allow.
// - A folder with an extended access ACL has its group bits as the ACL's
//   mask: they say nothing of who may write, and anyone may.
// - A file whose ACL names a user may give that user less than its group,
//   so the group's rights cannot stand in for theirs.
// A file system without ACLs has none of these.

bool GroupIsOwnersPrivate(gid_t gid, uid_t owner) {
  passwd entry {};
  std::vector<char> buffer;
  const passwd* user = UserEntry(owner, entry, buffer);
  if (user == nullptr || user->pw_gid != gid) return false;
  group found_group {};
  group* found = nullptr;
  std::vector<char> group_buffer(16384);
  if (getgrnam_r(user->pw_name, &found_group, group_buffer.data(), group_buffer.size(), &found) != 0 ||
      found == nullptr || found->gr_gid != gid) {
    return false;
  }
  for (char** member = found->gr_mem; *member != nullptr; ++member) {
    if (std::string_view(*member) != user->pw_name) return false;
  }
  return true;
}

// The access ACL of an open file; kNoAcls where its file system keeps
// none, kUnread where it could not be read.
enum class AclRead { kRead, kNoAcls, kUnread };
struct FileAcl {
  AclRead read = AclRead::kUnread;
  acl_t acl = nullptr;
  ~FileAcl() {
    if (acl != nullptr) acl_free(acl);
  }
};

void ReadAcl(int fd, FileAcl& out) {
  out.acl = acl_get_fd(fd);
  if (out.acl != nullptr) {
    out.read = AclRead::kRead;
  } else {
    out.read = errno == ENOTSUP ? AclRead::kNoAcls : AclRead::kUnread;
  }
}

// Whether the folder open as fd has more than its mode in its ACL (an
// unreadable one counts as more).
bool HasExtendedAcl(int fd) {
  FileAcl file;
  ReadAcl(fd, file);
  if (file.read == AclRead::kNoAcls) return false;
  return file.read == AclRead::kUnread || acl_equiv_mode(file.acl, nullptr) != 0;
}

// Whether the file open as fd has an ACL that names a user (an unreadable
// one counts as naming one).
bool AclNamesAUser(int fd) {
  FileAcl file;
  ReadAcl(fd, file);
  if (file.read == AclRead::kNoAcls) return false;
  if (file.read == AclRead::kUnread) return true;
  acl_entry_t entry;
  for (int got = acl_get_entry(file.acl, ACL_FIRST_ENTRY, &entry); got == 1;
       got = acl_get_entry(file.acl, ACL_NEXT_ENTRY, &entry)) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_USER) return true;
  }
  return false;
}

}  // namespace

std::string UserName(uid_t uid) {
  passwd entry {};
  std::vector<char> buffer;
  const passwd* found = UserEntry(uid, entry, buffer);
  return found != nullptr ? found->pw_name : "user " + std::to_string(uid);
}

namespace {

// The effective capabilities, to be narrowed while another identity is
// taken on: setfsuid drops only those that override file permissions, and
// others (reading any process's /proc files, say) would still let the
// kernel's checks pass for root.
bool EffectiveCapabilities(__user_cap_data_struct* data) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}

void SetEffectiveCapabilities(const __user_cap_data_struct* data) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  syscall(SYS_capset, &header, data);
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
  capabilities_kept_ = EffectiveCapabilities(previous_capabilities_);
  previous_gid_ = static_cast<gid_t>(setfsgid(gid));
  previous_uid_ = static_cast<uid_t>(setfsuid(uid));
  taken_ = true;
  if (capabilities_kept_) {
    // Only what giving the identity back needs stays in effect.
    __user_cap_data_struct narrowed[_LINUX_CAPABILITY_U32S_3] = {};
    for (size_t i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) narrowed[i] = previous_capabilities_[i];
    narrowed[0].effective &= (1u << CAP_SETUID) | (1u << CAP_SETGID);
    narrowed[1].effective = 0;
    SetEffectiveCapabilities(narrowed);
  }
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
  // The capabilities and the user ID first: going back to root's gives
  // back what the group changes need.
  if (capabilities_kept_) SetEffectiveCapabilities(previous_capabilities_);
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
  if (folder_info_.st_uid != geteuid()) {
    owner_rights_ = RightsOfUser(folder_info_.st_uid);
    // A process without the right to override permissions is checked by
    // the kernel as itself, which is all the rule asks.
    if (!owner_.TakeOn(owner_rights_.uid, owner_rights_.gid, owner_rights_.groups) && MayOverridePermissions()) {
      unusable_ = "the folder belongs to " + UserName(folder_info_.st_uid) + ", and bbsconfig may not act as that user";
    }
  }
  FindEntry();
}

SettingsFolder::~SettingsFolder() {
  owner_.GiveBack();
  if (fd_ >= 0) calls_.close(fd_);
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

FolderRights SettingsFolder::RightsIn(int folder, const struct stat& info) const {
  const bool by_group = (info.st_mode & S_IWGRP) != 0;
  const bool by_all = (info.st_mode & S_IWOTH) != 0;
  // The folder may be held only as a path, which no ACL is read through;
  // one that cannot be opened to read it counts as having one.
  bool acl = false;
  if (by_group) {
    const int readable = calls_.open(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    acl = readable < 0 || HasExtendedAcl(readable);
    if (readable >= 0) calls_.close(readable);
  }
  if (by_all || acl || (by_group && !GroupIsOwnersPrivate(info.st_gid, info.st_uid))) {
    const gid_t group = by_all || acl ? kNoGroup : info.st_gid;
    return {FolderRights::Kind::kOthers, kNoOne, group,
            group == kNoGroup ? std::vector<gid_t>{} : std::vector<gid_t>{group},
            "others may write the folder, and they"};
  }
  if (info.st_uid != geteuid()) {
    if (info.st_uid == folder_info_.st_uid && folder == fd_) return owner_rights_;
    return RightsOfUser(info.st_uid);
  }
  return {};
}

bool SettingsFolder::Refuse(const std::string& why) {
  if (refusal_.empty()) refusal_ = why;
  errno = EACCES;
  return false;
}

int SettingsFolder::OpenWith(const FolderRights& rights, int folder, const char* name, int flags, mode_t mode,
                             bool no_links) {
  FileAccessIdentity taken;
  const bool held_already = owner_.taken() && rights.SameAs(owner_rights_);
  if (rights.kind != FolderRights::Kind::kOwn && !held_already &&
      !taken.TakeOn(rights.uid, rights.gid, rights.groups) && MayOverridePermissions()) {
    Refuse(rights.kind == FolderRights::Kind::kOthers
               ? "others may write the folder, and bbsconfig may not take on their rights"
               : "the folder belongs to " + UserName(rights.uid) + ", and bbsconfig may not act as that user");
    return -1;
  }
  int fd;
  do {
    fd = no_links ? calls_.open_without_links(folder, name, flags | O_CLOEXEC, mode)
                  : calls_.open(folder, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  const int error = errno;
  taken.GiveBack();
  if (fd < 0 && (error == EACCES || error == EPERM) && rights.kind != FolderRights::Kind::kOwn) {
    const char* verb = (flags & O_PATH) != 0 ? "reach " : (flags & O_ACCMODE) == O_RDONLY ? "read " : "write ";
    Refuse(rights.who + " may not " + verb + (entry_is_link() ? "the link's target" : "it"));
  }
  errno = error;
  return fd;
}

namespace {

struct KernelFileSystem {
  unsigned long magic;
  const char* name;
};

// The kernel's file systems that hold no files of anyone's, by the number
// fstatfs gives: their entries are the kernel's settings, state and
// controls, and some of them (/proc/sys) check the effective user alone.
// configfs, fusectl, mqueue, rpc_pipefs and nfsd keep theirs out of the
// exported header.
constexpr KernelFileSystem kKernelFileSystems[] = {
    {PROC_SUPER_MAGIC, "proc"},         {SYSFS_MAGIC, "sysfs"},
    {CGROUP_SUPER_MAGIC, "cgroup"},     {CGROUP2_SUPER_MAGIC, "cgroup2"},
    {DEBUGFS_MAGIC, "debugfs"},         {SECURITYFS_MAGIC, "securityfs"},
    {0x62656570, "configfs"},           {EFIVARFS_MAGIC, "efivarfs"},
    {TRACEFS_MAGIC, "tracefs"},         {BPF_FS_MAGIC, "bpf"},
    {PSTOREFS_MAGIC, "pstore"},         {SELINUX_MAGIC, "selinuxfs"},
    {SMACK_MAGIC, "smackfs"},           {AAFS_MAGIC, "apparmorfs"},
    {BINFMTFS_MAGIC, "binfmt_misc"},    {0x65735543, "fusectl"},
    {DEVPTS_SUPER_MAGIC, "devpts"},     {0x19800202, "mqueue"},
    {0x67596969, "rpc_pipefs"},         {0x6e667364, "nfsd"},
    {RDTGROUP_SUPER_MAGIC, "resctrl"},  {BINDERFS_SUPER_MAGIC, "binder"},
    {NSFS_MAGIC, "nsfs"},               {XENFS_SUPER_MAGIC, "xenfs"},
    {OPENPROM_SUPER_MAGIC, "openpromfs"}, {USBDEVICE_SUPER_MAGIC, "usbfs"},
    {PIPEFS_MAGIC, "pipefs"},           {SOCKFS_MAGIC, "sockfs"},
    {ANON_INODE_FS_MAGIC, "anon_inodefs"}, {BDEVFS_MAGIC, "bdev"},
    {DMA_BUF_MAGIC, "dmabuf"},          {SECRETMEM_MAGIC, "secretmem"},
};

}  // namespace

// Asked of the file itself once it is open, so that a link swapped
// meanwhile cannot lead elsewhere. A save opens the file only to read it
// first, and no open truncates: the refusal comes before a byte is
// written.
bool SettingsFolder::KeepsFiles(int fd) {
  struct statfs info {};
  if (calls_.fstatfs(fd, &info) != 0) return false;
  for (const KernelFileSystem& system : kKernelFileSystems) {
    if (static_cast<unsigned long>(info.f_type) == system.magic) {
      return Refuse(std::string("it lies on ") + system.name + ", a file system of the kernel's that keeps no files");
    }
  }
  return true;
}

// Another name of a file may have been made by anyone who may write the
// folder, to any file: only one of root's or the folder owner's is used.
bool SettingsFolder::SecondNameAllowed(int fd, const struct stat& folder_info, bool others_may_write) {
  struct stat file {};
  if (!others_may_write || calls_.fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_nlink < 2 ||
      file.st_uid == geteuid() || file.st_uid == folder_info.st_uid) {
    return true;
  }
  return Refuse("the file has another name, belongs to " + UserName(file.st_uid) +
                ", and others may write the folder");
}

// What is checked is what is opened: the entry is held without following
// it first, and a name swapped in meanwhile is refused.
int SettingsFolder::OpenEntry(int flags, mode_t mode) {
  refusal_.clear();
  through_link_ = false;
  if (!unusable_.empty()) {
    Refuse(unusable_);
    return -1;
  }
  const FolderRights rights = RightsIn(fd_, folder_info_);
  const bool shared = rights.kind == FolderRights::Kind::kOthers;
  const int held = OpenWith(rights, fd_, entry_.c_str(), O_PATH | O_NOFOLLOW, 0, false);
  if (held < 0) {
    if (errno != ENOENT || (flags & O_CREAT) == 0) return -1;
    return OpenWith(rights, fd_, entry_.c_str(), flags | O_EXCL | O_NOFOLLOW, mode, false);
  }
  OpenFile held_entry(calls_, held);
  struct stat held_info {};
  if (calls_.fstat(held, &held_info) != 0) return -1;
  if (S_ISLNK(held_info.st_mode)) return OpenThroughLink(held, held_info, rights, shared, flags, mode);
  OpenFile file(calls_, OpenWith(rights, fd_, entry_.c_str(), flags | O_NOFOLLOW, mode, false));
  if (file.fd() < 0) {
    if (errno == ELOOP) Refuse("it became a link while it was opened");
    return -1;
  }
  struct stat info {};
  if (calls_.fstat(file.fd(), &info) != 0) return -1;
  if (info.st_dev != held_info.st_dev || info.st_ino != held_info.st_ino) {
    Refuse("it was replaced while it was opened");
    return -1;
  }
  if (!KeepsFiles(file.fd()) || !GroupRightsHold(file.fd(), rights) ||
      !SecondNameAllowed(file.fd(), folder_info_, shared)) {
    return -1;
  }
  return file.Release();
}

bool SettingsFolder::MayWriteEntry() {
  const FolderRights rights = RightsIn(fd_, folder_info_);
  FileAccessIdentity taken;
  if (rights.kind != FolderRights::Kind::kOwn && !(owner_.taken() && rights.SameAs(owner_rights_))) {
    taken.TakeOn(rights.uid, rights.gid, rights.groups);
  }
  if (calls_.access(fd_, entry_.c_str(), W_OK) == 0) return true;
  const int error = errno;
  if (rights.kind != FolderRights::Kind::kOwn && (error == EACCES || error == EPERM)) {
    refusal_ = rights.who + " may not write " + (entry_is_link() ? "the link's target" : "it");
  }
  errno = error;
  return false;
}

namespace {

// The narrower of two folders' rights: no rights narrow root's own, and
// two other sets of rights cannot be told apart in width.
bool Narrow(FolderRights& rights, const FolderRights& next) {
  using Kind = FolderRights::Kind;
  if (next.kind == Kind::kOwn || rights.SameAs(next)) return true;
  if (rights.kind != Kind::kOwn) return false;
  rights = next;
  return true;
}

}  // namespace

// A group's rights stand for those of the group's members only where no
// member is named in the file's ACL with less.
bool SettingsFolder::GroupRightsHold(int fd, const FolderRights& rights) {
  if (rights.kind != FolderRights::Kind::kOthers || rights.gid == kNoGroup) return true;
  if (!AclNamesAUser(fd)) return true;
  return Refuse("the file's ACL names a user, and others may write the folder");
}

// The rights a name in a folder is opened with. In a sticky folder only
// the owners of a folder in it and of the sticky folder may rename or
// remove that folder, and nobody may move a folder of another's in (that
// takes the right to write the folder moved): their rights, where that is
// one user besides root. A file or a link there may have been moved or
// linked in by anyone, and lends nothing of its owner's.
FolderRights SettingsFolder::RightsFor(int folder, const struct stat& info, const char* name) const {
  struct stat entry {};
  if ((info.st_mode & S_ISVTX) == 0 || calls_.fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(entry.st_mode)) {
    return RightsIn(folder, info);
  }
  const uid_t effective = geteuid();
  if (info.st_uid != effective && entry.st_uid != effective && entry.st_uid != info.st_uid) {
    return RightsIn(folder, info);
  }
  const uid_t other = entry.st_uid != effective ? entry.st_uid : info.st_uid;
  if (other == effective) return {};
  if (owner_.taken() && other == owner_rights_.uid) return owner_rights_;
  return RightsOfUser(other);
}

// Along the link the entry holds, a folder at a time: each folder's
// writers decide what its names lead to, so the file is opened with the
// narrowest rights of every folder on the way, and no further link is
// followed.
int SettingsFolder::OpenThroughLink(int held, const struct stat& link, const FolderRights& rights, bool shared,
                                    int flags, mode_t mode) {
  if (shared && link.st_uid != geteuid() && link.st_uid != folder_info_.st_uid) {
    Refuse("the link belongs to " + UserName(link.st_uid) + ", and others may write the folder");
    return -1;
  }
  char target[PATH_MAX];
  const ssize_t length = calls_.readlinkat(held, "", target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return errno = ENAMETOOLONG, -1;
  const std::string to(target, static_cast<size_t>(length));
  std::vector<std::string> names;
  for (size_t at = 0; at <= to.size();) {
    const size_t slash = std::min(to.find('/', at), to.size());
    names.push_back(to.substr(at, slash - at));
    at = slash + 1;
  }
  const std::string last = names.back();
  names.pop_back();
  if (last.empty() || last == "." || last == "..") {
    Refuse("the link names a folder");
    return -1;
  }
  std::optional<OpenFile> folder;
  folder.emplace(calls_, calls_.open_without_links(fd_, to.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  struct stat info {};
  if (folder->fd() < 0 || calls_.fstat(folder->fd(), &info) != 0) return -1;
  FolderRights narrowest = rights;
  for (const std::string& name : names) {
    if (name.empty() || name == ".") continue;
    if (name != ".." && !Narrow(narrowest, RightsFor(folder->fd(), info, name.c_str()))) {
      Refuse("the link leads out of one user's folder into a folder of a different user");
      return -1;
    }
    const int next = OpenWith(narrowest, folder->fd(), name.c_str(), O_PATH | O_DIRECTORY, 0, true);
    if (next < 0) {
      if (errno == ELOOP || errno == ENOTDIR) Refuse("the link leads through another link");
      return -1;
    }
    folder.emplace(calls_, next);
    if (calls_.fstat(folder->fd(), &info) != 0) return -1;
  }
  const FolderRights there = RightsIn(folder->fd(), info);
  if (!Narrow(narrowest, there)) {
    Refuse("the link leads out of one user's folder into a folder of a different user");
    return -1;
  }
  OpenFile file(calls_, OpenWith(narrowest, folder->fd(), last.c_str(), flags | O_NOFOLLOW, mode, false));
  if (file.fd() < 0) {
    if (errno == ELOOP) Refuse("the link leads to another link");
    return -1;
  }
  if (!KeepsFiles(file.fd()) || !GroupRightsHold(file.fd(), narrowest) ||
      !SecondNameAllowed(file.fd(), info, there.kind == FolderRights::Kind::kOthers)) {
    return -1;
  }
  through_link_ = true;
  return file.Release();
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
    why = owner_rights_.who + " may not write " + (entry_is_link() ? "the link's target" : "it");
  }
  const int error = DosErrorFor(errno_value, fallback);
  throw ProgramEnd(error, RunTimeErrorReport(error, place),
                   why.empty() ? "" : "bbsconfig: " + Shown() + ": refused: " + why + "\n");
}
