# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""A program on a pseudo-terminal of our own, for tests and benchmarks that
need the raw bytes it sends."""

import fcntl
import os
import pty
import select
import signal
import struct
import termios
import time

TERMINAL_ENV = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


def spawn(binary, work, rows=25, columns=80, env=None, args=()):
    """Starts binary in the folder work on an rows x columns terminal, with
    env's variables over the usual ones (a value of None unsets one)."""
    environment = {**os.environ, **TERMINAL_ENV, **(env or {})}
    environment = {name: value for name, value in environment.items() if value is not None}
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execve(binary, [binary, *args], environment)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    return pid, fd


def end(pid, fd):
    """Ends what spawn started, however a case went: the program, if it
    still runs, and its terminal."""
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass
    os.close(fd)


def read_until_quiet(fd, quiet=0.15, timeout=5.0, until=None):
    """What the program sends until it has been quiet for a while (and, with
    until, has sent those bytes); and when until first arrived."""
    data = b""
    deadline = time.monotonic() + timeout
    seen_at = None
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            if until is None or until in data:
                break
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
        if until is not None and seen_at is None and until in data:
            seen_at = time.monotonic()
    return data, seen_at
