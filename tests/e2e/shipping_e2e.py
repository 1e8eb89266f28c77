"""The programs as a user or a script meets them: options, installing, the
Debian package, the manual pages.
Usage: shipping_e2e.py BUILD_DIR SOURCE_DIR CASE"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import require_tools, run_case  # noqa: E402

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


def case_options(tree):
    for program in (tree.bbsconfig, tree.promo):
        name = os.path.basename(program).encode()
        version = run([program, "--version"])
        assert version.returncode == 0 and version.stdout == name + b" 1.0.0\n", version
        helped = run([program, "--help"])
        assert helped.returncode == 0 and helped.stdout.startswith(b"Usage: " + name), helped
        assert helped.stderr == b""
        for wrong in (["--bogus"], ["-x"], ["--version", "extra"], ["--set"]):
            if program == tree.promo and wrong == ["--set"]:
                continue
            result = run([program, *wrong])
            assert result.returncode == 2, (program, wrong, result)
            assert result.stdout == b"" and result.stderr.startswith(b"Usage:"), result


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
        # A save that fails reports as the editor does.
        os.chmod(path, 0o444)
        failed = run([tree.bbsconfig, "--set", "DIGI=on"], cwd=work)
        assert failed.returncode == 5, failed
        assert failed.stdout == b"Runtime error 005 at SaveConfig create.\n", failed
    finally:
        shutil.rmtree(work)


def case_install(tree):
    root = tempfile.mkdtemp()
    try:
        env = dict(UTF8, DESTDIR=root)
        result = run(["cmake", "--install", tree.build, "--prefix", "/opt/emberfall"], env=env)
        assert result.returncode == 0, result
        for path in ("bin/bbsconfig", "bin/promo", "share/man/man1/bbsconfig.1",
                     "share/man/man1/promo.1"):
            assert os.path.isfile(os.path.join(root, "opt/emberfall", path)), path
        for program in ("bbsconfig", "promo"):
            version = run([os.path.join(root, "opt/emberfall/bin", program), "--version"])
            assert version.returncode == 0 and version.stdout.startswith(program.encode()), version
    finally:
        shutil.rmtree(root)


def case_package(tree):
    require_tools("cpack", "dpkg-deb")
    out = tempfile.mkdtemp()
    try:
        made = run(["cpack", "-G", "DEB", "-B", out, "--config",
                    os.path.join(tree.build, "CPackConfig.cmake")])
        assert made.returncode == 0, made
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        assert debs == ["emberfall_1.0.0_amd64.deb"], debs
        deb = os.path.join(out, debs[0])
        fields = {f: run(["dpkg-deb", "-f", deb, f]).stdout.decode().strip()
                  for f in ("Package", "Version", "Maintainer", "Depends", "Description")}
        assert fields["Package"] == "emberfall" and fields["Version"] == "1.0.0", fields
        assert fields["Maintainer"] and fields["Description"], fields
        for needed in ("libncursesw6", "libsdl2-2.0-0", "console-setup-linux"):
            assert needed in fields["Depends"], fields["Depends"]
        listing = run(["dpkg-deb", "-c", deb]).stdout.decode()
        for path in ("./usr/bin/bbsconfig", "./usr/bin/promo", "./usr/share/man/man1/bbsconfig.1",
                     "./usr/share/man/man1/promo.1"):
            assert path in listing, listing
        root = os.path.join(out, "root")
        assert run(["dpkg-deb", "-x", deb, root]).returncode == 0
        for program in ("bbsconfig", "promo"):
            version = run([os.path.join(root, "usr/bin", program), "--version"])
            assert version.returncode == 0 and version.stdout == program.encode() + b" 1.0.0\n", version
    finally:
        shutil.rmtree(out)


def case_manual_pages(tree):
    require_tools("groff", "man")
    for page in ("bbsconfig.1", "promo.1"):
        path = os.path.join(tree.source, "man", page)
        lint = run(["groff", "-ww", "-z", "-man", path])
        assert lint.returncode == 0 and lint.stderr == b"", (page, lint.stderr)
        shown = run(["man", "-l", path], env=dict(UTF8, MANWIDTH="80", MANPAGER="cat", PAGER="cat"))
        assert shown.returncode == 0 and b"EXIT STATUS" in shown.stdout, (page, shown.stderr)
        assert b"warning" not in shown.stderr.lower(), shown.stderr


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[3],
                      Tree(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))))
