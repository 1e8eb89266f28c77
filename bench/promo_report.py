# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""promo's figures side by side: a camera frame drawn and converted (by the
window's own scaler, which converts only what changed) against this
machine's floor (a memset of the page plus the whole page turned into
32-bit pixels by three AVX2 shuffles a round, in the same run), in five
runs of five, our triangles against cairo's, and the share of
a core promo and the X server take at 60 frames a second under Xvfb at
three window sizes.
Usage: promo_report.py PROMO_BENCH PROMO"""

import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from xvfb_display import Display  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from figure_marks import at_least, at_most  # noqa: E402


REPETITIONS = 5
RUNS = 5
FRAME_TARGET = 1.2
CAIRO_LEAD_TARGET = 5


def benchmarks(bench, only=None):
    # Repetitions in random order, so that a slow spell of the machine
    # falls on the frame and its floor alike, and the median of each.
    out = subprocess.run([bench, "--benchmark_format=json", f"--benchmark_repetitions={REPETITIONS}",
                          "--benchmark_enable_random_interleaving=true",
                          "--benchmark_report_aggregates_only=true",
                          *([f"--benchmark_filter={only}"] if only else [])],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            times[b["run_name"].removeprefix("BM_")] = b["real_time"] / 1000.0  # µs
    return times


# The window sizes measured, the X screen each needs, and promo's target
# share of one core there (sharp scaling).
WINDOW_SIZES = [((640, 480), "1024x768x24", 2.0),
                ((1920, 1440), "2200x1650x24", 6.0),
                ((3840, 2160), "3840x2160x24", 12.0)]


def cpu_seconds(pid):
    """The time a process has run on a processor: from the scheduler's own
    count in nanoseconds where the kernel keeps one, as the user and system
    times count in hundredths of a second, a tenth of what promo takes in
    a few seconds."""
    try:
        return int(Path(f"/proc/{pid}/schedstat").read_text().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        ticks = os.sysconf("SC_CLK_TCK")
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / ticks


WINDOW_RUNS = 5
WINDOW_SECONDS = 6.0


def cpu_share(promo_binary, size, screen, seconds=WINDOW_SECONDS):
    """promo's share of one core and the X server's, in the camera phase."""
    with Display(screen) as display:
        promo = subprocess.Popen([promo_binary], env=display.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        window = display.find_window("Emberfall")
        display.xdotool("windowmove", "--sync", window, "0", "0")
        display.xdotool("windowsize", "--sync", window, str(size[0]), str(size[1]))
        shown = display.capture(window)
        assert (shown.width, shown.height) == size, (shown.width, shown.height)
        time.sleep(1.0)
        promo_start, server_start, start = cpu_seconds(promo.pid), cpu_seconds(display.server.pid), time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - start
        promo_share = (cpu_seconds(promo.pid) - promo_start) / elapsed
        server_share = (cpu_seconds(display.server.pid) - server_start) / elapsed
        promo.terminate()
        promo.wait(timeout=10)
    return promo_share, server_share


CALLGRIND_FRAMES = 360


def instructions_a_frame(frames_binary, *mode):
    """Instructions a frame (or its floor) takes under callgrind: the count
    of CALLGRIND_FRAMES frames less that of none, which is the start-up."""
    def collected(frames):
        out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", frames_binary,
                              str(frames), *mode], check=True, capture_output=True, text=True).stderr
        return int(re.search(r"Collected : (\d+)", out).group(1))
    return (collected(CALLGRIND_FRAMES) - collected(0)) / CALLGRIND_FRAMES


def median(values):
    return sorted(values)[len(values) // 2]


def main(bench, promo_binary):
    # The camera frame and its floor, five runs of five repetitions: the
    # ratio of each run's medians, and the median run's figures printed.
    runs = []
    for _ in range(RUNS):
        r = benchmarks(bench, "CameraFrame|FloorFrame")
        runs.append((r["CameraFrameDrawnAndConverted"] / r["FloorFrame"], r))
    runs.sort(key=lambda run: run[0])
    ratio, t = runs[len(runs) // 2]
    floor = t["FloorFrame"]
    frame = t["CameraFrameDrawnAndConverted"]
    print(f"promo, the camera frame (medians of {REPETITIONS}, microseconds; the median of {RUNS} runs)")
    print(f"  camera frame, drawn and converted     {frame:8.1f}")
    print(f"  floor: memset + page to 32 bits, AVX2 {floor:8.1f}")
    print(f"  camera frame vs the floor             {ratio:8.2f} x  [{runs[0][0]:.2f}-{runs[-1][0]:.2f} over the runs]"
          f"  (target {FRAME_TARGET} x at most, {at_most(ratio, FRAME_TARGET)}; a quiet core wanted)")
    # The same frame with the page converted whole, not only where it
    # changed: what the redraw of changed parts alone saves.
    whole = t["CameraFrameDrawnAndConvertedWhole"]
    print(f"  camera frame, page converted whole    {whole:8.1f}  ({whole / floor:.2f} x the floor, no target)")
    frames_binary = os.path.join(os.path.dirname(bench), "promo_frames")
    if shutil.which("valgrind") and os.path.exists(frames_binary):
        # Counts that do not move with the machine's load; but one AVX2
        # instruction turns 32 pixels, so they weigh the floor unlike time.
        ours, floor_count = instructions_a_frame(frames_binary), instructions_a_frame(frames_binary, "floor")
        print(f"  instructions a frame under callgrind: ours {ours:,.0f}, the floor {floor_count:,.0f},"
              f" {ours / floor_count:.2f} x  (no target: the target is of time)")
    t = benchmarks(bench, "TwelveTriangles")
    if "TwelveTrianglesCairo" in t:
        lead = t["TwelveTrianglesCairo"] / t["TwelveTrianglesOurs"]
        print(f"  twelve ERIK triangles, ours           {t['TwelveTrianglesOurs']:8.1f}")
        print(f"  twelve ERIK triangles, cairo          {t['TwelveTrianglesCairo']:8.1f}")
        print(f"  ours faster by                        {lead:8.1f} x"
              f"  (target {CAIRO_LEAD_TARGET} x at least, {at_least(lead, CAIRO_LEAD_TARGET)})")
    print(f"promo's window at 60 frames a second under Xvfb, sharp scaling"
          f" (medians of {WINDOW_RUNS} runs of {WINDOW_SECONDS:.0f} s)")
    for size, screen, target in WINDOW_SIZES:
        runs = [cpu_share(promo_binary, size, screen) for _ in range(WINDOW_RUNS)]
        promo_share = median([r[0] for r in runs]) * 100
        server_share = median([r[1] for r in runs]) * 100
        print(f"  {size[0]:4} x {size[1]:<4}  promo {promo_share:5.1f} % of one core  (target {target:.0f} % at most,"
              f" {at_most(promo_share, target)}),"
              f"  X server {server_share:5.1f} %")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
