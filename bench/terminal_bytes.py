"""What bbsconfig sends to an 80 x 25 terminal: bytes per step, time to the
first full screen, and peak memory. Usage: terminal_bytes.py BINARY"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from pty_session import read_until_quiet, spawn as spawn_in  # noqa: E402

BINARY = os.path.abspath(sys.argv[1])


def spawn(work):
    return spawn_in(BINARY, work)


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
