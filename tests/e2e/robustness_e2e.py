# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""Faults, signals, resizes and bad input against the real programs.
Usage: robustness_e2e.py BUILD_DIR CASE"""

import os
import random
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsconfig_e2e as e2e  # noqa: E402
from cp437_glyphs import shown  # noqa: E402
from e2e_case import Skip, require_tools, run_case  # noqa: E402
from pty_session import read_until_quiet, spawn  # noqa: E402
from tmux_terminal import Terminal  # noqa: E402


class Programs:
    """The built programs the cases drive, in BUILD_DIR/bin."""

    def __init__(self, build):
        self.bbsconfig = os.path.join(build, "bin", "bbsconfig")
        self.promo = os.path.join(build, "bin", "promo")
        self.close_window = os.path.join(build, "bin", "x_close_window")


# Where each screen is reached from the main screen, and text it shows.
SCREENS = [("main screen", [], "Emberfall BBS configuration."),
           ("drop-file", ["d"], "[select drop-file type]"),
           ("fossils", ["f"], "Fossil Support"),
           ("locked baud", ["l"], "[Locked Baud]"),
           ("com port", ["c"], "[com-port]"),
           ("sysop name", ["s"], "[SysOp Name]"),
           ("BBS name", ["b"], "[BBS Name]"),
           ("typing a name", ["s", "f", "half a na"], "[enter new first name] half a na")]


def figure(name, value):
    print(f"figure: {name}: {value}")


# --- saving under real limits -------------------------------------------

def run_set(bbsconfig, work, limit=None):
    def limited():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([bbsconfig, "--set", "BBSNAME=Changed"], cwd=work, capture_output=True,
                          preexec_fn=limited, timeout=30)


def case_file_size_limits(programs):
    old = b"BBSNAME Old\r\nFOSSIL\r\n"
    work = tempfile.mkdtemp()
    path = Path(work, "EFLBBS.CFG")
    tried = intact = 0
    try:
        new_size = 516 + len("Changed") - len("Quiet Harbor BBS") + len("FOSSIL\r\n")
        for limit in [0, 1, 20, 100, 300, new_size - 1, new_size, new_size + 100]:
            path.write_bytes(old)
            result = run_set(programs.bbsconfig, work, limit)
            tried += 1
            if limit < new_size:
                assert result.returncode == 101, (limit, result)
                assert result.stdout == b"Runtime error 101 at SaveConfig write.\n", result.stdout
                assert path.read_bytes() == old, limit
            else:
                assert result.returncode == 0, (limit, result)
                assert b"BBSNAME Changed\r\n" in path.read_bytes()
            assert sorted(os.listdir(work)) == ["EFLBBS.CFG"], os.listdir(work)
            intact += 1
        figure("file-size limits tried, old file whole or new file whole", f"{intact} of {tried}")
    finally:
        shutil.rmtree(work)


def case_full_disk_and_read_only(programs):
    """A full disk and a read-only folder, in a mount namespace of our own;
    the tmpfs goes with the namespace, the empty folder under it is ours."""
    require_tools("unshare", "mount")
    mount_point = tempfile.mkdtemp()
    try:
        result = in_mount_namespace(programs.bbsconfig, mount_point)
    finally:
        shutil.rmtree(mount_point)
    if "mount:" in result.stderr or "unshare:" in result.stderr:
        raise Skip("no mounting here: " + result.stderr.strip())
    out = result.stdout
    assert "full=101" in out and "Runtime error 101 at SaveConfig write." in out, out
    assert "full-old-whole" in out, out
    assert ".EFLBBS" not in out, "a temporary file was left: " + out
    assert "readonly=5" in out and "Runtime error 005 at SaveConfig create." in out, out
    assert "readonly-old-whole" in out, out
    figure("full tmpfs and read-only folder", "old file whole in 2 of 2")


def in_mount_namespace(bbsconfig, mount_point):
    bbsconfig = shlex.quote(bbsconfig)
    script = f"""
set -e
dir={shlex.quote(mount_point)}
mount -t tmpfs -o size=64k tmpfs "$dir"
# A fresh tmpfs is 1777; root's file in a folder anyone may write is no
# file root may save (anyone could have moved it in), and not this case's.
chmod 755 "$dir"
printf 'BBSNAME Old\\r\\n' > "$dir/EFLBBS.CFG"
dd if=/dev/zero of="$dir/filler" bs=1k count=1000 2>/dev/null || true
cd "$dir"; set +e
{bbsconfig} --set BBSNAME=Changed; echo "full=$?"
cmp -s EFLBBS.CFG /dev/stdin <<EOF2 && echo full-old-whole
BBSNAME Old\r
EOF2
ls -A | tr '\\n' ' '; echo
rm -f filler; cd /; mount -o remount,ro "$dir"; cd "$dir"
{bbsconfig} --set BBSNAME=Changed; echo "readonly=$?"
grep -q 'BBSNAME Old' EFLBBS.CFG && echo readonly-old-whole
"""
    return subprocess.run(["unshare", "-m", "sh", "-c", script], capture_output=True, text=True,
                          timeout=60)


# --- signals and resizes in every screen ---------------------------------

def reach(term, keys, text):
    for key in keys:
        term.send(key)
    term.wait_text(text)


# Each signal whose default action ends a program, and the exit code;
# Ctrl-C's SIGINT is a break (255).
ENDING_SIGNALS = [(signal.SIGINT, 255), (signal.SIGUSR1, 138), (signal.SIGUSR2, 140), (signal.SIGALRM, 142),
                  (signal.SIGXCPU, 152), (signal.SIGVTALRM, 154), (signal.SIGPROF, 155),
                  (signal.SIGABRT, 134), (signal.SIGTERM, 143), (signal.SIGHUP, 129),
                  (signal.SIGQUIT, 131), (signal.SIGPWR, 158), (signal.SIGSTKFLT, 144),
                  (signal.SIGPIPE, 141), (signal.SIGIO, 157), (signal.SIGRTMIN, 128 + signal.SIGRTMIN),
                  (signal.SIGRTMAX, 128 + signal.SIGRTMAX),
                  # A fault's signal ends it by the signal itself, which the
                  # shell counts the same.
                  (signal.SIGSYS, 159), (signal.SIGTRAP, 133), (signal.SIGSEGV, 139), (signal.SIGBUS, 135)]
# The signals a user, a hang-up or a shutdown sends: tried in every screen
# and in the middle of a save; the rest in one screen, as the way a signal
# is caught does not depend on the screen.
COMMON_SIGNALS = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT}
SAVING = ("saving", ["e"], None)
SIGNALS_BY_SCREEN = [(number, code, screen)
                     for number, code in ENDING_SIGNALS
                     for screen in (SCREENS + [SAVING] if number in COMMON_SIGNALS else [SCREENS[1]])]

NO_SANITIZER_FAULT_HANDLERS = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "handle_segv=0",
                                                      "handle_sigbus=0", "handle_sigfpe=0"]))


def case_signals_everywhere(programs):
    # A fault's core would land in the settings folder.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    # Under the sanitizers their report would answer a fault's signal where
    # the default does otherwise; the default is what is checked.
    os.environ["ASAN_OPTIONS"] = NO_SANITIZER_FAULT_HANDLERS
    tried = restored = 0
    for number, code, (name, keys, text) in SIGNALS_BY_SCREEN:
        with Terminal() as term:
            old = b"SYSOPFIRST Steady\r\nBBSNAME Keep\r\n"
            work = e2e.new_work(term, old)
            e2e.start(term, work, programs.bbsconfig)
            pid = term.child_pid("bbsconfig")
            if text is None:
                # In the middle of a save: the signals come while E runs.
                term.send("b", "b", "New", "Enter", "Escape")
                term.wait_text("(B)BS Name [New]")
                term.send("e")
                for _ in range(20):
                    try:
                        os.kill(pid, number)
                    except ProcessLookupError:
                        break
                    time.sleep(0.001)
            else:
                reach(term, keys, text)
                os.kill(pid, number)
            rc = e2e.finish(term, work)  # also compares stty -a before and after
            e2e.assert_normal_screen(term)
            # The normal screen and the cursor shown.
            state = term._tmux("display", "-p", "#{alternate_on} #{cursor_flag}").stdout.split()
            assert state == ["0", "1"], (name, number, state)
            saved = e2e.read_file(work)
            tried += 1
            if text is None:
                assert rc in (0, code), (name, number, rc)
                assert saved == old or saved.startswith(b"SYSOPFIRST Steady\r\nSYSOPLAST Darnel\r\n"
                                                        b"BBSNAME New\r\n"), saved
                assert saved == old or saved.endswith(b";PORT4 02E8 3\r\n")
            else:
                assert rc == code, (name, number, rc)
                assert saved == old, (name, number)
            assert sorted(os.listdir(work)) == ["EFLBBS.CFG"], os.listdir(work)
            restored += 1
    figure("signals x screens, terminal restored and file whole", f"{restored} of {tried}")


def case_resize_everywhere(programs):
    tried = 0
    for name, keys, text in SCREENS:
        with Terminal() as term:
            work = e2e.new_work(term, b"BBSTYPE PCB14\r\n")
            e2e.start(term, work, programs.bbsconfig)
            reach(term, keys, text)
            time.sleep(0.1)
            before = term.screen()
            term.resize(40, 12)
            term.wait_text("Make the terminal")
            term.resize(80, 25)
            after = term.wait_for(lambda s: "Make the terminal" not in s and text in s)
            time.sleep(0.2)
            after = term.screen()
            assert after == before, f"{name}: redrawn differently\n{before}\n---\n{after}"
            if name == "typing a name":
                term.send("me", "Enter")
                term.wait_text("(F)irst Name [half a name]")
            term.send("Escape", "Escape")
            time.sleep(0.1)
            term.send("q")
            assert e2e.finish(term, work) == 0, name
            assert e2e.read_file(work) == b"BBSTYPE PCB14\r\n"
            tried += 1
    figure("resizes to 40 x 12 and back", f"{tried} screens, each redrawn the same, no key produced")


# --- bad input -----------------------------------------------------------

# Every byte that a value can hold: CR, LF and Ctrl-Z end a line or the file.
VALUE_BYTES = bytes(b for b in range(256) if b not in (10, 13, 26))
# Field sizes that keep every row of the main screen within 80 columns, so
# nothing wraps under the rows written at fixed places.
FIELDS = [("SYSOPFIRST", 30), ("SYSOPLAST", 30), ("BBSNAME", 50), ("BBSTYPE", 50),
          ("LOCKBAUD", 50), ("COMPORT", 20)]
ESCAPE_SEQUENCE = re.compile(r"\x1b(\[[0-9;?<=>]*[ -/]*[@-~]|[()][0-9A-Za-z]|[=>78MDEc]|\][^\x07]*\x07)")


def values_of(chunk):
    values, at = {}, 0
    for key, size in FIELDS:
        values[key] = chunk[at:at + size]
        at += size
    return values


def case_all_bytes(programs):
    per_file = sum(size for _, size in FIELDS)
    shown_bytes = 0
    stream_bytes = 0
    for part in range(0, len(VALUE_BYTES), per_file):
        values = values_of(VALUE_BYTES[part:part + per_file])
        with Terminal() as term:
            work = e2e.new_work(term, b"".join(k.encode() + b" " + v + b"\r\n" for k, v in values.items()))
            stream_bytes += check_stream(programs.bbsconfig, work, values)
            e2e.start(term, work, programs.bbsconfig)
            rows = term.wait_text("(E)xit and save").split("\n")
            separator = " " if values["SYSOPLAST"] else ""
            expected = ["(S)ysOp Name [" + shown(values["SYSOPFIRST"]) + separator + shown(values["SYSOPLAST"]) + "]",
                        "(B)BS Name [" + shown(values["BBSNAME"]) + "]",
                        "(D)rop File [" + shown(values["BBSTYPE"]) + "]",
                        "(F)ossils",
                        ("Force (C)omport " + shown(values["COMPORT"])) if values["COMPORT"] else "Force (C)omport",
                        "(L)ocked-Baud [" + shown(values["LOCKBAUD"]) + "]"]
            # A no-break space (255) may come back from tmux as a blank.
            for want, have in zip(expected, rows[5:11]):
                assert want.replace("\u00a0", " ").rstrip() == have.replace("\u00a0", " ").rstrip(), (want, have)
            shown_bytes += sum(len(v) for v in values.values())
            term.send("r", "r", "e")
            assert e2e.finish(term, work) == 0
            saved = e2e.read_file(work)
            for key, value in values.items():
                if key == "COMPORT" or not value:
                    assert b"COMPORT " not in saved  # no number: not written
                else:
                    assert key.encode() + b" " + value + b"\r\n" in saved, key
    figure("byte values shown as their glyph", f"{shown_bytes} of {len(VALUE_BYTES)} a value can hold "
           "(10, 13 and 26 end a line or the file)")
    figure("control bytes from values in the terminal stream", f"0 in {stream_bytes} bytes")


def check_stream(bbsconfig, work, values):
    """The bytes sent to the terminal: no control byte outside the
    terminal's own sequences, so no value can reach it as one."""
    pid, fd = spawn(bbsconfig, work)
    stream = b""
    for keys in (b"", b"d", b"\x1b", b"s", b"\x1b", b"b", b"\x1b", b"l", b"\x1b", b"c", b"\x1b"):
        if keys:
            os.write(fd, keys)
        stream += read_quiet(fd)
    os.write(fd, b"q")
    stream += read_quiet(fd)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    assert os.waitstatus_to_exitcode(status) == 0, (status, stream[-300:])
    assert b"Jumper.dat" in stream and b"[Locked Baud]" in stream
    text = ESCAPE_SEQUENCE.sub("", stream.decode("utf-8"))
    stray = [c for c in text if (ord(c) < 32 and c not in "\r\n\b") or 0x7F <= ord(c) < 0xA0]
    assert not stray, f"control bytes reached the terminal: {stray[:20]!r}"
    for value in values.values():
        for glyph in shown(value):
            assert glyph in text, f"{glyph!r} never reached the terminal"
    return len(stream)


def read_quiet(fd, quiet=0.3, timeout=10):
    return read_until_quiet(fd, quiet=quiet, timeout=timeout)[0]


def case_paste_100k(programs):
    with Terminal() as term:
        work = e2e.new_work(term)
        e2e.start(term, work, programs.bbsconfig)
        term.send("b", "b")
        term.wait_text("[enter new BBS name]")
        pasted = os.path.join(term.dir, "paste.txt")
        letters = "".join(random.Random(1).choice("abcdefghijklmnopqrstuvwxyz ") for _ in range(100 * 1024))
        Path(pasted).write_text(letters)
        started = time.monotonic()
        term.paste_file(pasted)
        term.send("Enter")
        term.wait_text("(B)BS Name [" + letters[:60], timeout=30)
        took = time.monotonic() - started
        term.send("Escape", "e")
        assert e2e.finish(term, work) == 0
        saved = e2e.read_file(work)
        assert b"BBSNAME " + letters[:126].encode() + b"\r\n" in saved, saved[:300]
        figure("100 KB pasted into a name", f"126 characters taken, done in {took:.1f} s")


def case_random_keys(programs):
    rng = random.Random(20261222)
    printable = [chr(c) for c in range(32, 127) if chr(c) not in "qQeE[O"]
    # Cursor, editing and function keys, but never PgDn, which quits.
    sequences = ["\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~",
                 "\x1b[5~", "\x1bOP", "\x1bOQ", "\x1b[15~", "\x1b[21~", "\x1b[1;5A", "\x1bOA"]
    controls = [chr(c) for c in range(1, 32) if c not in (3, 26)] + ["\x7f"]
    utf8 = ["\u00e9", "\u00f6", "\u20ac", "\u221a", "\u2588"]
    old = b"BBSNAME Untouched\r\nFOSSIL\r\nLOCKBAUD 2400\r\n"
    work = tempfile.mkdtemp()
    path = Path(work, "EFLBBS.CFG")
    path.write_bytes(old)
    pid, fd = spawn(programs.bbsconfig, work)
    sent = 0
    try:
        # Keys typed before the program has the terminal belong to the
        # terminal's own line discipline (Ctrl-\ would quit it there).
        first = b""
        while b"(E)xit and save" not in first:
            chunk = read_quiet(fd, quiet=1.0)
            assert chunk, "no first screen"
            first += chunk
        while sent < 10_000:
            burst = []
            for _ in range(25):
                pick = rng.random()
                if pick < 0.6:
                    burst.append(rng.choice(printable))
                elif pick < 0.8:
                    burst.append(rng.choice(sequences))
                elif pick < 0.9:
                    burst.append(rng.choice(controls))
                elif pick < 0.95:
                    burst.append("\x1b" * rng.randint(1, 5))  # an Esc burst
                else:
                    burst.append(rng.choice(utf8))
            os.write(fd, "".join(burst).encode())
            sent += len(burst)
            read_quiet(fd, quiet=0.002, timeout=0.05)
        # Back to the main screen from wherever the keys left it, then Q.
        for keys in ("\r", "\x1b", "\x1b", "\r", "\x1b", "\x1b"):
            os.write(fd, keys.encode())
            read_quiet(fd, quiet=0.1)
        os.write(fd, b"q")
        read_quiet(fd, quiet=0.3)
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0, status
        assert path.read_bytes() == old
        assert os.listdir(work) == ["EFLBBS.CFG"]
        figure("random keys into bbsconfig", f"{sent} sent, no crash, file unchanged")
    finally:
        os.close(fd)
        shutil.rmtree(work)


# --- promo ----------------------------------------------------------------

def case_promo_breaks(programs):
    from xvfb_display import Display
    with Display() as display:
        # SIGINT and a closed window are the break (255); SIGTERM ends the
        # show as itself (128 + 15).
        expected = {"SIGINT": 255, "SIGTERM": 143, "window closed": 255}
        results = {how: 0 for how in expected}
        for how in results:
            for _ in range(10):
                promo = subprocess.Popen([programs.promo], env=display.env, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE)
                window = display.find_window("Emberfall", process=promo)
                time.sleep(0.2)
                if how == "SIGINT":
                    promo.send_signal(signal.SIGINT)
                elif how == "SIGTERM":
                    promo.send_signal(signal.SIGTERM)
                else:
                    subprocess.run([programs.close_window, window], env=display.env, check=True)
                out, err = promo.communicate(timeout=10)
                assert promo.returncode == expected[how], (how, promo.returncode, err)
                results[how] += 1
        for how, count in results.items():
            figure(f"promo ended with {expected[how]} by {how}", f"{count} of 10")

        # A storm of keys in the camera phase steers, and ends nothing.
        promo = subprocess.Popen([programs.promo], env=display.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        window = display.find_window("Emberfall", process=promo)
        rng = random.Random(7)
        storm = "".join(rng.choice("abcdefghijkmnopqrstuvwxyz0123456789+-=,.;MPHK") for _ in range(400))
        display.xdotool("windowfocus", "--sync", window)
        display.xdotool("type", "--delay", "1", storm)
        for _ in range(30):
            display.xdotool("key", rng.choice(["Up", "Down", "Left", "Right", "KP_8", "KP_2", "F3", "Home"]))
        time.sleep(0.5)
        assert promo.poll() is None, "the storm ended the show"
        display.key(window, "l")
        time.sleep(3)
        display.key(window, "space")
        out, err = promo.communicate(timeout=15)
        assert promo.returncode == 0, (promo.returncode, err)
        assert out == b"Play Emberfall today on a BBS near you!\n", out
        figure("promo key storm", f"{len(storm) + 30} keys in the camera phase, then a clean end")


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[2], Programs(os.path.abspath(sys.argv[1]))))
