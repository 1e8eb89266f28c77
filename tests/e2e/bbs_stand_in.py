# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""A small BBS for door tests, as a Linux BBS starts doors: it listens on
loopback, accepts a caller, writes a DOOR32.SYS naming the accepted socket
(comm type 2) and starts the door with that socket inherited. The caller is
either Debian's own telnet client on a pseudo-terminal of its own (what a
person would run) or a Caller here, a scripted telnet peer on the socket.
The standard-I/O forms start the door on a pseudo-terminal or on pipes.

Everything the caller's terminal receives can go through AnsiBbsScreen
(ansi_bbs_screen.py), which fails on anything outside ANSI-BBS."""

import os
import pty
import select
import shutil
import socket
import subprocess
import time

from ansi_bbs_screen import AnsiBbsScreen
from e2e_case import Skip

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
CPR_QUERY = b"\x1b[6n"


def door32_lines(comm_type, handle, minutes=60, emulation=1, name="Erik Darnel"):
    """The eleven lines of DOOR32.SYS."""
    return [str(comm_type), str(handle), "38400", "Stand-in BBS 1.0", "1", name, "Erik", "255",
            str(minutes), str(emulation), "1"]


def write_drop_file(folder, name, lines):
    path = os.path.join(folder, name)
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return path


class BbsStandIn:
    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.connections = []

    def close(self):
        for connection in self.connections:
            connection.close()
        self.listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def accept(self, timeout=10.0):
        self.listener.settimeout(timeout)
        connection, _ = self.listener.accept()
        self.connections.append(connection)
        return connection

    def start_door(self, argv, work, connection, drop_folder=None, drop_name="DOOR32.SYS", minutes=60,
                   emulation=1, extra_args=(), env=None):
        """Writes DOOR32.SYS for the accepted connection in drop_folder (work
        unless given) and starts the door there with the socket inherited
        under the same number, as the drop file says; its standard input is
        empty and its output and errors are captured."""
        handle = connection.fileno()
        os.set_inheritable(handle, True)
        path = write_drop_file(drop_folder or work, drop_name, door32_lines(2, handle, minutes, emulation))
        return subprocess.Popen([*argv, f"--door={path}", *extra_args], cwd=work, pass_fds=(handle,),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env={**os.environ, **(env or {})})


def telnet_client(port, rows=25, columns=80, term="ansi"):
    """Debian's telnet client on a pseudo-terminal of its own, connecting to
    the stand-in: its pid and the pty, whose output is what the caller's
    terminal would show."""
    import fcntl
    import struct
    import termios
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe("telnet", ["telnet", "127.0.0.1", str(port)], {**os.environ, "TERM": term})
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    return pid, fd


def start_stdio_pty(argv, work, extra_args=(), rows=25, columns=80):
    """The door on a pseudo-terminal as its standard input and output, as a
    BBS that speaks telnet itself starts it: pid and the pty."""
    import fcntl
    import struct
    import termios
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execv(argv[0], [*argv, "--door", *extra_args])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    return pid, fd


def start_stdio_pipe(argv, work, extra_args=()):
    """The door on two pipes as its standard input and output."""
    return subprocess.Popen([*argv, "--door", *extra_args], cwd=work, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class Caller:
    """A scripted BBS caller on a socket (or any pair of descriptors): it
    speaks just enough telnet to agree to what the door offers, keeps what
    it negotiated apart from the screen, feeds the screen model, and
    answers cursor position queries from the model's cursor unless told
    not to."""

    def __init__(self, read_fd, write_fd=None, answer_cursor=True, rows=25, columns=80, telnet=True):
        self.read_fd = read_fd
        self.write_fd = read_fd if write_fd is None else write_fd
        self.answer_cursor = answer_cursor
        self.telnet = telnet
        self.screen = AnsiBbsScreen(rows, columns)
        self.raw = b""  # every byte received, telnet included
        self.data = b""  # what reached the screen
        self.negotiation = []  # (verb, option) received
        self.closed = False
        self._telnet_pending = b""
        self._answered = 0

    def send(self, data):
        os.write(self.write_fd, data)

    def send_slowly(self, data, gap=0.01):
        """One byte a write, so that the door's reads split every key."""
        for byte in data:
            self.send(bytes([byte]))
            time.sleep(gap)

    def pump(self, timeout=0.1):
        """Reads what waits (up to timeout for the first byte); False at the
        end of the connection."""
        ready, _, _ = select.select([self.read_fd], [], [], timeout)
        if not ready:
            return True
        try:
            chunk = os.read(self.read_fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            self.closed = True
            return False
        self.raw += chunk
        data = self._strip_telnet(chunk) if self.telnet else chunk
        self.data += data
        self.screen.feed(data)
        if self.answer_cursor:
            while self._answered < self.screen.position_queries:
                row, column = self.screen.queried_positions[self._answered]
                self._answered += 1
                self.send(f"\x1b[{row};{column}R".encode())
        return True

    def wait_for(self, condition, timeout=10.0, what="the screen"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition(self.screen):
                return self.screen
            if not self.pump(0.05) and not condition(self.screen):
                break
        if condition(self.screen):
            return self.screen
        raise AssertionError(f"{what} never came; the screen:\n" + "\n".join(self.screen.lines()))

    def wait_text(self, text, timeout=10.0):
        return self.wait_for(lambda s: any(text in line for line in s.lines()), timeout, repr(text))

    def settle(self, quiet=0.3, timeout=10.0):
        """Reads until nothing came for quiet seconds."""
        deadline = time.monotonic() + timeout
        last = len(self.raw)
        quiet_since = time.monotonic()
        while time.monotonic() < deadline:
            if not self.pump(0.05):
                return
            if len(self.raw) != last:
                last, quiet_since = len(self.raw), time.monotonic()
            elif time.monotonic() - quiet_since >= quiet:
                return

    def read_to_end(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.pump(0.1):
            pass
        return self.closed

    def _strip_telnet(self, chunk):
        data = self._telnet_pending + chunk
        self._telnet_pending = b""
        out = bytearray()
        i = 0
        while i < len(data):
            byte = data[i]
            if byte != IAC:
                out.append(byte)
                i += 1
                continue
            if i + 1 >= len(data):
                self._telnet_pending = data[i:]
                break
            verb = data[i + 1]
            if verb == IAC:
                out.append(IAC)
                i += 2
            elif verb in (WILL, WONT, DO, DONT):
                if i + 2 >= len(data):
                    self._telnet_pending = data[i:]
                    break
                option = data[i + 2]
                self.negotiation.append((verb, option))
                self._agree(verb, option)
                i += 3
            elif verb == SB:
                end = data.find(bytes([IAC, SE]), i)
                if end < 0:
                    self._telnet_pending = data[i:]
                    break
                self.negotiation.append((SB, data[i + 2]))
                i = end + 2
            else:
                i += 2
        return bytes(out)

    def _agree(self, verb, option):
        # The door's offers are taken (DO for WILL); its requests for the
        # window size are met with 80 x 25, the rest refused.
        if verb == WILL:
            self.send(bytes([IAC, DO, option]))
        elif verb == DO and option == 31:
            self.send(bytes([IAC, WILL, 31, IAC, SB, 31, 0, self.screen.columns, 0, self.screen.rows, IAC, SE]))
        elif verb == DO:
            self.send(bytes([IAC, WONT, option]))


def luit_program():
    """Debian's luit as scripts/setup.sh unpacked it beside the build
    folders, else whichever luit is on the path."""
    unpacked = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                            "build-tools", "luit", "usr", "bin", "luit")
    return os.path.normpath(unpacked) if os.access(unpacked, os.X_OK) else "luit"


def require_luit_cp437():
    """Skips unless luit converts code page 437: the luit x11-utils carries
    knows no such encoding and falls back to Latin-1 with a warning; Debian's
    own luit package has it, but conflicts with x11-utils in bookworm, so
    the set-up unpacks it into build-tools/ rather than install it
    (scripts/setup.sh)."""
    luit = luit_program()
    if shutil.which(luit) is None:
        raise Skip("luit is not installed")
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(luit, [luit, "-encoding", "CP437", "--", "printf", "\\311"],
                   {**os.environ, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
    out = b""
    while True:
        try:
            chunk = os.read(fd, 1024)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    os.waitpid(pid, 0)
    os.close(fd)
    if "\u2554".encode() not in out:
        raise Skip(f"this luit does not convert code page 437 (it sent {out!r}); Debian's luit package does")
