# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""The programs as a user or a script meets them: options, installing, the
Debian package, the manual pages.
Usage: shipping_e2e.py BUILD_DIR SOURCE_DIR CASE"""

import fcntl
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import Skip, require_tools, run_case  # noqa: E402
from pty_session import read_until_quiet, spawn  # noqa: E402
from xvfb_display import Display  # noqa: E402

UTF8 = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


class Tree:
    """The source folder and the build folder the cases look at."""

    def __init__(self, build, source):
        self.build = build
        self.source = source
        self.bbsconfig = os.path.join(build, "bin", "bbsconfig")
        self.promo = os.path.join(build, "bin", "promo")


def run(args, cwd=None, env=UTF8):
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, timeout=60)


# Arguments each program refuses, and the line that names what was wrong.
WRONG_OPTIONS = [
    (["--bogus"], "unknown option '--bogus'"),
    (["--bogus=1"], "unknown option '--bogus'"),
    (["-x"], "unknown option '-x'"),
    (["--help=yes"], "option '--help' takes no value"),
    (["extra"], "unexpected argument 'extra'"),
    (["--", "--help"], "unexpected argument '--help'"),
]
BBSCONFIG_WRONG = [
    (["--set"], "--set needs at least one KEY=VALUE"),
    (["--print", "--set", "DIGI=on"], "--print and --set go one at a time"),
    (["--no-mouse", "--print"], "--no-mouse is for the editor alone"),
    (["--print", "extra"], "unexpected argument 'extra'"),
]
PROMO_WRONG = [
    (["--scale"], "option '--scale' needs a value"),
    (["--scale=blurry"], "unknown scale 'blurry' (sharp or nearest)"),
]


def case_options(tree):
    for program, wrong_ones in ((tree.bbsconfig, WRONG_OPTIONS + BBSCONFIG_WRONG),
                                (tree.promo, WRONG_OPTIONS + PROMO_WRONG)):
        name = os.path.basename(program)
        # --version in the GNU form, long or short, cut or whole, and
        # acting where it stands, whatever comes after.
        for arguments in (["--version"], ["-V"], ["--vers"], ["--version", "extra"]):
            version = run([program, *arguments])
            lines = version.stdout.decode().splitlines()
            assert version.returncode == 0 and version.stderr == b"", (arguments, version)
            assert lines[0] == name + " 1.0.0", lines
            assert lines[1] == "Copyright (C) 2026 the Emberfall companion programs authors.", lines
            assert lines[2].startswith("License MIT"), lines
        for arguments in (["--help"], ["-h"], ["--he"]):
            helped = run([program, *arguments])
            assert helped.returncode == 0 and helped.stdout.startswith(f"Usage: {name}".encode()), helped
            assert helped.stderr == b""
        for arguments, said in wrong_ones:
            result = run([program, *arguments])
            assert result.returncode == 2 and result.stdout == b"", (program, arguments, result)
            assert result.stderr.decode() == (f"{name}: {said}\n"
                                              f"Try '{name} --help' for more information.\n"), result.stderr

    # bbsconfig's own options cut short, and -- before assignments.
    work = tempfile.mkdtemp()
    try:
        assert run([tree.bbsconfig, "--se", "BBSNAME=Short"], cwd=work).returncode == 0
        printed = run([tree.bbsconfig, "--pri"], cwd=work)
        assert printed.returncode == 0 and "BBSNAME Short\n" in printed.stdout.decode(), printed
        assert run([tree.bbsconfig, "--set", "--", "BBSNAME=-dash-"], cwd=work).returncode == 0
        assert "BBSNAME -dash-\n" in run([tree.bbsconfig, "--print"], cwd=work).stdout.decode()
    finally:
        shutil.rmtree(work)


def case_print_and_set(tree):
    work = tempfile.mkdtemp()
    try:
        printed = run([tree.bbsconfig, "--print"], cwd=work)
        assert printed.returncode == 0, printed
        assert printed.stdout.decode().splitlines() == [
            "SYSOPFIRST Erik", "SYSOPLAST Darnel", "BBSNAME Quiet Harbor BBS", "BBSTYPE RBBS",
            "COMPORT 0", "DIGI off", "FOSSIL off", "XFOSSIL off", "LOCKBAUD not locked",
            "PAUSECODE off"], printed.stdout
        assert os.listdir(work) == [], "--print must write nothing"

        done = run([tree.bbsconfig, "--set", "SYSOPFIRST=Zo\u00eb", "sysoplast=", "BBSTYPE=PCB15",
                    "LOCKBAUD=19200", "COMPORT=3", "DIGI=on", "FOSSIL=on", "XFOSSIL=on",
                    "PAUSECODE=on", "BBSNAME=The \u221a Board"], cwd=work)
        assert done.returncode == 0, done
        path = Path(work, "EFLBBS.CFG")
        saved = path.read_bytes()
        assert saved.startswith(b"SYSOPFIRST Zo\x89\r\nSYSOPLAST \r\nBBSNAME The \xfb Board\r\n"
                                b"BBSTYPE PCB15\r\nCOMPORT 3\r\nDIGI\r\nXFOSSIL\r\nLOCKBAUD 19200\r\n"), saved
        assert saved.endswith(b";PORT4 02E8 3\r\nPAUSECODE @PAUSE@\r\n"), saved
        again = run([tree.bbsconfig, "--print"], cwd=work).stdout.decode()
        assert "SYSOPFIRST Zo\u00eb\n" in again and "BBSNAME The \u221a Board\n" in again, again

        # Every refusal names what it refused, writes nothing, exits 2.
        for assignment, named in [
                ("COLOUR=red", "COLOUR"), ("BBSTYPE=FIDO", "FIDO"), ("LOCKBAUD=14400", "14400"),
                ("LOCKBAUD=NOT LOCKED", "NOT LOCKED"), ("COMPORT=-1", "-1"), ("COMPORT=40000", "40000"),
                ("COMPORT=2x", "2x"), ("DIGI=yes", "yes"), ("BBSNAME=", "BBSNAME"),
                ("SYSOPFIRST=\u20acuro", "SYSOPFIRST"), ("BBSNAME=" + "x" * 127, "BBSNAME"),
                ("BBSNAME=tab\there", "BBSNAME"), ("NOEQUALS", "NOEQUALS")]:
            refused = run([tree.bbsconfig, "--set", "DIGI=off", assignment], cwd=work)
            assert refused.returncode == 2, (assignment, refused)
            assert named.encode() in refused.stderr, (assignment, refused.stderr)
            assert refused.stdout == b""
            assert path.read_bytes() == saved, assignment
            assert sorted(os.listdir(work)) == ["EFLBBS.CFG"]
        # 50 characters are as many as the game reads back.
        assert run([tree.bbsconfig, "--set", "BBSNAME=" + "y" * 50], cwd=work).returncode == 0
        # A save that fails reports as the editor does (DIGI is on already:
        # turning it off is a change to write).
        os.chmod(path, 0o444)
        failed = run([tree.bbsconfig, "--set", "DIGI=off"], cwd=work)
        assert failed.returncode == 5, failed
        assert failed.stdout == b"Runtime error 005 at SaveConfig create.\n", failed
    finally:
        shutil.rmtree(work)


# What installing puts where, under the prefix.
INSTALLED = ["bin/bbsconfig", "bin/promo", "share/man/man1/bbsconfig.1.gz",
             "share/man/man1/promo.1.gz", "share/doc/emberfall/copyright",
             "share/doc/emberfall/changelog.gz", "share/applications/emberfall-promo.desktop",
             "share/icons/hicolor/64x64/apps/emberfall-promo.png"]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def assert_version(program, version="1.0.0"):
    result = run([program, "--version"])
    first_line = result.stdout.split(b"\n")[0]
    expected = f"{os.path.basename(program)} {version}".encode()
    assert result.returncode == 0 and first_line == expected, (program, result)


def case_install(tree):
    root = tempfile.mkdtemp()
    try:
        env = dict(UTF8, DESTDIR=root)
        result = run(["cmake", "--install", tree.build, "--prefix", "/opt/emberfall"], env=env)
        assert result.returncode == 0, result
        prefix = Path(root, "opt/emberfall")
        found = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
        assert found == sorted(INSTALLED), found
        for page in ("bbsconfig", "promo"):
            text = gzip.decompress((prefix / f"share/man/man1/{page}.1.gz").read_bytes())
            assert text == Path(tree.source, "man", page + ".1").read_bytes(), page
        icon = (prefix / "share/icons/hicolor/64x64/apps/emberfall-promo.png").read_bytes()
        assert icon.startswith(PNG_SIGNATURE) and icon[16:24] == bytes.fromhex("0000004000000040"), icon[:24]
        for program in ("bbsconfig", "promo"):
            assert_version(str(prefix / "bin" / program))
    finally:
        shutil.rmtree(root)


def make_deb(tree, folder, epoch=None):
    # A few compilers at a time, so that the tests running beside this one
    # keep their pace.
    env = dict(UTF8, JOBS="4")
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    made = subprocess.run(["sh", os.path.join(tree.source, "scripts", "make_deb.sh"), tree.source, folder],
                          env=env, capture_output=True, timeout=280)
    assert made.returncode == 0, made.stderr.decode(errors="replace")[-3000:]
    return made.stdout.decode().strip()


def changelog_field(tree, field):
    return run(["dpkg-parsechangelog", "-l", os.path.join(tree.source, "packaging", "changelog"),
                "-S", field]).stdout.decode().strip()


# Info tags lintian may give and why they stay; none today. Errors,
# warnings, pedantic and experimental tags always fail.
LINTIAN_INFO_KEPT = {}


def lintian_tags(deb):
    checked = run(["lintian", "-EvIL", "+pedantic", deb])
    tags = [line for line in checked.stdout.decode().splitlines() if line[:2] in ("E:", "W:", "I:", "P:", "X:")]
    return checked, [t for t in tags if not (t.startswith("I:") and t.split()[2] in LINTIAN_INFO_KEPT)]


def dpkg(*args):
    return run(["dpkg", *args])


def case_package(tree):
    require_tools("dpkg-deb", "dpkg-shlibdeps", "dpkg-buildflags", "lintian")
    out = tempfile.mkdtemp()
    try:
        deb = make_deb(tree, out)
        version = changelog_field(tree, "Version")
        assert os.path.basename(deb) == f"emberfall_{version}_amd64.deb", deb
        checked, tags = lintian_tags(deb)
        assert checked.returncode == 0 and not tags, (tags, checked.stdout, checked.stderr)

        fields = {f: run(["dpkg-deb", "-f", deb, f]).stdout.decode().strip()
                  for f in ("Package", "Version", "Maintainer", "Depends", "Section")}
        assert fields["Package"] == "emberfall" and fields["Version"] == version, fields
        assert fields["Maintainer"] == changelog_field(tree, "Maintainer"), fields
        assert fields["Section"] == "misc", fields
        # Computed with versions, libstdc++ among them: linked as Debian links it.
        for needed in ("libc6 (>= ", "libstdc++6 (>= ", "libtinfo6 (>= ", "libsdl2-2.0-0 (>= ",
                       "zlib1g (>= "):
            assert needed in fields["Depends"], fields["Depends"]
        assert fields["Depends"].endswith(", console-setup-linux"), fields["Depends"]
        listing = run(["dpkg-deb", "-c", deb]).stdout.decode()
        for path in INSTALLED:
            assert f" ./usr/{path}\n" in listing, (path, listing)
        install_run_and_remove(tree, deb, version)
    finally:
        shutil.rmtree(out)


def install_run_and_remove(tree, deb, version):
    if os.geteuid() != 0:
        raise Skip("installing the package needs root")
    if dpkg("-s", "emberfall").returncode == 0:
        raise Skip("emberfall is installed on this machine already; left as it is")
    # The lock the set-up takes for apt-get, so no two installs cross.
    with open("/tmp/apt.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        installed = dpkg("-i", deb)
        try:
            assert installed.returncode == 0, installed
            files = [f for f in dpkg("-L", "emberfall").stdout.decode().splitlines() if os.path.isfile(f)]
            assert sorted(files) == sorted("/usr/" + p for p in INSTALLED), files
            run_installed(version)
        finally:
            removed = dpkg("--purge", "emberfall")
        assert removed.returncode == 0, removed
        assert dpkg("-s", "emberfall").returncode != 0, "still installed"
        assert not [f for f in files if os.path.lexists(f)], "left behind"


def run_installed(version):
    for program in ("/usr/bin/bbsconfig", "/usr/bin/promo"):
        assert_version(program, version)
    work = tempfile.mkdtemp()
    try:
        assert run(["/usr/bin/bbsconfig", "--set", "BBSNAME=Installed"], cwd=work).returncode == 0
        printed = run(["/usr/bin/bbsconfig", "--print"], cwd=work)
        assert b"BBSNAME Installed\n" in printed.stdout, printed
    finally:
        shutil.rmtree(work)
    desktop = Path("/usr/share/applications/emberfall-promo.desktop").read_text()
    assert "\nExec=promo\n" in desktop and shutil.which("promo") == "/usr/bin/promo", desktop
    # The menu's promo in a window of its own, ended with Ctrl-C.
    require_tools("Xvfb")
    with Display() as display:
        promo = subprocess.Popen(["promo"], env=display.env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        try:
            window = display.find_window("Emberfall")
            display.key(window, "ctrl+c")
            out, err = promo.communicate(timeout=10)
        finally:
            if promo.poll() is None:
                promo.kill()
                promo.communicate()
        assert promo.returncode == 255 and out == b"^C\n", (promo.returncode, out, err)


def case_reproducible(tree):
    """Two builds of one tree, in two folders, with one SOURCE_DATE_EPOCH
    give the same bytes; another SOURCE_DATE_EPOCH gives other bytes, so
    the comparison can fail."""
    require_tools("dpkg-deb", "dpkg-shlibdeps", "dpkg-buildflags")
    out = tempfile.mkdtemp()
    try:
        epoch = int(changelog_field(tree, "Timestamp"))
        first = Path(make_deb(tree, os.path.join(out, "first"), epoch)).read_bytes()
        second_deb = make_deb(tree, os.path.join(out, "second"), epoch)
        second = Path(second_deb).read_bytes()
        if first != second:
            listings = [run(["dpkg-deb", "-c", d]).stdout.decode()
                        for d in (os.path.join(out, "first", os.path.basename(second_deb)), second_deb)]
            raise AssertionError("the two builds differ:\n" + "\n---\n".join(listings))
        later = Path(make_deb(tree, os.path.join(out, "second"), epoch + 86400)).read_bytes()
        assert later != first, "the time stamps are not SOURCE_DATE_EPOCH's"
        print(f"two builds: {len(first)} bytes each, identical")
    finally:
        shutil.rmtree(out)


# The sections every page has, and the variables each page's ENVIRONMENT names.
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
            "EXAMPLES", "AUTHORS", "COPYRIGHT", "SEE ALSO"]
ENVIRONMENT = {"bbsconfig.1": ["TERM", "LC_ALL", "LANG", "NO_COLOR"],
               "promo.1": ["DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "NO_COLOR"]}


def case_manual_pages(tree):
    require_tools("groff", "man", "mandoc")
    for page in ("bbsconfig.1", "promo.1"):
        path = os.path.join(tree.source, "man", page)
        lint = run(["groff", "-ww", "-z", "-man", path])
        assert lint.returncode == 0 and lint.stderr == b"", (page, lint.stderr)
        mandoc = run(["mandoc", "-Tlint", "-Wstyle", path])
        assert mandoc.returncode == 0 and mandoc.stdout == b"" and mandoc.stderr == b"", (page, mandoc)
        # Examples fit a narrow terminal too: groff warns of a line it cannot break.
        for width in ("80", "64"):
            shown = run(["man", "-l", path], env=dict(UTF8, MANWIDTH=width, MANPAGER="cat", PAGER="cat"))
            assert shown.returncode == 0, (page, shown.stderr)
            assert b"warning" not in shown.stderr.lower(), shown.stderr
            text = shown.stdout.decode()
            headings = [line for line in text.splitlines() if line and not line[0].isspace()]
            for section in SECTIONS:
                assert section in headings, (page, section, headings)
            environment = text[text.index("\nENVIRONMENT\n"):text.index("\nEXAMPLES\n")]
            for variable in ENVIRONMENT[page]:
                assert variable in environment, (page, variable)


# What building and running need, and tools only the tests need.
BUILDING = {"g++", "cmake", "make", "pkg-config", "libncurses-dev", "libsdl2-dev", "zlib1g-dev",
            "libpng-dev", "console-setup-linux"}
TESTING = {"python3", "libgtest-dev", "libgmock-dev", "libbenchmark-dev", "tmux", "xvfb", "xdotool",
           "x11-apps", "libx11-dev", "libcairo2-dev", "lintian", "mandoc", "clang", "clang-tidy"}


def case_setup_without_root(tree):
    """As a user who is not root and has no sudo, a missing package is
    named with both ways to install it, and nothing runs. Each list holds
    only what its commands need."""
    fake = tempfile.mkdtemp()
    try:
        # Every package missing, the user 1000, and no sudo on the PATH.
        for name, body in (("dpkg-query", "exit 1"), ("id", "echo 1000")):
            Path(fake, name).write_text(f"#!/bin/sh\n{body}\n")
            os.chmod(os.path.join(fake, name), 0o755)
        script = os.path.join(tree.source, "scripts", "setup.sh")
        missing = {}
        for profile in ("build", "deb", "test"):
            result = subprocess.run(["/bin/sh", script, profile], env={"PATH": fake}, stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=30)
            assert result.returncode == 1 and result.stdout == "", (profile, result)
            lines = result.stderr.splitlines()
            missing[profile] = set(lines[0].split(":", 1)[1].split())
            assert "  sudo apt-get update && sudo apt-get install -y " in result.stderr, result.stderr
            assert "  su -c 'apt-get update && apt-get install -y " in result.stderr, result.stderr
        assert BUILDING <= missing["build"] and not missing["build"] & TESTING, missing["build"]
        assert missing["deb"] == missing["build"] | {"dpkg-dev"}, missing["deb"]
        assert missing["deb"] | TESTING <= missing["test"], missing["test"]
    finally:
        shutil.rmtree(fake)


# A colour set on the terminal: SGR 30 to 37, 90 to 97, or 38;5;n.
COLOUR_SEQUENCE = re.compile(rb"\x1b\[(?:[0-9;]*;)?(?:3[0-7]|9[0-7]|38;5;[0-9]+)m")


def first_screen(binary, env, keys=b""):
    """What bbsconfig sends for its first screen (and after keys), and its
    exit code once Esc and Q have ended it."""
    work = tempfile.mkdtemp()
    pid, fd = spawn(binary, work, env=env)
    try:
        sent, _ = read_until_quiet(fd, until=b"(E)xit and save")
        if keys:
            os.write(fd, keys)
            sent += read_until_quiet(fd)[0]
        for key in (b"\x1b", b"q"):
            os.write(fd, key)
            sent += read_until_quiet(fd)[0]
        _, status = os.waitpid(pid, 0)
    finally:
        os.close(fd)
        shutil.rmtree(work)
    return sent, os.waitstatus_to_exitcode(status)


def case_environment(tree):
    """The locale and NO_COLOR do what the manual pages say (bbsconfig's
    colours and terminal types have tests of their own)."""
    # The drop-file screen's check mark: the PC's in UTF-8, ASCII in C.
    utf8, rc = first_screen(tree.bbsconfig, {}, b"d")
    assert rc == 0 and "\u221a".encode() in utf8, utf8[-400:]
    ascii_only, rc = first_screen(tree.bbsconfig, {"LANG": "C", "LC_ALL": None, "LC_CTYPE": None}, b"d")
    assert rc == 0 and b"Jumper.dat" in ascii_only and max(ascii_only) < 0x80, ascii_only[-400:]

    # promo's closing line on a terminal: coloured unless NO_COLOR. L lets
    # the letters settle, which takes under three seconds; a key then ends.
    require_tools("Xvfb")
    with Display() as display:
        for no_colour in (None, "1"):
            pid, fd = spawn(tree.promo, "/", env=dict(display.env, NO_COLOR=no_colour))
            try:
                window = display.find_window("Emberfall")
                display.key(window, "l")
                time.sleep(3)
                display.key(window, "space")
                said, _ = read_until_quiet(fd, timeout=10, until=b"near you!")
                _, status = os.waitpid(pid, 0)
            finally:
                os.close(fd)
            assert os.waitstatus_to_exitcode(status) == 0, (status, said)
            assert b"Play Emberfall today on a BBS near you!" in said, said
            assert bool(COLOUR_SEQUENCE.search(said)) == (no_colour is None), (no_colour, said)


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[3],
                      Tree(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))))
