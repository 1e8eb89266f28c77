# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""The CPU time processes take, from Linux's /proc: each process's user and
system time, all its threads' (those ended too), in the kernel's clock
ticks. A figure is the time taken over a span of wall-clock time, as a
share of one core."""

import os
import re
import time

TICKS_PER_S = os.sysconf("SC_CLK_TCK")


def _stat(pid):
    """(parent pid, CPU ticks) of a process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            text = stat.read().decode(errors="replace")
    except OSError:
        return None
    # The command name, in brackets, may hold spaces: the fields follow
    # its closing bracket, the state first (field 3 of stat(5)).
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), int(fields[11]) + int(fields[12])


def descendants(root_pid):
    """Every process below root_pid (not root_pid itself)."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = _stat(int(name))
            if stat:
                parents[int(name)] = stat[0]
    found, frontier = set(), {root_pid}
    while frontier:
        frontier = {pid for pid, parent in parents.items() if parent in frontier} - found
        found |= frontier
    return found


def _cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def chromium_kind(pid):
    """What a process of Chromium does: its --type (renderer, gpu-process,
    utility, zygote...), or browser for the one without. Chromium rewrites
    its processes' command lines into one string, so the type is looked
    for anywhere in it."""
    found = re.search(r"--type=(\S+)", _cmdline(pid))
    return found.group(1) if found else "browser"


class Span:
    """CPU shares (of one core) of processes over a span of time, by kind."""

    def __init__(self, shares, seconds):
        self.shares = shares
        self.seconds = seconds

    @property
    def total(self):
        return sum(self.shares.values())

    def parts(self):
        return ", ".join(f"{kind} {share:.2f} %" for kind, share in sorted(self.shares.items(), key=lambda k: -k[1]))


def measure(pids, seconds, kind=lambda pid: "all"):
    """The processes pids() names, watched for seconds: each one's CPU
    time over the span as a percentage of one core, added up by kind(pid).
    A process that starts in the span counts from its start; one that ends
    in it is left out (none of a browser's should)."""
    before = {pid: stat[1] for pid in pids() if (stat := _stat(pid))}
    kinds = {pid: kind(pid) for pid in before}
    start = time.monotonic()
    time.sleep(seconds)
    after = {pid: stat[1] for pid in pids() if (stat := _stat(pid))}
    elapsed = time.monotonic() - start
    shares = {}
    for pid, ticks in after.items():
        what = kinds.get(pid) or kind(pid)
        shares[what] = shares.get(what, 0.0) + 100.0 * (ticks - before.get(pid, 0)) / TICKS_PER_S / elapsed
    return Span(shares, elapsed)
