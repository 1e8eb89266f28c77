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
// the user could not write themselves. Two rules see to it:
//
// - In a folder that belongs to another user than the effective one, the
//   kernel checks every open, create and rename as the folder's owner
//   (setfsuid, setfsgid and that user's groups, while the folder is open).
//   What the owner may not write, root's save may not either, and a new
//   file is the owner's without a chown.
// - In a folder that others may write through its group or mode bits, the
//   kernel's rule for sticky folders holds whatever the sticky bit says: a
//   link is followed only when it belongs to the effective user or to the
//   folder's owner, and then only to a path without further links; and a
//   file with a second hard link is used only when it belongs to one of
//   them and the kernel lets nobody hard-link a file they may not write.
//
// A refusal ends with 005 like any denied access, and one more line for
// standard error says which entry and why.

#include <sys/stat.h>

#include <string>

#include "config_file.h"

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

  // Opens the entry as the rules allow: -1 and errno when the kernel or a
  // rule refuses, a rule's reason kept for Refused.
  int OpenEntry(int flags, mode_t mode = 0);

  // Ends the program with the run-time error for errno at place (the DOS
  // number, or fallback where DOS had none), and with the reason on
  // standard error when the refusal came from a rule or from acting as the
  // folder's owner.
  [[noreturn]] void Fail(int errno_value, int fallback, const std::string& place) const;

 private:
  void FindEntry();
  void ActAsOwner();
  void RestoreIdentity();
  int OpenWhereOthersMayWrite(int flags, mode_t mode);
  bool HardLinkAllowed(const struct stat& file);
  std::string Shown() const;
  std::string OwnerName() const;

  const FileCalls& calls_;
  std::string path_;
  std::string entry_;
  int fd_ = -1;
  struct stat folder_info_ {};
  struct stat entry_info_ {};
  bool has_entry_ = false;
  bool others_may_write_ = false;
  // Set while the kernel checks access as the folder's owner.
  bool acting_as_owner_ = false;
  uid_t previous_fsuid_ = 0;
  gid_t previous_fsgid_ = 0;
  std::vector<gid_t> previous_groups_;
  // Why a rule refused the last open, for the line on standard error.
  std::string refusal_;
};
