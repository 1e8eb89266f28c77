"""What bbsconfig sends to an 80 x 25 terminal: bytes per step, time to the
first full screen, and peak memory. Usage: terminal_bytes.py BINARY"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from pty_session import read_until_quiet, spawn  # noqa: E402
from terminal_steps import CEILINGS, LAST_LINE, bytes_per_step  # noqa: E402


def start_up_ms(binary, work, runs=15):
    """The median time from fork to the last line of the first screen."""
    times = []
    for _ in range(runs):
        started = time.monotonic()
        pid, fd = spawn(binary, work)
        _, seen_at = read_until_quiet(fd, until=LAST_LINE)
        times.append((seen_at - started) * 1000)
        os.write(fd, b"q")
        read_until_quiet(fd)
        os.waitpid(pid, 0)
        os.close(fd)
    return sorted(times)[len(times) // 2]


def main(binary):
    work = tempfile.mkdtemp(prefix="bbsconfig-bench-")
    try:
        first_screen_ms = start_up_ms(binary, work)
        steps, peak_kib = bytes_per_step(binary, work)
    finally:
        shutil.rmtree(work)
    print("bbsconfig on an 80 x 25 pseudo-terminal (TERM=xterm-256color, UTF-8)")
    for name, count in steps:
        ceiling = f"  (ceiling {CEILINGS[name]})" if name in CEILINGS else ""
        print(f"  {name:<32} {count:6d} bytes{ceiling}")
    print(f"  {'start to first full screen':<32} {first_screen_ms:9.1f} ms (median of 15)")
    print(f"  {'peak memory (VmHWM)':<32} {peak_kib / 1024:9.2f} MiB")


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]))
