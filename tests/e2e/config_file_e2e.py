# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""EFLBBS.CFG on a real server, end to end: the editor in tmux and --set,
as root and as an unprivileged user.

usage: config_file_e2e.py BINARY CASE WHO, WHO being root or user. A case
that cannot run here (the user case needs root to become nobody, the bind
mount needs root and mount) is skipped.
"""

import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import Skip, run_case  # noqa: E402
from tmux_terminal import Terminal  # noqa: E402

# What an end "at once" may take, in seconds, with the terminal's start.
AT_ONCE_S = 3.0


class Setting:
    """Who runs the program: root, or the unprivileged user nobody."""

    def __init__(self, binary, who):
        self.binary = binary
        self.who = who
        self.uid = 0 if who == "root" else 65534
        self.gid = 0 if who == "root" else 65534
        self.folders = []

    def prefix(self):
        if self.who == "root":
            return []
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups"]

    def folder(self, owner_uid=None, mode=0o755):
        """A fresh folder in /tmp, owned by the runner unless told."""
        if os.geteuid() != 0:
            raise Skip("needs root (to be root, or to become nobody)")
        path = tempfile.mkdtemp(prefix="bbsconfig-file-e2e-")
        self.folders.append(path)
        os.chmod(path, mode)
        os.chown(path, self.uid if owner_uid is None else owner_uid, self.gid if owner_uid is None else 0)
        return path

    def remove_folders(self):
        for path in self.folders:
            shutil.rmtree(path, ignore_errors=True)

    def file(self, path, contents, uid=None, gid=None, mode=0o644):
        with open(path, "wb") as f:
            f.write(contents)
        os.chown(path, self.uid if uid is None else uid, self.gid if gid is None else gid)
        os.chmod(path, mode)

    def set(self, work, *assignments):
        return subprocess.run(self.prefix() + [self.binary, "--set", *assignments], cwd=work,
                              capture_output=True, timeout=30)

    def edit(self, work, keys):
        """Runs the editor in tmux in work, types keys once the main screen
        is up (none when it is not expected), and returns the exit code, the
        screen at the end and the seconds the run took."""
        with Terminal() as term:
            rc_file = os.path.join(term.dir, "rc")
            command = " ".join(shlex.quote(part) for part in self.prefix() + [self.binary])
            started = time.monotonic()
            term.run(f"cd {shlex.quote(work)} && {command}; echo rc=$? > {shlex.quote(rc_file)}")
            if keys:
                term.wait_text("(E)xit and save")
                term.send(*keys)
            deadline = time.monotonic() + 15
            while not (os.path.exists(rc_file) and open(rc_file).read().strip()):
                if time.monotonic() > deadline:
                    raise AssertionError("bbsconfig did not end; the screen was:\n" + term.screen())
                time.sleep(0.02)
            took = time.monotonic() - started
            rc = int(open(rc_file).read().strip().split("=")[1])
            return rc, term.screen(), took


def read(path):
    with open(path, "rb") as f:
        return f.read()


OLD = b"SYSOPFIRST Erik\r\nBBSNAME Old Harbor\r\n"


def saved_name_is(path, name):
    assert b"BBSNAME " + name + b"\r\n" in read(path), read(path)


def case_owner_kept(s):
    """A bbs-owned 640 file (nobody:nogroup here) saved by root keeps its
    owner, group and mode. Before: root:root 640, the game locked out."""
    if s.who != "root":
        raise Skip("only root can save another user's file by a rename")
    work = s.folder()
    cfg = os.path.join(work, "EFLBBS.CFG")
    for way in ("editor", "--set"):
        s.file(cfg, OLD, uid=65534, gid=65534, mode=0o640)
        if way == "editor":
            rc, screen, _ = s.edit(work, ["b", "b", "New", "Enter", "Escape", "e"])
        else:
            rc = s.set(work, "BBSNAME=New").returncode
        assert rc == 0, (way, rc)
        info = os.stat(cfg)
        assert (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)) == (65534, 65534, 0o640), \
            (way, info)
        saved_name_is(cfg, b"New")
        assert sorted(os.listdir(work)) == ["EFLBBS.CFG"], os.listdir(work)


def case_hard_link(s):
    """A second name of the file sees the new contents. Before: the other
    name kept the old file."""
    work = s.folder()
    cfg = os.path.join(work, "EFLBBS.CFG")
    other = os.path.join(work, "game.cfg")
    s.file(cfg, OLD)
    os.link(cfg, other)
    rc, _, _ = s.edit(work, ["b", "b", "Linked", "Enter", "Escape", "e"])
    assert rc == 0, rc
    saved_name_is(other, b"Linked")
    assert os.stat(cfg).st_ino == os.stat(other).st_ino
    assert s.set(work, "SYSOPFIRST=Again").returncode == 0
    assert b"SYSOPFIRST Again\r\n" in read(other)


def case_own_file_in_root_folder(s):
    """A user's own file in a folder they may not write is saved in place.
    Before: "Runtime error 005 at SaveConfig create." and nothing saved."""
    if s.who == "root":
        raise Skip("root may write every folder")
    work = s.folder(owner_uid=0)
    cfg = os.path.join(work, "EFLBBS.CFG")
    s.file(cfg, OLD, mode=0o600)
    inode = os.stat(cfg).st_ino
    rc, screen, _ = s.edit(work, ["b", "b", "Mine", "Enter", "Escape", "e"])
    assert rc == 0, (rc, screen)
    saved_name_is(cfg, b"Mine")
    assert os.stat(cfg).st_ino == inode
    assert stat.S_IMODE(os.stat(cfg).st_mode) == 0o600
    assert s.set(work, "SYSOPFIRST=Set").returncode == 0
    assert b"SYSOPFIRST Set\r\n" in read(cfg)
    assert os.listdir(work) == ["EFLBBS.CFG"]


def case_not_writable(s):
    """A file the user may not write gives 5 and stays as it was, even where
    the folder lets them replace it. Before: replaced, and theirs."""
    if s.who == "root":
        raise Skip("root may write every file that has a write bit")
    work = s.folder()
    cfg = os.path.join(work, "EFLBBS.CFG")
    s.file(cfg, OLD, uid=0, gid=0, mode=0o644)
    rc, screen, _ = s.edit(work, ["e"])
    assert rc == 5 and "Runtime error 005 at SaveConfig create." in screen, (rc, screen)
    result = s.set(work, "BBSNAME=Taken")
    assert result.returncode == 5, result
    assert read(cfg) == OLD and os.stat(cfg).st_uid == 0
    assert os.listdir(work) == ["EFLBBS.CFG"]


def case_bind_mount(s):
    """A file bind-mounted on its own (as in a container) is saved in
    place. Before: "Runtime error 005 at SaveConfig rename." every time."""
    if s.who != "root" or shutil.which("mount") is None:
        raise Skip("needs root and mount")
    work = s.folder()
    source = os.path.join(s.folder(), "host.cfg")
    cfg = os.path.join(work, "EFLBBS.CFG")
    s.file(source, OLD)
    s.file(cfg, b"")
    if subprocess.run(["mount", "--bind", source, cfg], capture_output=True).returncode != 0:
        raise Skip("mount --bind is not allowed here")
    try:
        rc, screen, _ = s.edit(work, ["b", "b", "Bound", "Enter", "Escape", "e"])
        assert rc == 0, (rc, screen)
        saved_name_is(source, b"Bound")
        assert s.set(work, "SYSOPFIRST=Set").returncode == 0
        assert b"SYSOPFIRST Set\r\n" in read(source)
    finally:
        subprocess.run(["umount", cfg], check=True)
    # The same in a read-only folder, as over a container's read-only root.
    # Before: "Runtime error 005 at SaveConfig create."
    read_only = s.folder()
    mounts = [["mount", "--bind", work, read_only], ["mount", "-o", "remount,bind,ro", read_only],
              ["mount", "--bind", source, os.path.join(read_only, "EFLBBS.CFG")]]
    mounted = []
    try:
        for command in mounts:
            if subprocess.run(command, capture_output=True).returncode != 0:
                raise Skip("a read-only bind mount is not allowed here")
            if command[1] == "--bind":
                mounted.append(command[-1])
        result = s.set(read_only, "BBSNAME=ReadOnlyRoot")
        assert result.returncode == 0, result
        saved_name_is(source, b"ReadOnlyRoot")
    finally:
        for target in reversed(mounted):
            subprocess.run(["umount", target], check=True)


def case_lower_case_name(s):
    """eflbbs.cfg is loaded and saved under its own name. Before: the
    defaults were shown, and a second file EFLBBS.CFG was written."""
    work = s.folder()
    cfg = os.path.join(work, "eflbbs.cfg")
    s.file(cfg, OLD)
    rc, screen, _ = s.edit(work, ["r", "e"])
    assert rc == 0, rc
    assert os.listdir(work) == ["eflbbs.cfg"], os.listdir(work)
    saved_name_is(cfg, b"Old Harbor")
    assert read(cfg).endswith(b"PAUSECODE @PAUSE@\r\n")
    assert s.set(work, "BBSNAME=Lower").returncode == 0
    assert os.listdir(work) == ["eflbbs.cfg"]
    saved_name_is(cfg, b"Lower")


def case_not_a_file(s):
    """A link to a device, /dev/zero and a FIFO each end the program with 5
    at once and are left as they were. Before: /dev/zero spun for ever, a
    FIFO hung in open, and a save replaced the device with a file."""
    work = s.folder()
    cfg = os.path.join(work, "EFLBBS.CFG")
    # These cases run as root, where a broken rule could replace the
    # system's own /dev/null: the link goes to a null device of our own.
    device = os.path.join(s.folder(), "null")
    os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    null_before = os.stat(device)
    for kind in (device, "/dev/zero", "fifo"):
        if kind == "fifo":
            os.mkfifo(cfg, 0o666)
            os.chown(cfg, s.uid, s.gid)
        else:
            os.symlink(kind, cfg)
        rc, screen, took = s.edit(work, [])
        assert rc == 5 and "Runtime error 005 at LoadConfig open." in screen, (kind, rc, screen)
        assert took < AT_ONCE_S, (kind, took)
        started = time.monotonic()
        result = s.set(work, "BBSNAME=Device")
        assert result.returncode == 5, (kind, result)
        assert result.stdout == b"Runtime error 005 at LoadConfig open.\n", (kind, result)
        assert time.monotonic() - started < AT_ONCE_S, kind
        if kind == "fifo":
            assert stat.S_ISFIFO(os.lstat(cfg).st_mode)
        else:
            assert os.readlink(cfg) == kind
        os.unlink(cfg)
    null_after = os.stat(device)
    assert stat.S_ISCHR(null_after.st_mode) and null_after.st_rdev == null_before.st_rdev
    assert os.listdir(work) == []


def case_huge_file(s):
    """A 2 MiB file gives 100 before it is read. Before: read whole."""
    work = s.folder()
    cfg = os.path.join(work, "EFLBBS.CFG")
    s.file(cfg, b"PORT1 03F8 4\r\n" * (2 * 1024 * 1024 // 14 + 1))
    rc, screen, took = s.edit(work, [])
    assert rc == 100 and "Runtime error 100 at LoadConfig read." in screen, (rc, screen)
    assert took < AT_ONCE_S, took
    result = s.set(work, "BBSNAME=Huge")
    assert result.returncode == 100 and result.stdout == b"Runtime error 100 at LoadConfig read.\n"
    assert os.path.getsize(cfg) > 2 * 1024 * 1024


def case_output_errors(s):
    """--print, --help and --version whose output is lost (a full disk, a
    closed standard output) end with 101 and say so. Before: exit 0."""
    work = s.folder()
    for option in ("--print", "--help", "--version"):
        for target in ("/dev/full", "closed"):
            command = " ".join(shlex.quote(p) for p in s.prefix() + [s.binary, option])
            redirect = ">/dev/full" if target == "/dev/full" else ">&-"
            result = subprocess.run(["sh", "-c", f"{command} {redirect}"], cwd=work,
                                    capture_output=True, timeout=30)
            assert result.returncode == 101, (option, target, result)
            assert b"could not be written" in result.stderr, (option, target, result)
    assert os.listdir(work) == []


def main(argv):
    binary, case, who = os.path.abspath(argv[1]), argv[2], argv[3]
    setting = Setting(binary, who)
    try:
        return run_case(globals(), case, setting)
    finally:
        setting.remove_folders()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
