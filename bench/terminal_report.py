# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""promo in a terminal, one run: the bytes and processor time of a
camera-phase frame in symbols at 80 x 25 and in sixels and kitty images at
640 x 480, each beside its peer (every cell sent anew, and libchafa
choosing every cell of every frame; libchafa's own sixels and kitty images
of the same frames) and what scaling the page alone costs; then the real
program's share of a core at 60 frames a second on a terminal that keeps
up (beside the reader's own share), at 80 x 25 and in a big terminal of
240 x 67 (1920 x 1072 pixels); the diff of symbol cells at both sizes
beside the fewest bytes any diff of the same cells could send; the frames
a second it reaches over a terminal read at 20 KB/s; and over a distant
link (300 ms round trip, 20 KB/s), the time from Ctrl-C to the last byte,
beside one round trip and a frame on the link.
Usage: terminal_report.py TERMINAL_BENCH PROMO"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import link_model  # noqa: E402
import terminal_reader  # noqa: E402
from figure_marks import at_least, at_most  # noqa: E402

BENCH, PROMO = sys.argv[1], sys.argv[2]
FRAME_TARGETS = {"symbols_80x25": 6 * 1024, "sixel_640x480": 30 * 1024}
# Each image of promo's own beside libchafa's of the same frames; promo's
# symbols beside libchafa choosing every cell of every frame.
PEERS = {"sixel_640x480": "sixel_640x480_libchafa", "kitty_640x480": "kitty_640x480_libchafa",
         "symbols_80x25": "symbols_80x25_libchafa", "symbols_240x67": "symbols_240x67_libchafa"}
CPU_TARGET = 0.15
BIG_CPU_TARGET = 0.12
CTRL_C_TARGET_S = 1.0
# The diff of symbol cells against the fewest bytes any diff of the same
# cells could send, and Ctrl-C to the last byte against its floor.
DIFF_FLOOR_TARGET = 1.15
CTRL_C_FLOOR_TARGET = 1.3


def cpu_seconds(pid):
    ticks = os.sysconf("SC_CLK_TCK")
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


def share_of_a_core(args, rows, columns, pixels, seconds=5.0):
    """promo's share of a core and its frames a second, and the reader's
    own share: a reader that takes most of a core is the slow terminal."""
    session = terminal_reader.Session(PROMO, rows=rows, columns=columns, args=args, pixels=pixels)
    try:
        session.run_for(1.0)
        start_cpu, start, frames = cpu_seconds(session.pid), time.monotonic(), session.frames
        reader_start = time.process_time()
        session.run_for(seconds)
        elapsed = time.monotonic() - start
        return (cpu_seconds(session.pid) - start_cpu) / elapsed, (session.frames - frames) / elapsed, \
            (time.process_time() - reader_start) / elapsed
    finally:
        session.close()


def slow_link_fps(seconds=5.0):
    session = terminal_reader.Session(PROMO, rows=25, columns=80, bytes_per_second=20_000)
    try:
        session.run_for(1.0)
        frames, start = session.frames, time.monotonic()
        session.run_for(seconds)
        return (session.frames - frames) / (time.monotonic() - start), session.largest_backlog, \
            max(session.frame_sizes)
    finally:
        session.close()


def distant_link(round_trip_s, rate):
    """Ctrl-C to the last byte, and to the first byte of the leaving
    sequence."""
    link = link_model.Link(PROMO, round_trip_s, rate)
    try:
        link.run_for(5.0)
        typed = time.monotonic()
        link.type(b"\x03")
        took, floor = link.last_byte_after(typed, timeout=15)
        return took, floor, link.largest_in_flight
    finally:
        link.close()


figures = json.loads(subprocess.run([BENCH], check=True, capture_output=True, text=True).stdout)
print("promo in a terminal, one run (medians of 359 camera-phase frames, direct colour;"
      " libchafa choosing every cell: of each 4th frame at 80 x 25, each 12th at 240 x 67)")
# promo's own deflater stays only while it is this much faster than
# libdeflate at level 1 on the same frames.
DEFLATER_LEAD = 1.5
deflate = figures.pop("deflate_640x480")
for name, f in figures.items():
    if name in PEERS.values() or name.endswith("240x67"):
        continue
    if name.startswith("symbols"):
        peer = f"; clear, then every cell that is not blank {f['whole_frame_bytes'] / 1024:.2f} KB"
        p = figures[PEERS[name]]
        cpu_peer = f"; libchafa choosing every cell {p['cpu_us'] / 1000:.2f} ms = {p['cpu_us'] * 60 / 1e4:.1f} %"
    else:
        p = figures[PEERS[name]]
        peer = f"; libchafa's {p['bytes'] / 1024:.2f} KB"
        cpu_peer = f"; libchafa's {p['cpu_us'] / 1000:.2f} ms = {p['cpu_us'] * 60 / 1e4:.1f} %"
    target = (f"target {FRAME_TARGETS[name] / 1024:.0f} KB at most, "
              f"{at_most(f['bytes'], FRAME_TARGETS[name])}" if name in FRAME_TARGETS else "no target")
    print(f"  {name:15s} {f['bytes'] / 1024:6.2f} KB a frame  ({target}{peer})")
    share = f['cpu_us'] * 60 / 1e4
    print(f"  {'':15s} {f['cpu_us'] / 1000:6.2f} ms a frame  = {share:5.1f} % of a core at 60/s"
          f"  (target {CPU_TARGET * 100:.0f} %, {at_most(share, CPU_TARGET * 100)}{cpu_peer};"
          f" floor, the scaling alone: {f['scale_only_us'] / 1000:.2f} ms)")
lead = deflate["libdeflate_us"] / deflate["own_us"]
print(f"  kitty's compression alone, 640 x 480: promo's own {deflate['own_us'] / 1000:.2f} ms,"
      f" {deflate['own_bytes'] / 1024:.2f} KB; libdeflate level 1 {deflate['libdeflate_us'] / 1000:.2f} ms"
      f" (making the RGB bytes it needs {deflate['rgb_only_us'] / 1000:.2f} ms of that),"
      f" {deflate['libdeflate_bytes'] / 1024:.2f} KB")
print(f"  {'':15s} promo's own {lead:.2f} times as fast"
      f" (kept while at least {DEFLATER_LEAD} times, {at_least(lead, DEFLATER_LEAD)}; otherwise libdeflate replaces it)")
print("  the diff of symbol cells beside the fewest bytes any diff of the same cells could send"
      " (pen and cursor chosen by a dynamic program)")
for name, label in (("symbols_80x25", "80 x 25"), ("symbols_240x67", "240 x 67")):
    f = figures[name]
    ratio = f["bytes"] / f["floor_bytes"]
    print(f"  {label:>9}: ours {f['bytes']:5.0f} bytes a frame, the floor {f['floor_bytes']:5.0f}: {ratio:.2f} x"
          f"  (target {DIFF_FLOOR_TARGET} x at most, {at_most(ratio, DIFF_FLOOR_TARGET)});"
          f" clear, then every cell that is not blank {f['whole_frame_bytes']:5.0f}")
for label, args, size, pixels in (("symbols 80 x 25", [], (25, 80), (0, 0)),
                                  ("sixel 640 x 480", ["--terminal=sixel"], (25, 64), (640, 500)),
                                  ("kitty 640 x 480", ["--terminal=kitty"], (25, 64), (640, 500))):
    share, fps, reader = share_of_a_core(args, *size, pixels)
    print(f"  promo, {label}, a terminal that keeps up: {share * 100:5.1f} % of a core at {fps:.0f} frames/s"
          f"  (target {CPU_TARGET * 100:.0f} % at 60, {at_most(share, CPU_TARGET)}; the reader {reader * 100:.0f} %)")
for label, args in (("symbols", []), ("sixel", ["--terminal=sixel"]), ("kitty", ["--terminal=kitty"])):
    kernel = figures[f"{label}_240x67"]
    peer = figures.get(f"{label}_240x67_libchafa")
    cpu_peer = f"; libchafa choosing every cell {peer['cpu_us'] * 60 / 1e4:.0f} %" if peer else ""
    share, fps, reader = share_of_a_core(args, 67, 240, (1920, 1072))
    print(f"  promo, {label} 240 x 67 (1920 x 1072), a terminal that keeps up: {share * 100:5.1f} % of a core at "
          f"{fps:.0f} frames/s  (target {BIG_CPU_TARGET * 100:.0f} % at 60, {at_most(share, BIG_CPU_TARGET)};"
          f" a frame's own work "
          f"{kernel['cpu_us'] * 60 / 1e4:.1f} %, of which scaling {kernel['scale_only_us'] * 60 / 1e4:.1f} %"
          f"{cpu_peer}; the reader {reader * 100:.0f} %)")
ROUND_TRIP_S, LINK_RATE = 0.3, 20_000
took, first_leaving, in_flight = distant_link(ROUND_TRIP_S, LINK_RATE)
# No sender can do better than one round trip (the key's way there, the
# last byte's way back) plus the frame that may be on the link when the
# key arrives: one camera frame at 80 x 25 as this run's bench measured it.
frame_on_link_s = figures["symbols_80x25"]["bytes"] / LINK_RATE
ctrl_c_floor = ROUND_TRIP_S + frame_on_link_s
ratio = took / ctrl_c_floor
print(f"  promo, symbols 80 x 25, {ROUND_TRIP_S * 1000:.0f} ms round trip at {LINK_RATE // 1000} KB/s:"
      f" Ctrl-C to the last byte {took * 1000:.0f} ms  (target {CTRL_C_TARGET_S * 1000:.0f} ms at most,"
      f" {at_most(took, CTRL_C_TARGET_S)})")
print(f"  {'':15s} floor, one round trip and one frame on the link: {ctrl_c_floor * 1000:.0f} ms; ours {ratio:.2f} x"
      f"  (target {CTRL_C_FLOOR_TARGET} x at most, {at_most(ratio, CTRL_C_FLOOR_TARGET)});"
      f" the first leaving byte after {first_leaving * 1000:.0f} ms; at most {in_flight} bytes in flight")
fps, backlog, largest = slow_link_fps()
BACKLOG_TARGET_FRAMES = 2
print(f"  promo, symbols 80 x 25, read at 20 KB/s: {fps:5.1f} frames/s; largest backlog {backlog} bytes,"
      f" {backlog / largest:.2f} frames  (target {BACKLOG_TARGET_FRAMES} frames at most,"
      f" {at_most(backlog / largest, BACKLOG_TARGET_FRAMES)})")
