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
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import Skip, require_tools, run_case  # noqa: E402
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

    def folder(self, owner_uid=None, mode=0o755, group=None):
        """A fresh folder in /tmp, owned by the runner unless told (and then
        in group root unless told)."""
        if os.geteuid() != 0:
            raise Skip("needs root (to be root, or to become nobody)")
        path = tempfile.mkdtemp(prefix="bbsconfig-file-e2e-")
        self.folders.append(path)
        if group is None:
            group = self.gid if owner_uid is None else 0
        os.chown(path, self.uid if owner_uid is None else owner_uid, group)
        # The mode after the owner, so that a set-group-ID or sticky bit
        # stays whatever chown does with them.
        os.chmod(path, mode)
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
        with self.editing(work, wait_for_main_screen=bool(keys)) as run:
            if keys:
                run.send(*keys)
            rc, screen, took, _ = run.end()
            return rc, screen, took

    def editing(self, work, wait_for_main_screen=True):
        return EditorRun(self, work, wait_for_main_screen)


class EditorRun:
    """The editor running in tmux in work, for a test that acts while it is
    open; its standard error goes to a file, to be read once it ends."""

    def __init__(self, setting, work, wait_for_main_screen):
        self.term = Terminal()
        try:
            self.rc_file = os.path.join(self.term.dir, "rc")
            self.err_file = os.path.join(self.term.dir, "stderr")
            command = " ".join(shlex.quote(part) for part in setting.prefix() + [setting.binary])
            self.started = time.monotonic()
            self.term.run(f"cd {shlex.quote(work)} && {command} 2> {shlex.quote(self.err_file)}; "
                          f"echo rc=$? > {shlex.quote(self.rc_file)}")
            if wait_for_main_screen:
                self.term.wait_text("(E)xit and save")
        except BaseException:
            self.term.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.term.close()

    def send(self, *keys):
        self.term.send(*keys)

    def wait_text(self, text, timeout=10.0):
        return self.term.wait_text(text, timeout)

    def wait_for(self, condition):
        return self.term.wait_for(condition)

    def ended(self):
        return os.path.exists(self.rc_file) and open(self.rc_file).read().strip() != ""

    def end(self):
        """Waits for the program to end; its exit code, the screen, the
        seconds it ran and what it wrote to standard error."""
        deadline = time.monotonic() + 15
        while not self.ended():
            if time.monotonic() > deadline:
                raise AssertionError("bbsconfig did not end; the screen was:\n" + self.term.screen())
            time.sleep(0.02)
        took = time.monotonic() - self.started
        rc = int(open(self.rc_file).read().strip().split("=")[1])
        return rc, self.term.screen(), took, read(self.err_file).decode()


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


# The game's user, who owns the game's folder in the cases below.
NOBODY = 65534
# What a file only root may write holds; it must never change.
ROOT_ONLY = b"root's own text\n"
# The main screen's line when E finds another file than the one loaded.
CHANGED_LINE = "The file was changed by another program since it was loaded. (O)verwrite it?"
# A line of the game's own that a save keeps word for word.
PORT_LINE = b"PORT1 03F8 4\r\n"


def as_nobody(work, *command):
    """Runs command in work as the game's user, as a door running as that
    user could."""
    subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *command],
                   cwd=work, check=True, capture_output=True, timeout=30)


def root_only_file(s, place, name, mode=0o644, contents=ROOT_ONLY):
    """A file of the test's own standing for one only root may write
    (root:root, 0644 or 0600) in place, a root-owned 0755 folder."""
    path = os.path.join(place, name)
    s.file(path, contents, uid=0, gid=0, mode=mode)
    return path


def state(path):
    """Everything a save could change of the file at path."""
    info = os.stat(path)
    return (read(path), info.st_ino, info.st_uid, info.st_gid, info.st_mode, info.st_nlink, info.st_mtime_ns)


def needs_root(s):
    if s.who != "root":
        raise Skip("only root acts as the folder's owner")


class KernelSetting:
    """Sets /proc/sys/fs/NAME for the case and puts the old value back
    after it, whatever happens; skips the case where it cannot be set."""

    def __init__(self, name, value):
        self.path = "/proc/sys/fs/" + name
        self.value = value

    def __enter__(self):
        try:
            with open(self.path) as f:
                self.old = f.read().strip()
            with open(self.path, "w") as f:
                f.write(self.value)
        except OSError as error:
            raise Skip(f"{self.path} cannot be set here: {error}")
        return self

    def __exit__(self, *exc):
        with open(self.path, "w") as f:
            f.write(self.old)


def refused(result_or_err, entry, why):
    """The standard-error line of a refusal: the entry, and why."""
    err = result_or_err if isinstance(result_or_err, str) else result_or_err.stderr.decode()
    assert err.startswith(f"bbsconfig: {entry}: refused: "), err
    assert err.endswith("\n") and err.count("\n") == 1, err
    assert why in err, (why, err)


def case_planted_link(s):
    """The game's user makes EFLBBS.CFG a link to a file only root may
    write: --set and the editor's E both end with 005, the file is as it
    was, and standard error names the link, its target and why. Before:
    --set overwrote the file with the settings and exited 0."""
    needs_root(s)
    work = s.folder(owner_uid=NOBODY, group=NOBODY)
    place = s.folder(owner_uid=0)
    cfg = os.path.join(work, "EFLBBS.CFG")
    # The game's user may read the 0644 file, so it loads and its save is
    # refused; the 0600 file is refused as it loads.
    for mode, step, why, keys in ((0o644, "SaveConfig", "who may not write the link's target", ["e"]),
                                  (0o600, "LoadConfig", "who may not read the link's target", [])):
        target = root_only_file(s, place, f"root-only-{mode:o}", mode)
        before = state(target)
        as_nobody(work, "ln", "-sfn", target, "EFLBBS.CFG")
        result = s.set(work, "SYSOPFIRST=x")
        assert result.returncode == 5, (mode, result)
        assert result.stdout.startswith(b"Runtime error 005 at " + step.encode()), (mode, result)
        refused(result, f"EFLBBS.CFG -> {target}", "the folder belongs to nobody, " + why)
        with s.editing(work, wait_for_main_screen=bool(keys)) as run:
            run.send(*keys)
            rc, screen, _, err = run.end()
        assert rc == 5 and "Runtime error 005 at " + step in screen, (mode, rc, screen)
        refused(err, f"EFLBBS.CFG -> {target}", "the folder belongs to nobody, " + why)
        assert state(target) == before, mode
        assert os.readlink(cfg) == target and os.listdir(work) == ["EFLBBS.CFG"], os.listdir(work)
    assert sorted(os.listdir(place)) == ["root-only-600", "root-only-644"]


def case_swap_while_open(s):
    """While root's editor is open on the game's own file, the game's user
    replaces it with a link to a file not yet there in a root-only place:
    E shows the changed-file line, another key goes back with nothing
    written, and E then O ends with 005 and creates nothing. Before: E made
    a root-owned file there holding the game's text."""
    needs_root(s)
    work = s.folder(owner_uid=NOBODY, group=NOBODY)
    place = s.folder(owner_uid=0)
    cfg = os.path.join(work, "EFLBBS.CFG")
    s.file(cfg, OLD + PORT_LINE, uid=NOBODY, gid=NOBODY)
    preload = os.path.join(place, "ld.so.preload")
    with s.editing(work) as run:
        as_nobody(work, "sh", "-c", 'ln -s "$1" .swap && mv -fT .swap EFLBBS.CFG', "sh", preload)
        run.send("e")
        run.wait_text(CHANGED_LINE)
        assert not os.path.lexists(preload)
        run.send("x")
        run.wait_for(lambda screen: CHANGED_LINE not in screen and "(E)xit and save" in screen)
        assert not os.path.lexists(preload) and os.readlink(cfg) == preload
        run.send("e")
        run.wait_text(CHANGED_LINE)
        run.send("o")
        rc, screen, _, err = run.end()
    assert rc == 5 and "Runtime error 005 at SaveConfig" in screen, (rc, screen)
    refused(err, f"EFLBBS.CFG -> {preload}", "nobody")
    assert os.listdir(place) == [] and os.readlink(cfg) == preload
    assert sorted(os.listdir(work)) == ["EFLBBS.CFG"], os.listdir(work)


class InOwnHostNamespace(Setting):
    """Root, each run in a UTS namespace of its own that starts with the
    host name given, so that the host name it leaves is its own and the
    machine's is never touched; the name at the end goes to a file."""

    def __init__(self, setting, start_name):
        super().__init__(setting.binary, setting.who)
        self.folders = setting.folders
        self.start_name = start_name
        self.name_file = os.path.join(setting.folder(), "host-name")

    def prefix(self):
        script = 'hostname "$1" || exit 97; shift; "$@"; rc=$?; hostname > "$0"; exit $rc'
        return ["unshare", "-u", "sh", "-c", script, self.name_file, self.start_name]

    def name_left(self):
        name = read(self.name_file).decode().strip()
        os.unlink(self.name_file)
        return name


def case_kernel_setting(s):
    """The game's user links EFLBBS.CFG to /proc/sys/kernel/hostname, or
    swaps it for such a link while root's editor is open: --set, the
    editor's start and its E each end with 005 and the refusal
    line, and the host name is as it was. Each run is in a UTS namespace of
    its own. Before: root wrote the settings into the host name, its fsync
    failed and the old name went back (101)."""
    needs_root(s)
    require_tools("unshare")
    if subprocess.run(["unshare", "-u", "true"], capture_output=True).returncode != 0:
        raise Skip("no UTS namespace of its own may be made here")
    kept = "emberfall-kept-name"
    ns = InOwnHostNamespace(s, kept)
    work = s.folder(owner_uid=NOBODY, group=NOBODY)
    cfg = os.path.join(work, "EFLBBS.CFG")
    setting = "/proc/sys/kernel/hostname"
    why = "it lies on proc, a file system of the kernel's"
    as_nobody(work, "ln", "-s", setting, "EFLBBS.CFG")
    result = ns.set(work, "BBSNAME=x")
    assert (result.returncode, result.stdout) == (5, b"Runtime error 005 at LoadConfig open.\n"), result
    refused(result, f"EFLBBS.CFG -> {setting}", why)
    assert ns.name_left() == kept
    with ns.editing(work, wait_for_main_screen=False) as run:
        rc, screen, _, err = run.end()
    assert rc == 5 and "Runtime error 005 at LoadConfig open." in screen, (rc, screen)
    refused(err, f"EFLBBS.CFG -> {setting}", why)
    assert ns.name_left() == kept
    os.unlink(cfg)
    s.file(cfg, OLD, uid=NOBODY, gid=NOBODY)
    with ns.editing(work) as run:
        as_nobody(work, "sh", "-c", 'ln -s "$1" .swap && mv -fT .swap EFLBBS.CFG', "sh", setting)
        run.send("e")
        rc, screen, _, err = run.end()
    assert rc == 5 and "Runtime error 005 at SaveConfig create." in screen, (rc, screen)
    refused(err, f"EFLBBS.CFG -> {setting}", why)
    assert ns.name_left() == kept
    assert os.readlink(cfg) == setting and os.listdir(work) == ["EFLBBS.CFG"], os.listdir(work)


def case_lost_update(s):
    """Another program changes the file while the editor is open (another
    --set, which replaces it, or the game rewriting it in place): E shows
    the changed-file line and writes nothing, another key goes back, and
    E then O saves the editor's settings. Before: E silently threw the
    other program's change away."""
    work = s.folder(owner_uid=NOBODY, group=NOBODY)
    cfg = os.path.join(work, "EFLBBS.CFG")

    def another_set():
        assert s.set(work, "SYSOPFIRST=Other").returncode == 0

    def rewritten_in_place():
        with open(cfg, "r+b") as f:
            f.write(b"SYSOPFIRST Ozzy")  # as long as "SYSOPFIRST Erik"

    for change in (another_set, rewritten_in_place):
        s.file(cfg, OLD + PORT_LINE, uid=NOBODY, gid=NOBODY)
        inode = os.stat(cfg).st_ino
        with s.editing(work) as run:
            run.send("b", "b", "Editor Harbor", "Enter", "Escape")
            run.wait_text("(B)BS Name [Editor Harbor]")
            change()
            assert (os.stat(cfg).st_ino == inode) == (change is rewritten_in_place), change.__name__
            theirs = read(cfg)
            assert theirs != OLD + PORT_LINE, change.__name__
            run.send("e")
            run.wait_text(CHANGED_LINE)
            assert read(cfg) == theirs, change.__name__
            run.send("x")
            run.wait_for(lambda screen: CHANGED_LINE not in screen and "(E)xit and save" in screen)
            assert read(cfg) == theirs, change.__name__
            run.send("e")
            run.wait_text(CHANGED_LINE)
            run.send("o")
            rc, screen, _, err = run.end()
        assert rc == 0 and err == "", (change.__name__, rc, screen, err)
        saved = read(cfg)
        assert b"SYSOPFIRST Erik\r\n" in saved and PORT_LINE in saved, (change.__name__, saved)
        saved_name_is(cfg, b"Editor Harbor")
        info = os.stat(cfg)
        assert (info.st_uid, info.st_gid) == (NOBODY, NOBODY), (change.__name__, info)
        assert os.listdir(work) == ["EFLBBS.CFG"], os.listdir(work)


def case_sticky_folder_swap(s):
    """In a root-owned sticky folder (1777) with fs.protected_symlinks=1,
    the name becomes a link of the game's user to a root-only file after
    the editor loaded: E (and O, where the changed-file line comes) ends
    with 005 and the file is as it was. Before: the kernel refused the
    link at load, but a save after the swap followed it, as the program
    resolved links itself. The link comes over root's loaded file (which
    the sticky bit would keep the game's user from replacing: the test
    puts it there) and, as the game's user can, where there was no file."""
    needs_root(s)
    with KernelSetting("protected_symlinks", "1"):
        work = s.folder(owner_uid=0, mode=0o1777)
        place = s.folder(owner_uid=0)
        cfg = os.path.join(work, "EFLBBS.CFG")
        target = root_only_file(s, place, "root-only")
        before = state(target)
        for roots_file in (True, False):
            if roots_file:
                s.file(cfg, OLD, uid=0, gid=0)
            with s.editing(work) as run:
                if roots_file:
                    os.symlink(target, os.path.join(work, ".swap"))
                    os.lchown(os.path.join(work, ".swap"), NOBODY, NOBODY)
                    os.rename(os.path.join(work, ".swap"), cfg)
                else:
                    as_nobody(work, "ln", "-s", target, "EFLBBS.CFG")
                run.send("e")
                screen = run.wait_for(lambda screen: CHANGED_LINE in screen or run.ended())
                if CHANGED_LINE in screen:
                    run.send("o")
                rc, screen, _, err = run.end()
            assert rc == 5 and "Runtime error 005 at SaveConfig" in screen, (roots_file, rc, screen)
            refused(err, f"EFLBBS.CFG -> {target}", "the link belongs to nobody")
            assert state(target) == before, roots_file
            # A run that loads it now is refused too.
            result = s.set(work, "BBSNAME=Sticky")
            assert result.returncode == 5, result
            assert result.stdout.startswith(b"Runtime error 005 at LoadConfig"), result
            assert state(target) == before and os.readlink(cfg) == target, roots_file
            assert os.listdir(work) == ["EFLBBS.CFG"], os.listdir(work)
            os.unlink(cfg)


def case_hard_link_to_root_file(s):
    """EFLBBS.CFG in the game's folder is a second name of a file only root
    may write (root makes the link, as anyone could where
    fs.protected_hardlinks=0): --set and E end with 005 and the file is as
    it was. Before: it was rewritten in place."""
    needs_root(s)
    work = s.folder(owner_uid=NOBODY, group=NOBODY)
    place = s.folder(owner_uid=0)
    cfg = os.path.join(work, "EFLBBS.CFG")
    target = root_only_file(s, place, "root-only", contents=OLD)
    os.link(target, cfg)
    before = state(target)
    result = s.set(work, "SYSOPFIRST=x")
    assert result.returncode == 5 and result.stdout.startswith(b"Runtime error 005 at SaveConfig"), result
    refused(result, "EFLBBS.CFG", "the folder belongs to nobody, who may not write it")
    rc, screen, _ = s.edit(work, ["e"])
    assert rc == 5 and "Runtime error 005 at SaveConfig" in screen, (rc, screen)
    assert state(target) == before
    assert os.listdir(work) == ["EFLBBS.CFG"], os.listdir(work)


def case_group_writable_hard_link(s):
    """In a folder the game's group may write (root:nogroup 2775) a file
    with a second name is written in place only when the group may write
    it and it is root's or the folder owner's; refused otherwise, both
    names as they were, whatever fs.protected_hardlinks says. Before: any
    such file was rewritten in place."""
    needs_root(s)
    work = s.folder(owner_uid=0, group=NOBODY, mode=0o2775)
    place = s.folder(owner_uid=0)
    cfg = os.path.join(work, "EFLBBS.CFG")
    other = os.path.join(place, "other-name")
    daemon = 1
    for owner, group, protected, saved, why in (
            (0, 0, "0", False, "they may not write it"),
            (0, 0, "1", False, "they may not write it"),
            (0, NOBODY, "1", True, None),
            (daemon, NOBODY, "1", False, "belongs to daemon")):
        with KernelSetting("protected_hardlinks", protected):
            s.file(cfg, OLD, uid=owner, gid=group, mode=0o664)
            os.link(cfg, other)
            before = state(cfg)
            result = s.set(work, "BBSNAME=Linked")
            row = (owner, group, protected, result)
            if saved:
                assert result.returncode == 0, row
                saved_name_is(other, b"Linked")
                assert os.stat(cfg).st_ino == os.stat(other).st_ino == before[1], row
                assert os.stat(cfg).st_nlink == 2, row
            else:
                assert result.returncode == 5 and result.stdout.startswith(b"Runtime error 005 at "), row
                refused(result, "EFLBBS.CFG", why)
                assert state(cfg) == before == state(other), row
            assert os.listdir(work) == ["EFLBBS.CFG"], os.listdir(work)
            os.unlink(cfg)
            os.unlink(other)


def case_group_writable_links(s):
    """In a folder the game's group may write (root:nogroup 2775) a link of
    the game's user is refused at load; a link of root's own is followed
    to a file the group may write (the file is saved and the link stays a
    link), and refused to a root-only file: the game's user can move one of
    root's links in from a folder of its own. Before: every link was
    followed."""
    needs_root(s)
    work = s.folder(owner_uid=0, group=NOBODY, mode=0o2775)
    place = s.folder(owner_uid=0)
    # The game's own folder, where root once made a link of its own.
    game = s.folder(owner_uid=NOBODY, group=NOBODY)
    cfg = os.path.join(work, "EFLBBS.CFG")
    shared = os.path.join(place, "shared")
    s.file(shared, OLD, uid=0, gid=NOBODY, mode=0o664)
    target = root_only_file(s, place, "root-only", contents=OLD)
    for link_owner, to, moved_in, followed, place, why in (
            (NOBODY, target, False, False, "LoadConfig open", "the link belongs to nobody"),
            (0, target, True, False, "SaveConfig create", "they may not write the link's target"),
            (0, shared, False, True, None, None)):
        before = state(to)
        if moved_in:
            os.symlink(to, os.path.join(game, "roots-link"))
            as_nobody(work, "mv", os.path.join(game, "roots-link"), cfg)
            assert os.lstat(cfg).st_uid == 0
        else:
            os.symlink(to, cfg)
            os.lchown(cfg, link_owner, link_owner)
        result = s.set(work, "BBSNAME=Followed")
        keys = ["s", "f", "Editor", "Enter", "Escape", "e"] if followed or place.startswith("Save") else []
        rc, screen, _ = s.edit(work, keys)
        row = (link_owner, to, result, rc, screen)
        if not followed:
            assert result.returncode == 5, row
            assert result.stdout == f"Runtime error 005 at {place}.\n".encode(), row
            refused(result, f"EFLBBS.CFG -> {to}", why)
            assert rc == 5 and f"Runtime error 005 at {place}." in screen, row
            assert state(to) == before
        else:
            assert result.returncode == 0 and rc == 0, row
            saved_name_is(to, b"Followed")
            assert b"SYSOPFIRST Editor\r\n" in read(to), read(to)
            assert os.stat(to).st_ino == before[1]
        assert os.readlink(cfg) == to and os.listdir(work) == ["EFLBBS.CFG"], os.listdir(work)
        os.unlink(cfg)


def case_moved_in_root_file(s):
    """In a folder the game's group may write, the game's user moves in a
    file of root's that only root may read, from a folder of its own: it is
    never loaded, so its text never reaches a save the user can read.
    Before: root read it, and after a swap back and O the user's own file
    held it."""
    needs_root(s)
    work = s.folder(owner_uid=0, group=NOBODY, mode=0o2775)
    game = s.folder(owner_uid=NOBODY, group=NOBODY)
    secret = os.path.join(game, "KEYFILE")
    s.file(secret, b"BBSNAME s3cr3t\r\n", uid=0, gid=0, mode=0o600)
    as_nobody(work, "mv", secret, "EFLBBS.CFG")
    printed = subprocess.run([s.binary, "--print"], cwd=work, capture_output=True, timeout=30)
    assert printed.returncode == 5 and b"s3cr3t" not in printed.stdout, printed
    refused(printed, "EFLBBS.CFG", "they may not read it")


def case_folder_acl(s):
    """Root's folder that an ACL entry, not its group, lets the game's user
    write: the folder's group bits are then the ACL's mask, and the root
    group's rights are not lent to what the user puts there. Before: a
    link of root's to a root:root 0660 file, moved in, was saved."""
    needs_root(s)
    require_tools("setfacl")
    work = s.folder(owner_uid=0, mode=0o755)
    subprocess.run(["setfacl", "-m", "u:nobody:rwx", work], check=True)
    place = s.folder(owner_uid=0)
    game = s.folder(owner_uid=NOBODY, group=NOBODY)
    target = root_only_file(s, place, "root-group", mode=0o660, contents=OLD)
    before = state(target)
    os.symlink(target, os.path.join(game, "roots-link"))
    as_nobody(work, "mv", os.path.join(game, "roots-link"), "EFLBBS.CFG")
    result = s.set(work, "BBSNAME=x")
    assert result.returncode == 5, result
    refused(result, f"EFLBBS.CFG -> {target}", "they may not read the link's target")
    assert state(target) == before


def case_without_identity_rights(s):
    """Root without CAP_SETUID or CAP_SETGID cannot act as the folder's
    owner, and refuses the folder rather than carry on with root's rights.
    Before: a link of the game's user to a root-only file was saved."""
    needs_root(s)
    work = s.folder(owner_uid=NOBODY, group=NOBODY)
    place = s.folder(owner_uid=0)
    target = root_only_file(s, place, "root-only")
    before = state(target)
    as_nobody(work, "ln", "-s", target, "EFLBBS.CFG")
    for dropped in ("-setuid", "-setgid"):
        result = subprocess.run(["setpriv", f"--bounding-set={dropped}", s.binary, "--set", "BBSNAME=x"],
                                cwd=work, capture_output=True, timeout=30)
        assert result.returncode == 5, (dropped, result)
        refused(result, "EFLBBS.CFG", "bbsconfig may not act as that user")
        assert state(target) == before, dropped


def case_lock_held(s):
    """The game's user may hold the settings lock (it can read its folder):
    --set ends with 5 after its wait, naming the folder by its absolute
    path and the holder by process, name and user (where the holder lies
    outside the PID namespace, as today: another program), and the
    editor's E says so on the main screen and keeps every change, to be
    saved once the lock is free. Before: E ended the program and the
    changes were lost; the line named the folder "." and no holder."""
    work = s.folder(owner_uid=NOBODY, group=NOBODY)
    cfg = os.path.join(work, "EFLBBS.CFG")
    s.file(cfg, OLD, uid=NOBODY, gid=NOBODY)
    holder = subprocess.Popen(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                               "flock", "-x", ".", "sleep", "60"], cwd=work, start_new_session=True)

    def free():
        # flock's child holds the lock too: the whole group goes.
        if holder.poll() is None:
            os.killpg(holder.pid, signal.SIGKILL)
            holder.wait()
    try:
        time.sleep(0.3)
        started = time.monotonic()
        result = s.set(work, "BBSNAME=Locked")
        assert result.returncode == 5 and result.stdout == b"Runtime error 005 at SaveConfig lock.\n", result
        # setpriv became flock, which took the lock.
        assert result.stderr.decode() == (f"bbsconfig: {os.path.realpath(work)}: process {holder.pid} (flock) of "
                                          "user nobody has held the settings lock for 10 s\n"), result
        assert 9 < time.monotonic() - started < 20
        assert read(cfg) == OLD
        if s.who == "root" and shutil.which("unshare"):
            # In a PID namespace of its own the holder is out of sight.
            hidden = subprocess.run(["unshare", "-p", "-f", "--mount-proc", s.binary, "--set", "BBSNAME=Locked"],
                                    cwd=work, capture_output=True, timeout=30)
            if hidden.returncode == 1 and hidden.stderr.startswith(b"unshare: "):
                # A chroot, where unshare cannot mount the namespace's /proc:
                # the rest of the case still runs.
                print("not checked here: the holder out of sight, " + hidden.stderr.decode().strip())
            else:
                assert hidden.returncode == 5, hidden
                assert hidden.stderr.decode() == (f"bbsconfig: {os.path.realpath(work)}: another program has "
                                                  "held the settings lock for 10 s\n"), hidden
        with s.editing(work) as run:
            run.send("b", "b", "Kept", "Enter", "Escape", "e")
            # The editor waits as long as --set did before it says so.
            run.wait_text("Another program holds the settings lock: nothing was written.", timeout=25)
            assert read(cfg) == OLD
            free()
            run.send("x")
            run.wait_text("(B)BS Name [Kept]")
            run.send("e")
            rc, screen, _, _ = run.end()
        assert rc == 0, (rc, screen)
        saved_name_is(cfg, b"Kept")
    finally:
        free()


def case_acl_and_attributes(s):
    """A root:adm 0640 file with an ACL entry giving the game's user read
    and write and a user.* attribute keeps both, and its owner and mode,
    on the rename path (a root-owned folder: a new file) and the in-place
    path (the game's folder, where the new file could not be given root's
    owner). Before: the rename dropped both; the ACL mask became the group
    bits, and adm gained write."""
    needs_root(s)
    require_tools("setfacl", "getfacl", "setfattr", "getfattr")
    for folder_owner, renamed in ((0, True), (NOBODY, False)):
        work = s.folder(owner_uid=folder_owner, group=folder_owner)
        cfg = os.path.join(work, "EFLBBS.CFG")
        s.file(cfg, OLD, uid=0, gid=4, mode=0o640)
        for command in (["setfacl", "-m", "u:nobody:rw", "EFLBBS.CFG"],
                        ["setfattr", "-n", "user.note", "-v", "kept by the save", "EFLBBS.CFG"]):
            subprocess.run(command, cwd=work, check=True)

        def shown():
            return [subprocess.run(command, cwd=work, check=True, capture_output=True).stdout
                    for command in (["getfacl", "-p", "EFLBBS.CFG"], ["getfattr", "-d", "EFLBBS.CFG"])]

        acl, attributes = shown()
        assert b"user:nobody:rw-" in acl and b"mask::rw-" in acl, acl
        assert b'user.note="kept by the save"' in attributes, attributes
        before = os.stat(cfg)
        result = s.set(work, "BBSNAME=Listed")
        assert result.returncode == 0, (renamed, result)
        saved_name_is(cfg, b"Listed")
        after = os.stat(cfg)
        assert (after.st_ino != before.st_ino) == renamed, (renamed, before, after)
        owned = (after.st_uid, after.st_gid, after.st_mode)
        assert owned == (before.st_uid, before.st_gid, before.st_mode), (renamed, before, after)
        assert shown() == [acl, attributes], (renamed, shown())
        assert os.listdir(work) == ["EFLBBS.CFG"], os.listdir(work)


def case_concurrent_set(s):
    """200 pairs of --set run at once, each of a pair changing another key:
    after each pair both values are in the file, and each run saw the file
    the run before it left. Before: one could lose the other's change."""
    work = s.folder(owner_uid=NOBODY, group=NOBODY)
    cfg = os.path.join(work, "EFLBBS.CFG")
    s.file(cfg, OLD, uid=NOBODY, gid=NOBODY)
    first, name = "Erik", "Old Harbor"
    for i in range(200):
        runs = [subprocess.Popen(s.prefix() + [s.binary, "--set", assignment], cwd=work,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                for assignment in (f"SYSOPFIRST=a{i}", f"BBSNAME=b{i}")]
        outputs = [run.communicate(timeout=30) + (run.returncode,) for run in runs]
        saved = read(cfg)
        assert f"SYSOPFIRST a{i}\r\n".encode() in saved and f"BBSNAME b{i}\r\n".encode() in saved, (i, saved)
        assert outputs == [(f'SYSOPFIRST: "{first}" -> "a{i}"\n'.encode(), b"", 0),
                           (f'BBSNAME: "{name}" -> "b{i}"\n'.encode(), b"", 0)], (i, outputs)
        first, name = f"a{i}", f"b{i}"
    assert os.listdir(work) == ["EFLBBS.CFG"], os.listdir(work)


def case_unchanged_set(s):
    """A --set that changes nothing writes nothing (same inode and time
    stamp), prints nothing and exits 0; one that changes prints one line
    per changed key. Before: the file was rewritten every time, silently."""
    work = s.folder(owner_uid=NOBODY, group=NOBODY)
    cfg = os.path.join(work, "EFLBBS.CFG")
    s.file(cfg, OLD + b"DIGI\r\n", uid=NOBODY, gid=NOBODY)
    # A time stamp long past, so that a rewrite in the same clock tick
    # would still show.
    os.utime(cfg, ns=(1_000_000_000_123_456_789, 1_000_000_000_123_456_789))
    before = state(cfg)
    for assignments in (["BBSNAME=Old Harbor"], ["SYSOPFIRST=Erik", "digi=ON"]):
        result = s.set(work, *assignments)
        assert (result.returncode, result.stdout, result.stderr) == (0, b"", b""), (assignments, result)
        assert state(cfg) == before, assignments
    result = s.set(work, "BBSNAME=New Harbor", "SYSOPFIRST=Erik", "DIGI=off", "FOSSIL=on")
    assert (result.returncode, result.stderr) == (0, b""), result
    assert result.stdout == b'BBSNAME: "Old Harbor" -> "New Harbor"\nDIGI: on -> off\nFOSSIL: off -> on\n', \
        result.stdout
    saved_name_is(cfg, b"New Harbor")
    assert os.stat(cfg).st_mtime_ns != before[6]


def case_digi_name(s):
    """A BBS name holding "DIGI " typed in the editor is refused with a
    notice that says why, the old name kept, and the file saved without a
    Digi line. Before: it was saved, and the file read back turned the Digi
    board on."""
    work = s.folder(owner_uid=NOBODY, group=NOBODY)
    cfg = os.path.join(work, "EFLBBS.CFG")
    s.file(cfg, OLD, uid=NOBODY, gid=NOBODY)
    with s.editing(work) as run:
        run.send("b", "b", "The DIGI BOARD BBS", "Enter")
        screen = run.wait_text('Not changed: "DIGI " in a name turns the game\'s Digi board on.')
        assert "(B)BS Name [Old Harbor]" in screen, screen
        run.send("Escape")
        run.wait_text("(B)BS Name [Old Harbor]")
        run.send("e")
        rc, screen, _, err = run.end()
    assert rc == 0 and err == "", (rc, screen, err)
    saved_name_is(cfg, b"Old Harbor")
    lines = read(cfg).split(b"\r\n")
    assert not any(line.upper().startswith(b"DIGI") for line in lines), lines
    printed = subprocess.run(s.prefix() + [s.binary, "--print"], cwd=work, capture_output=True, timeout=30)
    assert b"\nDIGI off\n" in printed.stdout, printed


def main(argv):
    binary, case, who = os.path.abspath(argv[1]), argv[2], argv[3]
    setting = Setting(binary, who)
    try:
        return run_case(globals(), case, setting)
    finally:
        setting.remove_folders()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
