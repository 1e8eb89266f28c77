# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""Both doors against callers who do not behave: a reset before the door's
first bytes, a handle that is no connected stream socket, a caller who
stops reading, a caller who floods telnet requests and reads nothing, and
a drop file whose lines hold control sequences. Each case runs bbsconfig
and promo over the inherited telnet socket and, where the fault can come
that way, over standard input and output; each checks the exit code, how
soon it came, that no process is left and how much of a core it took.
The time rules run on a short minute (EMBERFALL_DOOR_MINUTE_MS) so that an
idle or time-up ending comes within seconds.
Usage: door_callers_e2e.py BBSCONFIG PROMO CASE"""

import os
import resource
import select
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bbs_stand_in import DO, IAC, WILL, WONT, door32_lines, write_drop_file  # noqa: E402
from e2e_case import run_case  # noqa: E402

BBSCONFIG, PROMO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
PROGRAMS = (("bbsconfig", BBSCONFIG), ("promo", PROMO))
# The inherited telnet socket of DOOR32.SYS, and the caller on standard
# input and output (here a socket, as a BBS that speaks telnet itself
# passes it).
LINKS = ("telnet", "standard_io")
CONNECTION_LOST, TIME_UP, IDLE, DROP_FILE_FAULT = 90, 91, 92, 2
# A door minute in these tests; the limits below are counted in them.
MINUTE_MS = 1000
SHORT_MINUTE = {"EMBERFALL_DOOR_MINUTE_MS": str(MINUTE_MS)}
# How late an ending may come beyond its limit on a loaded machine (the
# sanitizer build beside other tests).
SLACK_S = 3.0
# Small socket buffers, so that a caller who stops reading fills them with
# a few screens rather than megabytes.
SMALL_BUFFER_BYTES = 4096


def children_of(pid):
    """Processes whose parent is pid (a door must not leave one)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


class Run:
    """A door process started by the test: its exit code and how long it
    took, the processor time it used (from its own rusage) and its
    resident memory while it ran."""

    def __init__(self, argv, env=None, **popen):
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, env={**os.environ, **(env or {})}, stderr=subprocess.PIPE, **popen)
        self.largest_rss_kib = 0

    def rss_kib(self):
        try:
            with open(f"/proc/{self.process.pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        rss = int(line.split()[1])
                        self.largest_rss_kib = max(self.largest_rss_kib, rss)
                        return rss
        except OSError:
            pass
        return 0

    def wait(self, seconds, while_waiting=None):
        """The exit code, or None when the door still ran after seconds (it
        is then killed). The time it took and its processor time are kept."""
        end = time.monotonic() + seconds
        code, usage = None, None
        # Every process the door started while it ran, to find any still
        # there once it has ended.
        children = set()
        while time.monotonic() < end:
            pid, status, usage = os.wait4(self.process.pid, os.WNOHANG)
            if pid != 0:
                code = os.waitstatus_to_exitcode(status)
                break
            children.update(children_of(self.process.pid))
            self.rss_kib()
            if while_waiting is not None:
                while_waiting()
            else:
                time.sleep(0.02)
        self.took = time.monotonic() - self.started
        if code is None:
            self.process.kill()
            _, _, usage = os.wait4(self.process.pid, 0)
        self.left_behind = [child for child in children if os.path.exists(f"/proc/{child}")]
        # Popen must not wait for the process reaped here.
        self.process.returncode = code if code is not None else -9
        self.cpu_s = usage.ru_utime + usage.ru_stime
        self.errors = self.process.stderr.read().decode(errors="replace")
        self.process.stderr.close()
        return code

    def check(self, what, code, expected, within_s, spin_checked=True):
        assert code == expected, (f"{what}: exit {code}, not {expected}, after {self.took:.1f} s and {self.cpu_s:.1f} s "
                                  f"of processor, {self.largest_rss_kib // 1024} MiB at most: {self.errors!r}")
        assert self.took <= within_s, f"{what}: exit {code} took {self.took:.1f} s, more than {within_s} s"
        assert not self.left_behind, f"{what}: left processes {self.left_behind}"
        # A door that waits takes next to no processor time; one that spins
        # takes a core for as long as it runs. (A caller that floods makes
        # the door read all it sends, which is no spin.)
        assert not spin_checked or self.cpu_s < 0.5 * self.took + 0.5, f"{what}: {self.cpu_s:.1f} s of processor in {self.took:.1f} s"


def loopback_pair(small_buffers=False, buffer_bytes=SMALL_BUFFER_BYTES):
    """A connected loopback TCP pair: (the BBS's accepted end, the caller's).
    Buffers asked smaller than the kernel allows are its smallest."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    caller = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if small_buffers:
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buffer_bytes)
    caller.connect(listener.getsockname())
    accepted, _ = listener.accept()
    listener.close()
    if small_buffers:
        accepted.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, buffer_bytes)
    return accepted, caller


def start_door(binary, link, door_end, folder, extra_args=(), minutes=60, env=None):
    """The door on door_end: over telnet (a DOOR32.SYS naming the inherited
    socket) or on standard input and output (the socket as both)."""
    env = {**SHORT_MINUTE, **(env or {})}
    if link == "telnet":
        fd = door_end.fileno()
        os.set_inheritable(fd, True)
        path = write_drop_file(folder, "DOOR32.SYS", door32_lines(2, fd, minutes))
        return Run([binary, f"--door={path}", *extra_args], env=env, cwd=folder, pass_fds=(fd,),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    # Comm type 0: the caller on standard input and output, with the
    # minutes the drop file gives.
    path = write_drop_file(folder, "DOOR32.SYS", door32_lines(0, 0, minutes))
    return Run([binary, f"--door={path}", *extra_args], env=env, cwd=folder, stdin=door_end, stdout=door_end)


def reset(sock):
    """Closes with a reset (RST) rather than an orderly end."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def case_reset_at_start(_):
    """A caller that resets the connection before the door's first bytes:
    the door ends at once as a lost connection (90), whatever limits it
    still has, and spins no core meanwhile."""
    for name, binary in PROGRAMS:
        for link in LINKS:
            for when in ("before the door starts", "as it starts"):
                folder = tempfile.mkdtemp(prefix="emberfall-callers-")
                door_end, caller = loopback_pair()
                if when == "before the door starts":
                    reset(caller)
                    time.sleep(0.05)  # the reset has reached the door's end
                run = start_door(binary, link, door_end, folder, ("--idle=60",), minutes=60)
                if when == "as it starts":
                    reset(caller)
                door_end.close()
                run.check(f"{name} over {link}, reset {when}", run.wait(10), CONNECTION_LOST, 2.0)


def case_not_a_stream_socket(_):
    """A DOOR32.SYS handle that is a socket but no connected stream (a UDP
    socket, a listening one) is a bad drop file: exit 2 at once, one line
    on standard error, nothing sent. (Standard input and output name no
    handle: the BBS's own connection is taken as it is.)"""
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    listening = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listening.bind(("127.0.0.1", 0))
    listening.listen(1)
    unconnected = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    for what, sock in (("a UDP socket", udp), ("a listening socket", listening),
                       ("an unconnected stream socket", unconnected)):
        for name, binary in PROGRAMS:
            folder = tempfile.mkdtemp(prefix="emberfall-callers-")
            fd = sock.fileno()
            os.set_inheritable(fd, True)
            path = write_drop_file(folder, "DOOR32.SYS", door32_lines(2, fd))
            run = Run([binary, f"--door={path}"], env=SHORT_MINUTE, cwd=folder, pass_fds=(fd,),
                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
            code = run.wait(10)
            lines = run.errors.splitlines()
            run.check(f"{name} given {what}", code, DROP_FILE_FAULT, 2.0)
            assert len(lines) == 1 and lines[0].startswith(f"{name}: drop file ") and "stream socket" in lines[0], \
                (name, what, lines)


def read_until(caller, marker, seconds=5):
    """Reads what the door sends until marker has come."""
    got = b""
    end = time.monotonic() + seconds
    while marker not in got and time.monotonic() < end:
        ready, _, _ = select.select([caller], [], [], 0.1)
        if ready:
            chunk = caller.recv(65536)
            if not chunk:
                break
            got += chunk
    assert marker in got, (marker, got[-200:])
    return got


def case_stopped_reader(_):
    """A caller whose window closed: bbsconfig's first screen is read and
    answered, then the caller reads nothing more while its keys (typed
    before, a screen's worth of repainting each) keep coming, more than the
    buffers take. The door never blocks in a write: the idle limit (92,
    counted from the last key) and the caller's time (91) end it on time,
    and nothing is left."""
    for link in LINKS:
        for rule, args, minutes, expected, limit_s in (("idle", ("--idle=3",), 60, IDLE, 3),
                                                        ("time up", ("--idle=60",), 6, TIME_UP, 6)):
            folder = tempfile.mkdtemp(prefix="emberfall-callers-")
            door_end, caller = loopback_pair(small_buffers=True)
            run = start_door(BBSCONFIG, link, door_end, folder, args, minutes=minutes)
            door_end.close()
            read_until(caller, b"\x1b[6n")
            caller.sendall(b"\x1b[25;80R")
            # The help panel and back, each a repaint, spaced so that each
            # is painted rather than taken with the next.
            caller.setblocking(False)
            for key in b"?\x1b" * 20:
                try:
                    caller.send(bytes([key]))
                except BlockingIOError:
                    break  # the door reads no more either: its writes wait
                time.sleep(0.05)
            last_key_s = time.monotonic() - run.started
            code = run.wait(limit_s + 15)
            within_s = (last_key_s if rule == "idle" else 0) + limit_s + SLACK_S
            run.check(f"bbsconfig over {link}, {rule}", code, expected, within_s)
            caller.close()


def answer_then_stop(caller, seconds):
    """A sixel terminal that works for seconds (each cursor position query
    answered as it arrives), then stops reading just after an answer: the
    door's next frame, a whole page, is the first that nobody reads."""
    read_until(caller, b"\x1b[c")
    caller.sendall(b"\x1b[25;80R\x1b[?62;4;22c")
    received, scanned = b"", 0
    end = time.monotonic() + seconds
    while True:
        ready, _, _ = select.select([caller], [], [], 0.05)
        if ready:
            received += caller.recv(65536)
        while (at := received.find(b"\x1b[6n", scanned)) >= 0:
            scanned = at + 4
            caller.sendall(b"\x1b[25;80R")
            if time.monotonic() >= end:
                return


def case_stopped_reader_show(_):
    """promo's show for a caller that answered and then stopped reading:
    after the answering terminal's patience (20 s) the next frame goes
    anyway, on top of the one nobody read, more than the smallest buffers
    take. The show never blocks in a write, and the idle limit ends it on
    time (92), over both links at once."""
    idle_minutes = 25
    runs = []
    for link in LINKS:
        folder = tempfile.mkdtemp(prefix="emberfall-callers-")
        door_end, caller = loopback_pair(small_buffers=True, buffer_bytes=1)
        run = start_door(PROMO, link, door_end, folder, (f"--idle={idle_minutes}",))
        door_end.close()
        runs.append((link, run, caller))
    for _, _, caller in runs:
        answer_then_stop(caller, 1.0)
    for link, run, caller in runs:
        code = run.wait(idle_minutes + 15)
        run.check(f"promo over {link}", code, IDLE, idle_minutes * MINUTE_MS / 1000 + SLACK_S)
        caller.close()


def flood(caller, request, seconds):
    """Sends request over and over for seconds, never reading."""
    chunk = request * (4096 // len(request))
    caller.setblocking(False)
    end = time.monotonic() + seconds
    rest = b""
    while time.monotonic() < end:
        try:
            # A send the socket took in part goes on where it stopped, so
            # that every request stays whole.
            rest = rest or chunk
            rest = rest[caller.send(rest):]
        except BlockingIOError:
            select.select([], [caller], [], 0.05)
        except OSError:
            return


def case_option_flood(_):
    """A caller that floods telnet requests and reads nothing: a request
    for an option already refused is not answered again, so the door's
    memory stays flat and the idle limit ends it (92); one that keeps
    switching an option on and off, each switch owing an answer, fills
    what may wait to be sent and is taken as lost (90). Telnet is the
    socket link's alone: over standard input and output the BBS speaks it."""
    refused_again = bytes([IAC, DO, 99])
    switching = bytes([IAC, WILL, 31, IAC, WONT, 31])
    for name, binary in PROGRAMS:
        for what, request, expected in (("DO 99 over and over", refused_again, IDLE),
                                        ("WILL and WONT 31 by turns", switching, CONNECTION_LOST)):
            folder = tempfile.mkdtemp(prefix="emberfall-callers-")
            door_end, caller = loopback_pair(small_buffers=True)
            run = start_door(binary, "telnet", door_end, folder, ("--idle=4",))
            door_end.close()
            time.sleep(0.5)
            started_kib = run.rss_kib()
            flood(caller, request, 3.0)
            grown_kib = run.rss_kib() - started_kib
            code = run.wait(10)
            caller.close()
            run.check(f"{name}, {what}", code, expected, 4 + SLACK_S, spin_checked=False)
            assert grown_kib < 8 * 1024, f"{name}, {what}: grew by {grown_kib} KiB"
            assert run.largest_rss_kib < started_kib + 8 * 1024, (name, what, run.largest_rss_kib, started_kib)


def case_drop_file_escapes(_):
    """A drop file's line quoted in the refusal shows its control bytes as
    escapes, as the settings refusals do: no escape sequence reaches the
    sysop's terminal; and each program names itself once."""
    lines_fault = door32_lines(0, 0)
    lines_fault[0] = "\x1b[2J\x1b]0;owned\x07"
    minutes_fault = door32_lines(0, 0)
    minutes_fault[8] = "9\x9b31m"
    for what, lines, shown in (("comm type", lines_fault, "\\e[2J\\e]0;owned\\x07"),
                               ("minutes", minutes_fault, "9\\xc2\\x9b31m")):
        for name, binary in PROGRAMS:
            folder = tempfile.mkdtemp(prefix="emberfall-callers-")
            path = write_drop_file(folder, "DOOR32.SYS", lines)
            run = Run([binary, f"--door={path}"], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
            code = run.wait(10)
            run.check(f"{name}, {what}", code, DROP_FILE_FAULT, 2.0)
            said = run.errors.splitlines()
            assert len(said) == 1, (name, what, said)
            assert not any(ord(c) < 32 or 0x7f <= ord(c) <= 0x9f for c in said[0]), (name, what, said)
            assert shown in said[0], (name, what, said, shown)
            assert said[0].startswith(f"{name}: drop file "), (name, what, said)


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[3], sys.argv[1]))
