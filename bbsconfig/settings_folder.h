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
// what its names lead to (they can put a link or a second name there, or
// move in one of root's own from a folder of theirs), so the kernel checks
// the file behind the name with their rights, not root's:
//
// - In a folder that belongs to another user than the effective one, every
//   open, create and rename is made as the folder's owner (setfsuid,
//   setfsgid and that user's groups, while the folder is open). What the
//   owner may not write, root's save may not either, and a new file is the
//   owner's without a chown.
// - In root's own folder that others may write through its group or mode
//   bits (root:bbs 2775), a link is followed only when it belongs to root
//   or the folder's owner, as the kernel does in sticky folders, and a
//   second hard link only to a file of theirs; and the entry itself is
//   opened with the rights of those others alone (nobody's user ID, with
//   the folder's group where only the group may write), so that it can
//   only lead to a file they could reach themselves. The new file and the
//   rename are root's, so the file keeps its owner.
// - No name is followed through /proc's links to open descriptors.
//
// A process that may override file permissions but not take on another
// identity (root without CAP_SETUID or CAP_SETGID) refuses such a folder.
// A refusal ends with 005 like any denied access, and one more line for
// standard error says which entry and why.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "config_file.h"

// The identity the kernel checks file access with (the file-system user
// and group IDs and the supplementary groups), taken on for a while.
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
  // rule refuses, a rule's reason kept for Fail.
  int OpenEntry(int flags, mode_t mode = 0);

  // Ends the program with the run-time error for errno at place (the DOS
  // number, or fallback where DOS had none), and with the reason on
  // standard error when the refusal came from a rule or from the rights
  // the kernel checked with.
  [[noreturn]] void Fail(int errno_value, int fallback, const std::string& place) const;

 private:
  void FindEntry();
  void ActAsOwner();
  int OpenAsOthers(int flags, mode_t mode);
  std::string Shown() const;

  const FileCalls& calls_;
  std::string path_;
  std::string entry_;
  int fd_ = -1;
  struct stat folder_info_ {};
  struct stat entry_info_ {};
  bool has_entry_ = false;
  bool others_may_write_ = false;
  // Held while the folder is open, when it belongs to another user.
  FileAccessIdentity owner_;
  // Why the folder may not be used, or why a rule refused the last open.
  std::string unusable_;
  std::string refusal_;
  // Whose rights the kernel checked the last open with, for Fail.
  std::string checked_as_;
};
