# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""promo's web page's figures beside their targets: the page's size as a
server sends it gzipped, the time from navigation to its first frame in
headless Chromium, its frame work against promo's own window's (measured
in the same run, at the same size, on the same show, both paced at the
show's rate and both back to back), and the frames it shows a second.
Usage: web_report.py PAGE_FOLDER WINDOW_FRAME_WORK"""

import gzip
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from web_page import BUILDS, as_browser, chromium, served, wait_for  # noqa: E402
from xvfb_display import Display  # noqa: E402

SIZE_TARGET_KB = 200
FIRST_FRAME_TARGET_MS = 300
WORK_TARGET_RATIO = 1.5
SHOW_FRAMES_PER_SECOND = 60
# The canvas both are measured at: the window's smallest sharp size.
WIDTH, HEIGHT = 640, 480
LOADS = 7
# Camera frames timed in each, after the first ones (warming up) are left out.
WARM_UP_FRAMES = 60
TIMED_FRAMES = 600
WAYS = ("paced", "back-to-back")


class Work:
    """Frames' work (ms), and the part of each that was the showing of the
    page drawn (the conversion and the hand-over to the display: the canvas
    put, or the window's update); the rest was drawing the page."""

    def __init__(self, total, showing):
        self.total = list(total)
        self.showing = list(showing)

    def __add__(self, other):
        return Work(self.total + other.total, self.showing + other.showing)

    def drawing(self):
        return [total - showing for total, showing in zip(self.total, self.showing)]


def gzip_sizes(folder, program):
    """What a browser that loads the build `program` fetches, gzipped."""
    names = ("index.html", program + ".js", program + ".wasm")
    return {name: len(gzip.compress(open(os.path.join(folder, name), "rb").read(), 9)) for name in names}


def first_frame_ms(driver, base):
    """Navigation start to the first drawn frame shown, with nothing cached."""
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    times = []
    for _ in range(LOADS):
        driver.get("about:blank")
        driver.get(f"{base}/index.html")
        times.append(wait_for(driver, "return emberfall.firstFrameMs", what="the first frame"))
    return times


def page_frames(driver, base, way):
    """The page's frame work (ms, with its showing) and the times its pages were shown, over
    the camera phase of the window's own show, with the canvas at WIDTH x
    HEIGHT device pixels; paced by the browser's animation frames, or
    back to back."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
    query = "random=fixed" + ("&back-to-back" if way == "back-to-back" else "")
    driver.get(f"{base}/index.html?{query}")
    # Measured to 5 microseconds only where the page is isolated; otherwise
    # each frame's figure is rounded to a tenth of a millisecond.
    assert driver.execute_script("return crossOriginIsolated"), "the page is not cross-origin isolated"
    frames = WARM_UP_FRAMES + TIMED_FRAMES
    wait_for(driver, f"return emberfall.frameWork.length >= {frames}", timeout=frames / 20 + 30,
             what=f"{frames} frames")
    size = driver.execute_script("var c = document.getElementById('screen'); return [c.width, c.height]")
    assert size == [WIDTH, HEIGHT], size
    work = driver.execute_script(f"return emberfall.frameWork.slice({WARM_UP_FRAMES}, {frames})")
    showing = driver.execute_script(f"return emberfall.showingWork.slice({WARM_UP_FRAMES}, {frames})")
    shown = driver.execute_script(f"return emberfall.shownAt.slice({WARM_UP_FRAMES}, {frames})")
    return Work(work, showing), shown


def window_frames(tool, way):
    """promo's window's frame work (ms) for the same show at the same size."""
    with Display("1024x768x24") as display:
        out = subprocess.run([tool, str(WIDTH), str(HEIGHT), str(WARM_UP_FRAMES + TIMED_FRAMES), way],
                             env=display.env, check=True, capture_output=True, text=True).stdout
    frames = [[float(field) / 1000 for field in line.split()] for line in out.splitlines()][WARM_UP_FRAMES:]
    return Work([work for work, _ in frames], [showing for _, showing in frames])


def mark(ok):
    return "meets" if ok else "MISSES"


def report_frame_work(what, page, window):
    for way in WAYS:
        work = page[way][0]
        page_median, window_median = statistics.median(work.total), statistics.median(window[way].total)
        ratio = page_median / window_median
        print(f"  frame work {what}, {way}, median of {len(work.total)} frames:"
              f" page {page_median:.3f} ms (mean {statistics.fmean(work.total):.3f}),"
              f" window {window_median:.3f} ms (mean {statistics.fmean(window[way].total):.3f})")
        print(f"    page vs window: {ratio:5.2f} x  (target {WORK_TARGET_RATIO} x at most: {mark(ratio <= WORK_TARGET_RATIO)})")
        # Where each spends it: the page's drawing is WebAssembly against
        # native code, its showing a canvas put, which leaves the copy to
        # the browser's compositor, against an update the window waits for
        # while the X server copies it.
        parts = []
        for name, page_part, window_part in (("drawing the page", work.drawing(), window[way].drawing()),
                                             ("showing it", work.showing, window[way].showing)):
            page_ms, window_ms = statistics.median(page_part), statistics.median(window_part)
            parts.append(f"{name} {page_ms:.3f} against {window_ms:.3f} ms ({page_ms / window_ms:.2f} x)")
        print("    of which, medians: " + "; ".join(parts))
    shown = page["paced"][1]
    elapsed_s = (shown[-1] - shown[0]) / 1000
    rate = (len(shown) - 1) / elapsed_s
    gaps = [b - a for a, b in zip(shown, shown[1:])]
    late = sum(1 for gap in gaps if gap > 1.5 * 1000 / SHOW_FRAMES_PER_SECOND)
    print(f"  frames shown a second {what}: {rate:5.1f}  (the show's rate {SHOW_FRAMES_PER_SECOND}:"
          f" {mark(abs(rate - SHOW_FRAMES_PER_SECOND) <= 1)}), {late} of {len(gaps)} frames late by half a frame")


def main(folder, window_tool):
    print("promo's web page (headless Chromium, pages served on loopback);"
          " a browser without WebAssembly's SIMD gets the build without it")
    for what, _, program in BUILDS:
        sizes = gzip_sizes(folder, program)
        total_kb = sum(sizes.values()) / 1024
        print(f"  transferred {what}, gzip -9: {total_kb:6.1f} KB  (target {SIZE_TARGET_KB} KB at most:"
              f" {mark(total_kb <= SIZE_TARGET_KB)})  [" +
              ", ".join(f"{name} {size / 1024:.1f} KB" for name, size in sizes.items()) + "]")
    with served(folder, isolated=True) as base, chromium() as driver:
        for what, script, _ in BUILDS:
            with as_browser(driver, script):
                loads = first_frame_ms(driver, base)
            first = statistics.median(loads)
            print(f"  navigation to first frame {what}: {first:6.1f} ms median of {LOADS} loads, nothing cached"
                  f"  (target {FIRST_FRAME_TARGET_MS} ms at most: {mark(first <= FIRST_FRAME_TARGET_MS)})"
                  f"  [{min(loads):.1f} to {max(loads):.1f}]")
        # The frame work is compared both ways, each side measured alike:
        # paced at the show's rate, as each runs the show, where a frame
        # starts with its memory out of the cache after the wait; and back
        # to back, where everything stays warm. The page's figures are
        # taken between two of the window's, so that a busy spell of the
        # machine cannot fall on one side alone.
        window = {way: window_frames(window_tool, way) for way in WAYS}
        pages = {}
        for what, script, _ in BUILDS:
            with as_browser(driver, script):
                pages[what] = {way: page_frames(driver, base, way) for way in WAYS}
        for way in WAYS:
            window[way] += window_frames(window_tool, way)
    for what, _, _ in BUILDS:
        report_frame_work(f"at {WIDTH} x {HEIGHT}, camera phase, {what}", pages[what], window)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2])
