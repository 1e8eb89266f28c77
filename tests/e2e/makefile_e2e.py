# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""The Makefile's own logic, on a stand-in project (makefile_fixture/) that
builds in a second and has one test that passes and one that is skipped:
`make test` runs tests from every state a working copy starts in, fails
when there are none, and says why a test was skipped.
Usage: makefile_e2e.py SOURCE_DIR CASE"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import Skip, require_tools, run_case  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "makefile_fixture")
# ctest's last line, once for the sanitizer build and once for the plain one.
TESTS_RUN = re.compile(r"tests passed, \d+ tests failed out of (\d+)")


# The user a build belongs to in the states that need one besides root.
USER_ID = 65534


def working_copy(source, owner=None):
    """A fresh copy of the stand-in project, with the real Makefile and
    package script, committed to a git repository of its own as a clone
    would be; owned by owner (a user id) when given."""
    folder = tempfile.mkdtemp()
    shutil.copytree(FIXTURE, folder, dirs_exist_ok=True)
    shutil.copy(os.path.join(source, "Makefile"), folder)
    shutil.copy(os.path.join(source, "scripts", "make_deb.sh"), os.path.join(folder, "scripts"))
    shutil.copy(os.path.join(source, ".gitignore"), folder)
    git = ["git", "-c", "user.name=test", "-c", "user.email=test@example.org", "-C", folder]
    for command in (["init", "-q"], ["add", "-A"], ["commit", "-qm", "stand-in"]):
        subprocess.run(git + command, check=True, capture_output=True)
    if owner is not None:
        subprocess.run(["chown", "-R", f"{owner}:{owner}", folder], check=True)
    return folder


def make(folder, target, as_user=None, line=(), **variables):
    """make TARGET in folder, with variables in its environment and line's
    ("NAME=VALUE") on its command line, as a user gives them."""
    # The make running this test must not hand its job server on.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    env.update(variables)
    command = ["make", "JOBS=2", target, *line]
    if as_user is not None:
        command = ["setpriv", f"--reuid={as_user}", f"--regid={as_user}", "--clear-groups", *command]
    return subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True, timeout=120)


def owned_by_others(folder, owner):
    """The paths under folder that are not owner's."""
    return [os.path.join(d, n) for d, dirs, files in os.walk(folder) for n in dirs + files
            if os.lstat(os.path.join(d, n)).st_uid != owner]


def moved(folder):
    """Renames the checkout, as a user moving it would; the new folder."""
    new = folder + "-moved"
    os.rename(folder, new)
    return new


def install_as_root(folder):
    """A user's build, then root's make install into a folder of its own:
    the build is the user's still, and the user's next build works."""
    destination = tempfile.mkdtemp()
    try:
        done = make(folder, "install", DESTDIR=destination)
        assert done.returncode == 0, (done.stdout, done.stderr)
        assert os.path.isfile(os.path.join(destination, "usr/local/bin/bbsconfig")), done.stdout
    finally:
        shutil.rmtree(destination)
    assert owned_by_others(folder, USER_ID) == [], owned_by_others(folder, USER_ID)[:10]
    again = make(folder, "run", as_user=USER_ID)
    assert again.returncode == 0 and "bbsconfig ran" in again.stdout, (again.stdout, again.stderr)
    return folder


def bytecode_and_edits(folder):
    """What a developer's tree holds besides git's files: bytecode, an
    untracked file, and an edit not yet committed."""
    os.makedirs(os.path.join(folder, "tests", "__pycache__"))
    Path(folder, "tests", "__pycache__", "case.cpython-311.pyc").write_bytes(b"\x00bytecode")
    Path(folder, "notes.txt").write_text("a developer's own notes\n")
    with open(os.path.join(folder, "program.c"), "a") as edited:
        edited.write("/* an edit not yet committed */\n")
    return folder


def source_package_is_git_files(folder):
    """make deb's source package holds exactly the tracked files, each as
    it is in the working tree, and says that an edit went in."""
    done = make(folder, "deb")
    assert done.returncode == 0, (done.stdout, done.stderr)
    assert "uncommitted changes to tracked files are in the package" in done.stderr, done.stderr
    tarball = os.path.join(folder, "build-deb", "emberfall-fixture_1.0.0.tar.xz")
    listed = subprocess.run(["tar", "-tJf", tarball], capture_output=True, text=True, check=True).stdout
    packaged = sorted(line.split("/", 1)[1] for line in listed.splitlines()
                      if "/" in line and not line.endswith("/"))
    # dpkg-source leaves version control's own files out (.gitignore).
    tracked = [name for name in subprocess.run(["git", "-C", folder, "ls-files"], capture_output=True,
                                               text=True, check=True).stdout.split()
               if os.path.basename(name) != ".gitignore"]
    assert packaged == sorted(tracked), (packaged, tracked)
    edited = subprocess.run(["tar", "-xJOf", tarball, "emberfall-fixture-1.0.0/program.c"],
                            capture_output=True, text=True, check=True).stdout
    assert "an edit not yet committed" in edited, edited
    return folder


# What runs before `make test` in each state a working copy starts in: make
# targets (as root, or as the user, "user:TARGET"), or a step that changes
# the folder and returns its path. The working copy is the user's where
# any step is.
STARTING_STATES = [
    ("fresh clone", []),
    ("after make run", ["run"]),
    ("after make promo", ["promo"]),
    ("after make deb", ["deb"]),
    ("after make run and make deb", ["run", "deb"]),
    ("a moved checkout", ["run", "web", moved]),
    ("make install as root after a user's build", ["user:run", install_as_root]),
    ("bytecode and edits in the tree before make deb", [bytecode_and_edits, source_package_is_git_files]),
]


def case_starting_states(source):
    require_tools("make", "cmake", "ctest", "cc", "git", "setpriv", "dpkg-buildpackage")
    if os.geteuid() != 0:
        raise Skip("the states of a user's build and root's install need root")
    for state, before in STARTING_STATES:
        users = any(isinstance(step, str) and step.startswith("user:") for step in before)
        folder = working_copy(source, owner=USER_ID if users else None)
        try:
            for step in before:
                if callable(step):
                    folder = step(folder)
                    continue
                who, _, target = step.rpartition(":")
                done = make(folder, target, as_user=USER_ID if who == "user" else None)
                assert done.returncode == 0, (state, target, done.stdout, done.stderr)
            tested = make(folder, "test")
            assert tested.returncode == 0, (state, tested.stdout, tested.stderr)
            counts = [int(n) for n in TESTS_RUN.findall(tested.stdout)]
            assert len(counts) == 2 and min(counts) > 0, (state, counts, tested.stdout)
            # The summary names the skipped test; the line after says why.
            assert tested.stdout.count("  skipped: cannot_run_here: no such device here\n") == 2, \
                (state, tested.stdout)
        finally:
            shutil.rmtree(folder)


def case_no_tests_fail(source):
    """Where the tests never come, make test fails instead of passing
    having run nothing."""
    require_tools("make", "cmake", "ctest")
    folder = working_copy(source)
    try:
        tested = make(folder, "test", NO_TEST_TOOLS="1")
        assert tested.returncode != 0, tested.stdout
        assert "No tests were found" in tested.stdout + tested.stderr, (tested.stdout, tested.stderr)
    finally:
        shutil.rmtree(folder)


# GNU's folder variables as a user gives them, and where each installed
# file must then be, under DESTDIR.
INSTALL_FOLDERS = [
    ({}, {"bin": "usr/local/bin", "man": "usr/local/share/man/man1", "doc": "usr/local/share/doc/emberfall",
          "share": "usr/local/share"}),
    ({"PREFIX": "/opt/old"}, {"bin": "opt/old/bin", "man": "opt/old/share/man/man1",
                              "doc": "opt/old/share/doc/emberfall", "share": "opt/old/share"}),
    ({"prefix": "/opt/e", "bindir": "/opt/tools", "mandir": "/opt/pages"},
     {"bin": "opt/tools", "man": "opt/pages/man1", "doc": "opt/e/share/doc/emberfall", "share": "opt/e/share"}),
]


def has_symbols(program):
    sections = subprocess.run(["readelf", "-S", program], capture_output=True, text=True, check=True).stdout
    return ".symtab" in sections


def installed_files(root):
    return sorted(os.path.relpath(os.path.join(d, n), root) for d, _, files in os.walk(root) for n in files)


def case_gnu_targets(source):
    """install in GNU's folders (prefix, bindir, mandir beside PREFIX and
    DESTDIR), unstripped; install-strip stripped; uninstall takes away
    every file; check runs the tests; install-files alone, with nothing
    built, says to run make first."""
    require_tools("make", "cmake", "ctest", "cc", "git", "readelf")
    folder = working_copy(source)
    try:
        unbuilt = make(folder, "install-files", DESTDIR=os.path.join(folder, "nowhere"))
        assert unbuilt.returncode != 0 and "is missing; run make first" in unbuilt.stderr, unbuilt
        for variables, places in INSTALL_FOLDERS:
            root = tempfile.mkdtemp()
            try:
                given = [f"{name}={value}" for name, value in variables.items()]
                done = make(folder, "install", line=given, DESTDIR=root)
                assert done.returncode == 0, (variables, done.stdout, done.stderr)
                expected = sorted([f"{places['bin']}/bbsconfig", f"{places['bin']}/promo",
                                   f"{places['man']}/bbsconfig.1.gz", f"{places['man']}/promo.1.gz",
                                   f"{places['doc']}/copyright", f"{places['doc']}/changelog.gz",
                                   f"{places['share']}/applications/emberfall-promo.desktop",
                                   f"{places['share']}/icons/hicolor/64x64/apps/emberfall-promo.png"])
                assert installed_files(root) == expected, (variables, installed_files(root))
                program = os.path.join(root, places["bin"], "promo")
                assert has_symbols(program), "make install stripped the programs"
                assert subprocess.run([program], capture_output=True, text=True).stdout == "promo ran\n"
                gone = make(folder, "uninstall", line=given, DESTDIR=root)
                assert gone.returncode == 0 and installed_files(root) == [], (variables, installed_files(root))
            finally:
                shutil.rmtree(root)
        root = tempfile.mkdtemp()
        try:
            stripped = make(folder, "install-strip", DESTDIR=root)
            assert stripped.returncode == 0, (stripped.stdout, stripped.stderr)
            for program in ("bbsconfig", "promo"):
                assert not has_symbols(os.path.join(root, "usr/local/bin", program)), program
            # The build's own programs keep theirs.
            assert has_symbols(os.path.join(folder, "build", "bin", "promo"))
        finally:
            shutil.rmtree(root)
        checked = make(folder, "check")
        assert checked.returncode == 0, (checked.stdout, checked.stderr)
        assert len(TESTS_RUN.findall(checked.stdout)) == 2, checked.stdout
    finally:
        shutil.rmtree(folder)


# The peer libraries the benchmarks compare with, each hidden in turn from
# the real project's set-up: the line it must say, and the bench target
# that goes with it (None: every bench target stays).
HIDDEN_PEERS = [
    (None, None, None),
    ("libdeflate", "terminal_bench left out: libdeflate not installed (make bench installs it)", "terminal_bench"),
    ("cairo", "promo_bench measures without cairo's triangles beside its own: cairo not installed", None),
]
BENCH_TARGETS = ("promo_bench", "terminal_bench", "promo_frames", "window_frame_work")


def case_bench_without_peers(source):
    """Google Benchmark installed without a peer library of a bench (a
    C++ developer's usual machine): the project still sets up, so make
    run, make promo and make install work, and one line names what was
    left out."""
    require_tools("cmake", "pkg-config")
    search_path = subprocess.run(["pkg-config", "--variable", "pc_path", "pkg-config"], capture_output=True,
                                 text=True, check=True).stdout.strip().split(":")
    for hidden, line, left_out in HIDDEN_PEERS:
        folder = tempfile.mkdtemp()
        try:
            # Every library pkg-config knows but the hidden one.
            libraries = os.path.join(folder, "pkgconfig")
            os.mkdir(libraries)
            for directory in filter(os.path.isdir, search_path):
                for name in os.listdir(directory):
                    if name != f"{hidden}.pc" and not os.path.exists(os.path.join(libraries, name)):
                        os.symlink(os.path.join(directory, name), os.path.join(libraries, name))
            env = dict(os.environ, PKG_CONFIG_LIBDIR=libraries)
            configured = subprocess.run(["cmake", "-S", source, "-B", os.path.join(folder, "build"),
                                         "-DEMBERFALL_TESTS=OFF", "-DEMBERFALL_BENCH=ON"],
                                        env=env, capture_output=True, text=True, timeout=120)
            assert configured.returncode == 0, (hidden, configured.stdout, configured.stderr)
            said = [text for _, text, _ in HIDDEN_PEERS[1:] if text in configured.stdout]
            assert said == ([line] if line else []), (hidden, configured.stdout)
            targets = subprocess.run(["cmake", "--build", os.path.join(folder, "build"), "--target", "help"],
                                     capture_output=True, text=True, timeout=60).stdout.split()
            for target in BENCH_TARGETS:
                assert (target in targets) == (target != left_out), (hidden, target, targets)
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[2], os.path.abspath(sys.argv[1])))
