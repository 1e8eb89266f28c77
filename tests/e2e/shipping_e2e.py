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


def run(args, cwd=None, env=UTF8, timeout=60):
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, timeout=timeout)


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
    (["--door", "--idle=0"], "--idle takes whole minutes from 1 to 1440, not '0'"),
    (["--idle=5"], "--idle is for --door alone"),
]
# promo's --help lists one option a line, each with what it does.
PROMO_HELP_OPTIONS = ["--scale=sharp", "--scale=nearest", "--window", "--terminal", "--terminal=KIND",
                      "--door[=DROPFILE]", "--idle=MINUTES", "-h, --help", "-V, --version"]
REPORT_BUGS = "Report bugs to: emberfall@example.org"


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
            assert lines[0] == name + " (Emberfall) 1.0.0", lines
            assert lines[1] == "Copyright (C) 2026 the Emberfall companion programs authors.", lines
            assert lines[2].startswith("License MIT"), lines
        for arguments in (["--help"], ["-h"], ["--he"]):
            helped = run([program, *arguments])
            assert helped.returncode == 0 and helped.stdout.startswith(f"Usage: {name}".encode()), helped
            assert helped.stderr == b""
            assert helped.stdout.decode().endswith("\n\n" + REPORT_BUGS + "\n"), helped.stdout
        promo_help = run([tree.promo, "--help"]).stdout.decode().splitlines()
        for option in PROMO_HELP_OPTIONS:
            described = [line for line in promo_help if re.match(rf"  {re.escape(option)}  +\S", line)]
            assert len(described) == 1, (option, promo_help)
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
    expected = f"{os.path.basename(program)} (Emberfall) {version}".encode()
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
        # make install's own copy (GNU's folders, which CMake's rules
        # cannot change after set-up) puts the same files in the same
        # places, byte for byte, from this build as it stands.
        by_make = Path(tempfile.mkdtemp(dir=root))
        env = {k: v for k, v in UTF8.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
        result = run(["make", "-s", "-f", os.path.join(tree.source, "Makefile"), "install-files",
                      f"BUILD={tree.build}", f"DESTDIR={by_make}", "prefix=/opt/emberfall"], env=env)
        assert result.returncode == 0, result
        made = by_make / "opt/emberfall"
        assert sorted(str(p.relative_to(made)) for p in made.rglob("*") if p.is_file()) == sorted(INSTALLED)
        for path in INSTALLED:
            assert (made / path).read_bytes() == (prefix / path).read_bytes(), path
    finally:
        shutil.rmtree(root)


# What each binary package holds, under /usr, besides its own copyright
# and changelog.
PACKAGED = {
    "bbsconfig": ["bin/bbsconfig", "share/man/man1/bbsconfig.1.gz"],
    "emberfall-promo": ["bin/promo", "share/man/man1/promo.1.gz",
                        "share/applications/emberfall-promo.desktop",
                        "share/icons/hicolor/64x64/apps/emberfall-promo.png"],
}
# The libraries each program links, by file name: nothing else may come in.
# bbsconfig reads ACLs through libacl; promo reads terminfo's colour count
# (libtinfo) and calls libchafa alone, none of glib's own functions. Its
# font is built in, already unpacked, so it reads no gzip file and needs no
# zlib. The packages that hold them are
# asked of dpkg, as their names change between releases (trixie's
# libchafa0t64).
LINKED = {
    "bbsconfig": {"libacl.so.1", "libc.so.6", "libgcc_s.so.1", "libstdc++.so.6", "libtinfo.so.6"},
    "emberfall-promo": {"libc.so.6", "libgcc_s.so.1", "libstdc++.so.6", "libSDL2-2.0.so.0", "libchafa.so.0",
                        "libtinfo.so.6", "libX11.so.6"},
}


def packages_holding(libraries):
    """The installed packages that hold these shared libraries, for this
    machine's architecture (not the 32-bit ones clang's tools bring)."""
    multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).stdout.decode().strip()
    found = set()
    for library in libraries:
        listed = run(["dpkg", "-S", "*/" + library]).stdout.decode()
        holders = {owner.split(":")[0] for line in listed.splitlines()
                   if line.endswith(f"/{multiarch}/{library}") and not line.startswith("diversion ")
                   for owner in line.split(": ")[0].split(", ")}
        assert len(holders) == 1, (library, listed)
        found |= holders
    return found


def make_deb(tree, folder, epoch=None, umask=0o022):
    """Runs the package build into folder; returns the .changes file's path."""
    # A few compilers at a time, so that the tests running beside this one
    # keep their pace.
    env = dict(UTF8, JOBS="4")
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    made = subprocess.run(["sh", os.path.join(tree.source, "scripts", "make_deb.sh"), tree.source, folder],
                          env=env, capture_output=True, timeout=280, preexec_fn=lambda: os.umask(umask))
    assert made.returncode == 0, made.stderr.decode(errors="replace")[-3000:]
    return made.stdout.decode().strip()


def changed_files(changes):
    """The files a .changes file lists, by name."""
    text = Path(changes).read_text()
    files = text[text.index("\nFiles:\n") + len("\nFiles:\n"):]
    return sorted(line.split()[-1] for line in files.splitlines() if line.startswith(" "))


def changelog_field(tree, field):
    return run(["dpkg-parsechangelog", "-l", os.path.join(tree.source, "debian", "changelog"),
                "-S", field]).stdout.decode().strip()


# Info tags lintian may give and why they stay; none today. Errors,
# warnings, pedantic and experimental tags always fail.
LINTIAN_INFO_KEPT = {}


# The package follows the policy of Debian's current release, 4.7.2
# (trixie); bookworm's lintian knows policies up to 4.6.2 and warns of any
# newer one, which says only that it is the older of the two.
LINTIAN_SUPPRESSED = "newer-standards-version"


def lintian_tags(changes):
    checked = run(["lintian", "-EvIL", "+pedantic", "--suppress-tags", LINTIAN_SUPPRESSED, changes])
    tags = [line for line in checked.stdout.decode().splitlines() if line[:2] in ("E:", "W:", "I:", "P:", "X:")]
    return checked, [t for t in tags if not (t.startswith("I:") and t.split()[2] in LINTIAN_INFO_KEPT)]


def dpkg(*args, lock_wait_s=120):
    """dpkg, waiting while another program's apt or dpkg holds dpkg's lock
    (dpkg itself would fail at once)."""
    deadline = time.monotonic() + lock_wait_s
    while True:
        result = run(["dpkg", *args], timeout=120)
        if b"lock" not in result.stderr or time.monotonic() > deadline:
            return result
        time.sleep(2)


def case_package(tree):
    """The source package and the two binary packages with their debug
    symbols, built under a umask that lets others read nothing: lintian
    clean, each package holding its own files and depending on what its
    program links."""
    require_tools("dpkg-buildpackage", "dh", "lintian")
    out = tempfile.mkdtemp()
    try:
        changes = make_deb(tree, out, umask=0o077)
        version = changelog_field(tree, "Version")
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        assert os.path.basename(changes) == f"emberfall_{version}_{arch}.changes", changes
        assert changed_files(changes) == sorted(
            [f"emberfall_{version}.dsc", f"emberfall_{version}.tar.xz", f"emberfall_{version}_{arch}.buildinfo"]
            + [f"{name}{debug}_{version}_{arch}.deb" for name in PACKAGED for debug in ("", "-dbgsym")]), changes
        checked, tags = lintian_tags(changes)
        assert checked.returncode == 0 and not tags, (tags, checked.stdout, checked.stderr)

        debs = {name: os.path.join(out, f"{name}_{version}_{arch}.deb") for name in PACKAGED}
        for name, deb in debs.items():
            fields = {f: run(["dpkg-deb", "-f", deb, f]).stdout.decode().strip()
                      for f in ("Package", "Version", "Maintainer", "Depends", "Recommends", "Section")}
            assert fields["Package"] == name and fields["Version"] == version, fields
            assert fields["Maintainer"] == changelog_field(tree, "Maintainer"), fields
            assert fields["Section"] == "misc", fields
            # Computed with versions: linked as Debian links it.
            depends = {d.split(" (")[0] for d in fields["Depends"].split(", ")}
            assert depends == packages_holding(LINKED[name]), (name, fields["Depends"])
            assert "libc6 (>= " in fields["Depends"], fields["Depends"]
            # promo's font is built in: nothing recommended, so that a
            # plain apt install brings no keyboard questions.
            assert fields["Recommends"] == "", fields
            listing = run(["dpkg-deb", "-c", deb]).stdout.decode()
            for path in PACKAGED[name] + [f"share/doc/{name}/copyright", f"share/doc/{name}/changelog.gz"]:
                assert f" ./usr/{path}\n" in listing, (path, listing)
            # Every file readable by all, whatever the umask of the build.
            for line in listing.splitlines():
                assert line.startswith(("drwxr-xr-x root/root", "-rw-r--r-- root/root",
                                        "-rwxr-xr-x root/root")), line
        install_run_and_remove(tree, debs, version)
    finally:
        shutil.rmtree(out)


def install_run_and_remove(tree, debs, version):
    if os.geteuid() != 0:
        raise Skip("installing the packages needs root")
    installed_already = [name for name in debs if dpkg("-s", name).returncode == 0]
    if installed_already:
        raise Skip(f"{', '.join(installed_already)} installed on this machine already; left as it is")
    # The lock the set-up takes for apt-get, so no two installs cross.
    with open("/tmp/apt.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        installed = dpkg("-i", *debs.values())
        files = []
        try:
            assert installed.returncode == 0, installed
            for name in debs:
                owned = [f for f in dpkg("-L", name).stdout.decode().splitlines() if os.path.isfile(f)]
                assert sorted(owned) == sorted(["/usr/" + p for p in PACKAGED[name]]
                                               + [f"/usr/share/doc/{name}/copyright",
                                                  f"/usr/share/doc/{name}/changelog.gz"]), owned
                files += owned
            run_installed(version)
        finally:
            removed = dpkg("--purge", *debs)
        assert removed.returncode == 0, removed
        for name in debs:
            assert dpkg("-s", name).returncode != 0, f"{name} still installed"
        assert not [f for f in files if os.path.lexists(f)], "left behind"


def run_installed(version):
    # A site's rebuild (1.0.0+site1) carries the release's programs.
    for program in ("/usr/bin/bbsconfig", "/usr/bin/promo"):
        assert_version(program, re.split(r"[+~]", version)[0])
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


def built_packages(changes):
    folder = os.path.dirname(changes)
    return {name: Path(folder, name).read_bytes() for name in changed_files(changes) if name.endswith(".deb")}


def case_reproducible(tree):
    """Two builds of one tree, in two folders, under two umasks, with one
    SOURCE_DATE_EPOCH give the same bytes in every binary package, debug
    symbols included; another SOURCE_DATE_EPOCH gives other bytes, so the
    comparison can fail."""
    require_tools("dpkg-buildpackage", "dh")
    out = tempfile.mkdtemp()
    try:
        epoch = int(changelog_field(tree, "Timestamp"))
        first = built_packages(make_deb(tree, os.path.join(out, "first"), epoch, umask=0o027))
        second = built_packages(make_deb(tree, os.path.join(out, "second"), epoch))
        assert sorted(first) == sorted(second) and len(first) == 4, (sorted(first), sorted(second))
        differing = [name for name in first if first[name] != second[name]]
        if differing:
            listings = [run(["dpkg-deb", "-c", os.path.join(out, folder, name)]).stdout.decode()
                        for name in differing for folder in ("first", "second")]
            raise AssertionError(f"the two builds differ in {differing}:\n" + "\n---\n".join(listings))
        later = built_packages(make_deb(tree, os.path.join(out, "second"), epoch + 86400))
        assert all(later[name] != first[name] for name in first), "the time stamps are not SOURCE_DATE_EPOCH's"
        print(f"two builds: {len(first)} packages, {sum(map(len, first.values()))} bytes, identical")
    finally:
        shutil.rmtree(out)


def case_font_built_in(tree):
    """promo carries its font: on a machine without the system's console
    fonts (hidden under an empty tmpfs in a mount namespace of our own),
    run from an empty folder, it gets as far as the display, whose failure
    is the one it names, and draws its show as a door on standard output."""
    require_tools("unshare", "mount")
    empty = tempfile.mkdtemp()
    script = ('mount -t tmpfs none /usr/share/consolefonts && ls -A /usr/share/consolefonts && '
              'SDL_VIDEODRIVER=dummy "$1" --window < /dev/null; echo "window=$?"; '
              'sleep 6 | timeout 4 "$1" --door | head -c 4000 | od -An -c | tr -d " \n"')
    try:
        result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", tree.promo], cwd=empty,
                                env=UTF8, capture_output=True, text=True, timeout=60)
    finally:
        shutil.rmtree(empty)
    if "mount:" in result.stderr or "unshare:" in result.stderr:
        raise Skip("no mounting here: " + result.stderr.strip())
    lines = result.stdout.splitlines()
    # Nothing listed: the fonts are gone for this run.
    assert lines[0] == "BGI Error: Graphics not initialized (use InitGraph)", result
    assert "window=1" in lines, result
    assert 'the video driver "dummy" shows no window' in result.stderr, result.stderr
    assert "font" not in result.stderr, result.stderr
    # The door, its caller answering nothing, still draws its frames:
    # cursor positions, and the stars as code page 437's small marks (the
    # middle dot, byte 0xFA, which od shows as 372; some of the 200 stars
    # sit in the middle of their cells in every frame).
    door = lines[-1]
    assert "033[" in door and "372" in door, door[:400]


# The sections every page has, and the variables each page's ENVIRONMENT names.
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
            "EXAMPLES", "AUTHORS", "REPORTING BUGS", "COPYRIGHT", "SEE ALSO"]
# Every code each program can end with, which its EXIT STATUS must name:
# bbsconfig's DOS error numbers and 105 (no terminal to draw on), memory
# and other failures, and the signals it ends on; promo's window and
# terminal endings.
EXIT_CODES = {"bbsconfig.1": {0, 2, 3, 4, 5, 100, 101, 105, 203, 217, 255,
                              129, 131, 134, 138, 140, 142, 143, 152, 154, 155},
              "promo.1": {0, 1, 2, 101, 129, 131, 143, 255}}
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
            exit_status = text[text.index("\nEXIT STATUS\n"):text.index("\nENVIRONMENT\n")]
            named = {int(n) for n in re.findall(r"\b\d+\b", exit_status)}
            assert EXIT_CODES[page] <= named, (page, sorted(EXIT_CODES[page] - named))
            bugs = text[text.index("\nREPORTING BUGS\n"):text.index("\nCOPYRIGHT\n")]
            assert REPORT_BUGS in " ".join(bugs.split()), (page, bugs)


# What building and running need, and tools only the tests need.
BUILDING = {"g++", "cmake", "make", "pkgconf", "libncurses-dev", "libsdl2-dev", "libchafa-dev", "zlib1g-dev",
            "libpng-dev", "console-setup-linux"}
TESTING = {"python3", "libgtest-dev", "libgmock-dev", "libbenchmark-dev", "tmux", "xvfb", "xdotool",
           "x11-apps", "libx11-dev", "libcairo2-dev", "lintian", "mandoc", "clang", "clang-tidy"}


def fake_commands(folder, commands):
    """Shell scripts named after commands, in a folder made the whole PATH."""
    for name, body in commands.items():
        Path(folder, name).write_text(f"#!/bin/sh\n{body}\n")
        os.chmod(os.path.join(folder, name), 0o755)


def run_setup(tree, profile, path, stdin=subprocess.DEVNULL):
    script = os.path.join(tree.source, "scripts", "setup.sh")
    return subprocess.run(["/bin/sh", script, profile], env={"PATH": path}, stdin=stdin,
                          capture_output=True, text=True, timeout=30)


def case_setup_without_root(tree):
    """As a user who is not root and has no sudo, a missing package is
    named with the one way to install it (su), and nothing runs; a sudo
    that would ask for a password where none can be typed is offered too.
    Each list holds only what its commands need, and the commands printed
    install it as root's own path would (recommended packages for the test
    tools alone). A user whose sudo refuses, at a terminal, has been told
    the packages before sudo asked, and is not offered sudo again, nor
    told that apt-get failed."""
    fake = tempfile.mkdtemp()
    try:
        # Every package missing, the user 1000, and no sudo on the PATH:
        # only the text tools the script reads debian/control with.
        fake_commands(fake, {"dpkg-query": "exit 1", "id": "echo 1000"})
        for tool in ("awk", "sed", "tr", "grep", "dirname", "wc"):
            os.symlink(shutil.which(tool), os.path.join(fake, tool))
        missing = {}
        for profile in ("bbsconfig", "build", "deb", "test"):
            result = run_setup(tree, profile, fake)
            assert result.returncode == 1 and result.stdout == "", (profile, result)
            lines = result.stderr.splitlines()
            missing[profile] = set(lines[0].split(":", 1)[1].split())
            install = "apt-get install -y " + ("" if profile == "test" else "--no-install-recommends ")
            packages = " ".join(lines[0].split(":", 1)[1].split())
            assert "sudo" not in result.stderr, result.stderr
            assert f"  su -c 'apt-get update && {install}{packages}'\n" in result.stderr, result.stderr
        assert BUILDING <= missing["build"] and not missing["build"] & TESTING, missing["build"]
        # bbsconfig alone needs no console font, nor the keyboard set-up
        # that comes with its package.
        assert missing["bbsconfig"] == missing["build"] - {"console-setup-linux"}, missing["bbsconfig"]
        assert missing["deb"] == missing["build"] | {"dpkg-dev", "debhelper", "build-essential", "git"}, \
            missing["deb"]
        assert missing["deb"] | TESTING <= missing["test"], missing["test"]

        # sudo there, wanting a password, and no terminal to type it at:
        # offered to a member of the sudo group, not to another user.
        for groups, offered in (("users sudo", True), ("users", False)):
            fake_commands(fake, {"sudo": 'echo "sudo: a password is required" >&2; exit 1',
                                 "id": f'[ "$1" = -Gn ] && echo {groups} || echo 1000'})
            result = run_setup(tree, "build", fake)
            assert result.returncode == 1, result
            said = "  sudo apt-get update && sudo apt-get install -y --no-install-recommends " in result.stderr
            assert said == offered, (groups, result.stderr)
            assert "  su -c 'apt-get update && apt-get install" in result.stderr, result.stderr

        # sudo there but refusing this user, asked at a terminal; apt-get
        # leaves a mark if it is ever run.
        ran_apt = os.path.join(fake, "apt-get-ran")
        fake_commands(fake, {"sudo": 'echo "Sorry, user may not run sudo." >&2; exit 1',
                             "apt-get": f"echo ran > {ran_apt}", "env": 'exec "$@"'})
        controller, terminal = os.openpty()
        try:
            result = run_setup(tree, "build", fake, stdin=terminal)
        finally:
            os.close(controller)
            os.close(terminal)
        assert result.returncode == 1 and not os.path.exists(ran_apt), result
        assert "apt-get failed" not in result.stderr, result.stderr
        # The list came first, on standard output, before sudo's answer.
        assert result.stdout.startswith("== installing ") and " with sudo: " in result.stdout, result.stdout
        assert "sudo" not in result.stderr.replace("Sorry, user may not run sudo.", ""), result.stderr
        assert "  su -c 'apt-get update && apt-get install -y --no-install-recommends " in result.stderr, \
            result.stderr
    finally:
        shutil.rmtree(fake)


def case_setup_release_lacks(tree):
    """On a release that has no package of a test tool (trixie has no
    mlterm), the set-up installs the rest and says which it left out; a
    package the build needs is never left out, so that apt names it."""
    fake = tempfile.mkdtemp()
    try:
        asked = os.path.join(fake, "apt-get-install")
        # Root, every package missing, package lists there, apt knowing
        # every package but mlterm and cmake; the install's arguments kept.
        fake_commands(fake, {
            "dpkg-query": "exit 1", "id": "echo 0", "ls": "exit 0",
            "env": 'while [ "${1#*=}" != "$1" ]; do export "$1"; shift; done; exec "$@"',
            "apt-cache": 'case "$2" in mlterm|cmake) echo "  Candidate: (none)" ;;'
                         ' *) echo "  Candidate: 1.0" ;; esac',
            "apt-get": f'[ "$1" = update ] && exit 0; echo "$@" > {asked}; exit 100'})
        for tool in ("awk", "sed", "tr", "grep", "dirname", "mktemp", "cat", "wc", "rm"):
            os.symlink(shutil.which(tool), os.path.join(fake, tool))
        result = run_setup(tree, "test", fake)
        assert result.returncode == 1, result
        assert "== mlterm: not in this release's packages; its cases skip\n" in result.stdout, result.stdout
        installed = set(Path(asked).read_text().split())
        assert "mlterm" not in installed, installed
        assert {"cmake", "xterm", "kitty", "tmux"} <= installed, installed
        assert "== cmake:" not in result.stdout, result.stdout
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
