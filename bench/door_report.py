# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""promo as a door on a BBS with many nodes: 64 shows at once, each over
its own loopback telnet connection, started as a Linux BBS starts a door
(DOOR32.SYS naming the accepted socket, inherited). Each caller reads
everything, answers telnet's options as a telnet client does and every
cursor position query at once. Measured over a window after a warm-up:
each session's share of a core, its memory (proportional set size, the
libraries shared among the sessions counted once in all), the bytes of a
frame, and the frames each session got, slowest beside fastest.
Usage: door_report.py PROMO [SESSIONS]"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from bbs_stand_in import BbsStandIn  # noqa: E402
from door_caller import DoorCaller, pump  # noqa: E402

PROMO = sys.argv[1]
SESSIONS = int(sys.argv[2]) if len(sys.argv) > 2 else 64
WARM_UP_S = 3.0
WINDOW_S = 10.0
CPU_TARGET = 0.01
MEMORY_TARGET = 4 * 1024 * 1024
FRAME_TARGET = 2048
SPREAD_TARGET = 0.20

def cpu_seconds(pid):
    """The time the process has run on a processor, to the nanosecond (the
    scheduler's own count, finer than the clock ticks of /proc/PID/stat,
    at 1 % of a core in 10 s a tenth of the figure)."""
    return int(open(f"/proc/{pid}/schedstat").read().split()[0]) / 1e9


def memory(pid):
    """Proportional and resident set sizes, in bytes."""
    values = {}
    for line in open(f"/proc/{pid}/smaps_rollup"):
        name, _, rest = line.partition(":")
        if name in ("Pss", "Rss"):
            values[name] = int(rest.split()[0]) * 1024
    return values["Pss"], values["Rss"]


def main():
    with tempfile.TemporaryDirectory() as root, BbsStandIn() as stand_in:
        callers = []
        for node in range(1, SESSIONS + 1):
            folder = os.path.join(root, f"node{node}")
            os.mkdir(folder)
            callers.append(DoorCaller(stand_in, PROMO, folder, screen=False))
        pump(callers, WARM_UP_S)
        start_cpu = [cpu_seconds(c.process.pid) for c in callers]
        start_frames = [c.frames for c in callers]
        start_bytes = [len(c.data) for c in callers]
        for c in callers:
            c.largest_frame = 0
        start = time.monotonic()
        pump(callers, WINDOW_S)
        elapsed = time.monotonic() - start
        cpu = [(cpu_seconds(c.process.pid) - s) / elapsed for c, s in zip(callers, start_cpu)]
        memories = [memory(c.process.pid) for c in callers]
        frames = [c.frames - s for c, s in zip(callers, start_frames)]
        sent = [len(c.data) - s for c, s in zip(callers, start_bytes)]
        largest = max(c.largest_frame for c in callers)
        # The callers hang up: each door ends as on a lost connection.
        for c in callers:
            c.hang_up()
        codes = [c.process.wait(timeout=10) for c in callers]
    mean_cpu = sum(cpu) / len(cpu)
    pss = max(m[0] for m in memories)
    rss = max(m[1] for m in memories)
    per_frame = sum(sent) / max(1, sum(frames))
    fastest, slowest = max(frames), min(frames)
    spread = (fastest - slowest) / fastest if fastest else 1.0
    def verdict(ok):
        return "met" if ok else "MISSED"

    print(f"promo as a door: {SESSIONS} sessions at once over loopback telnet, {WINDOW_S:.0f} s after "
          f"{WARM_UP_S:.0f} s of warm-up (the machine shared with other builds: noisy)")
    print(f"  CPU per session           {mean_cpu * 100:6.2f} % of a core on average, {max(cpu) * 100:.2f} % the most"
          f"  (target <= {CPU_TARGET * 100:.0f} %: {verdict(mean_cpu <= CPU_TARGET)})")
    print(f"  memory per session (PSS)  {pss / 2**20:6.2f} MiB the most; resident {rss / 2**20:.2f} MiB, the shared"
          f" libraries counted whole  (target <= {MEMORY_TARGET / 2**20:.0f} MiB: {verdict(pss <= MEMORY_TARGET)})")
    print(f"  bytes per frame           {per_frame:6.0f} on average, {largest} the largest"
          f"  (target <= {FRAME_TARGET}: {verdict(largest <= FRAME_TARGET)})")
    print(f"  frames per session        {slowest / elapsed:6.1f} a second the slowest, {fastest / elapsed:.1f} the"
          f" fastest, {spread * 100:.1f} % apart  (target <= {SPREAD_TARGET * 100:.0f} %: {verdict(spread <= SPREAD_TARGET)})")
    print(f"  exit codes on hang-up     {sorted(set(codes))}  (target: all 90, connection lost:"
          f" {verdict(set(codes) == {90})})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
