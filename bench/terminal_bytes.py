"""What bbsconfig sends to an 80 x 25 terminal: bytes per step, time to the
first full screen, and peak memory. Usage: terminal_bytes.py BINARY"""

import fcntl
import os
import pty
import resource
import select
import struct
import sys
import tempfile
import termios
import time

BINARY = os.path.abspath(sys.argv[1])
QUIET_S = 0.15  # no byte for this long: the screen is drawn


def read_until_quiet(fd, until=None, timeout=5.0):
    data = b""
    deadline = time.monotonic() + timeout
    seen_at = None
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], QUIET_S)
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


def spawn(work):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        os.execve(BINARY, [BINARY], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd


def start_up_ms(work, runs=15):
    """The median time from fork to the last line of the first screen."""
    times = []
    for _ in range(runs):
        started = time.monotonic()
        pid, fd = spawn(work)
        _, seen_at = read_until_quiet(fd, until="(E)xit and save".encode())
        times.append((seen_at - started) * 1000)
        os.write(fd, b"q")
        read_until_quiet(fd)
        os.waitpid(pid, 0)
        os.close(fd)
    return sorted(times)[len(times) // 2]


def main():
    work = tempfile.mkdtemp(prefix="bbsconfig-bench-")
    first_screen_ms = start_up_ms(work)
    pid, fd = spawn(work)

    steps = []
    first, _ = read_until_quiet(fd, until="(E)xit and save".encode())
    steps.append(("first screen", len(first)))
    for name, key in [("RIP toggle (R)", b"r"), ("open drop-file screen (D)", b"d"),
                      ("cursor move there (Down)", b"\x1b[B"), ("back to main screen (Esc)", b"\x1b")]:
        os.write(fd, key)
        out, _ = read_until_quiet(fd)
        steps.append((name, len(out)))
    # The child's own high-water mark; the rusage of a forked child also
    # counts what the parent held before exec.
    with open(f"/proc/{pid}/status") as status_file:
        peak_kib = next(int(line.split()[1]) for line in status_file if line.startswith("VmHWM"))
    os.write(fd, b"q")
    read_until_quiet(fd)
    _, status, usage = os.wait4(pid, 0)

    print("bbsconfig on an 80 x 25 pseudo-terminal (TERM=xterm-256color, UTF-8)")
    for name, count in steps:
        print(f"  {name:<32} {count:6d} bytes")
    print(f"  {'start to first full screen':<32} {first_screen_ms:9.1f} ms (median of 15)")
    print(f"  {'peak memory (VmHWM)':<32} {peak_kib / 1024:9.2f} MiB")
    print(f"  exit code {os.waitstatus_to_exitcode(status)}")


main()
