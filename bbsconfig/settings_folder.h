// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// The folder that holds EFLBBS.CFG, opened once for a load or a save, and
// the rules by which its entry is opened there.
//
// On a BBS server the folder usually belongs to the game's own user, who is
// less trusted than the sysop running bbsconfig as root: callers reach the
// game, and a fault in any door hands them that user. Nothing that user can
// plant in the folder may make root read, write, create or re-own a file
// the user could not write themselves. Whoever may write a folder decides
// what its names lead to (they can put a link or a second name there, swap
// it at any moment, or move in one of root's own from a folder of theirs),
// so the kernel checks the file behind a name with the rights of the least
// trusted who may write its folder, never root's:
//
// - A folder that belongs to another user than the effective one: its
//   owner's rights (their user ID and groups; an owner without an entry
//   in the user database has no groups). New files and renames there are
//   made with those rights for the whole load or save, so a new file is
//   the owner's without a chown.
// - A folder that others may write too, through its mode bits (beyond a
//   group of the owner's alone) or an ACL: the rights of no one in
//   particular, with the folder's group where only that group may write.
//   There a link is followed only when it belongs to root or the folder's
//   owner, as the kernel does in sticky folders, and a second hard link
//   only to a file of theirs.
// - A link is followed one step, to a path without further links, and the
//   file it names is opened in its own folder with the narrower of the two
//   folders' rights; two folders of different users refuse.
// - No name is followed through /proc's links to open descriptors.
// - What is opened lies on a file system that keeps files. The kernel's
//   own (proc, sysfs, cgroup and the like) hold its settings and state,
//   and some check access with the effective user, not the rights taken
//   on: through a link there root would write a kernel setting the
//   folder's owner may not.
//
// A process that may override file permissions but not take on another
// identity (root without CAP_SETUID or CAP_SETGID) refuses such a folder.
// A refusal ends with 005 like any denied access, and one more line for
// standard error says which entry and why.

#include <linux/capability.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "config_file.h"

// A user's name for messages, or "user <number>" where they have none.
std::string UserName(uid_t uid);

// The identity the kernel checks file access with (the file-system user
// and group IDs and the supplementary groups), taken on for a while; one
// taken on inside another gives the outer one back when it ends.
class FileAccessIdentity {
 public:
  FileAccessIdentity() = default;
  ~FileAccessIdentity() { GiveBack(); }
  FileAccessIdentity(const FileAccessIdentity&) = delete;
  FileAccessIdentity& operator=(const FileAccessIdentity&) = delete;

  // False, with nothing changed, when this process may not.
  bool TakeOn(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);
  void GiveBack();
  bool taken() const { return taken_; }

 private:
  bool taken_ = false;
  uid_t previous_uid_ = 0;
  gid_t previous_gid_ = 0;
  std::vector<gid_t> previous_groups_;
  bool capabilities_kept_ = false;
  __user_cap_data_struct previous_capabilities_[_LINUX_CAPABILITY_U32S_3] = {};
};

// Whose rights a name in a folder is used with.
struct FolderRights {
  enum class Kind { kOwn, kOwner, kOthers } kind = Kind::kOwn;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  // For a refusal: "the folder belongs to bbs, who" and the like.
  std::string who;

  bool SameAs(const FolderRights& other) const {
    return kind == other.kind && uid == other.uid && gid == other.gid;
  }
};

class SettingsFolder {
 public:
  // Opens the folder of path (by its path: the folder is the sysop's own
  // choice) and finds the entry. A folder that cannot be opened leaves
  // opened() false.
  SettingsFolder(const std::string& path, const FileCalls& calls);
  ~SettingsFolder();
  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;

  bool opened() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The entry's name as it is in the folder, or the name asked for when
  // there is none.
  const std::string& entry() const { return entry_; }
  // The path the program was given, with the entry's own name.
  std::string EntryPath() const;
  // Whether an entry of that name is there, and what it is (a link is
  // not followed).
  bool has_entry() const { return has_entry_; }
  bool entry_is_link() const { return has_entry_ && S_ISLNK(entry_info_.st_mode); }

  // Ends the program at place when the folder may not be used at all (its
  // owner's identity could not be taken on).
  void CheckUsable(const std::string& place) const;

  // Opens the entry as the rules allow: -1 and errno when the kernel or a
  // rule refuses, the reason kept for Fail.
  int OpenEntry(int flags, mode_t mode = 0);
  // Whether the last OpenEntry went through a link (the entry was one
  // then, whatever it is now).
  bool opened_through_link() const { return through_link_; }
  // Whether the entry may be written with the rights its folder lends; a
  // user who may not write a file may not replace it either.
  bool MayWriteEntry();

  // Ends the program with the run-time error for errno at place (the DOS
  // number, or fallback where DOS had none), and with the reason on
  // standard error when the refusal came from a rule or from the rights
  // the kernel checked with.
  [[noreturn]] void Fail(int errno_value, int fallback, const std::string& place) const;

 private:
  void FindEntry();
  FolderRights RightsIn(int folder, const struct stat& info) const;
  int OpenWith(const FolderRights& rights, int folder, const char* name, int flags, mode_t mode, bool no_links);
  int OpenThroughLink(int held, const struct stat& link, const FolderRights& rights, bool shared, int flags,
                      mode_t mode);
  bool Refuse(const std::string& why);
  bool SecondNameAllowed(int fd, const struct stat& folder_info, bool others_may_write);
  bool KeepsFiles(int fd);
  bool GroupRightsHold(int fd, const FolderRights& rights);
  FolderRights RightsFor(int folder, const struct stat& info, const char* name) const;
  std::string Shown() const;

  const FileCalls& calls_;
  std::string path_;
  std::string entry_;
  int fd_ = -1;
  struct stat folder_info_ {};
  struct stat entry_info_ {};
  bool has_entry_ = false;
  // The owner's identity, held while the folder is open, when it belongs
  // to another user.
  FileAccessIdentity owner_;
  FolderRights owner_rights_;
  // Why the folder may not be used, or why the last open was refused.
  std::string unusable_;
  std::string refusal_;
  bool through_link_ = false;
};
