# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""promo's web page's figures beside their targets: the page's size as a
server sends it gzipped (and as the page opened from disk reads it), the
time from navigation to its first frame in headless Chromium, the whole
CPU the browser takes to show it (every process of the browser) against a
floor page and against promo's own window with its X server, and with a
still picture; and its WebAssembly's frame work against the same C++
native, back to back. Each pair is measured in the same run, at the same
size, on the same show.
Usage: web_report.py PAGE_FOLDER WINDOW_FRAME_WORK"""

import gzip
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from web_page import BUILDS, as_browser, chromium, served, wait_for  # noqa: E402
from xvfb_display import Display  # noqa: E402
from process_cpu import chromium_kind, descendants, measure  # noqa: E402

SIZE_TARGET_KB = 200
FIRST_FRAME_TARGET_MS = 300
WORK_TARGET_RATIO = 1.5
# Whole CPU, every process of each side, as shares of one core.
FLOOR_TARGET_RATIO = 1.5
WINDOW_TARGET_RATIO = 3.0
STILL_TARGET_PERCENT = 0.5
# How long each side is watched: a clock tick is 10 ms of CPU, so a still
# picture's half a percent is 10 ticks in 20 s.
SHOW_SPAN_S = 10
STILL_SPAN_S = 20
FLOOR_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_floor.html")
SHOW_FRAMES_PER_SECOND = 60
# The canvas both are measured at: the window's smallest sharp size.
WIDTH, HEIGHT = 640, 480
LOADS = 7
# Camera frames timed in each, after the first ones (warming up) are left out.
WARM_UP_FRAMES = 60
TIMED_FRAMES = 600
# The frame work is compared back to back, where everything stays warm on
# both sides: what the WebAssembly costs against the same C++ native. What
# a user pays for the page is the whole CPU below, since a frame's span
# tells neither the browser's compositing nor the X server's copying.
WAYS = ("back-to-back",)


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


def gzip_sizes(folder, names):
    """The files named, each gzipped."""
    return {name: len(gzip.compress(open(os.path.join(folder, name), "rb").read(), 9)) for name in names}


def report_sizes(folder):
    """What a browser fetches served, gzipped, for each build; and what the
    page opened from disk reads instead of the .wasm: the same bytes as the
    text of a script, weighed as a server would send them too."""
    for what, _, program in BUILDS:
        sizes = gzip_sizes(folder, ("index.html", "page.js", program + ".js", program + ".wasm"))
        total_kb = sum(sizes.values()) / 1024
        print(f"  transferred {what}, gzip -9: {total_kb:6.1f} KB  (target {SIZE_TARGET_KB} KB at most:"
              f" {mark(total_kb <= SIZE_TARGET_KB)})  [" +
              ", ".join(f"{name} {size / 1024:.1f} KB" for name, size in sizes.items()) + "]")
        wasm, text = program + ".wasm", program + ".wasm.js"
        raw = {name: os.path.getsize(os.path.join(folder, name)) for name in (wasm, text)}
        zipped = gzip_sizes(folder, (wasm, text))
        print(f"    opened from disk it reads {text} in place of {wasm}: {raw[text] / 1024:.1f} KB against"
              f" {raw[wasm] / 1024:.1f} KB ({raw[text] / raw[wasm]:.2f} x); gzipped, were it served:"
              f" {zipped[text] / 1024:.1f} KB against {zipped[wasm] / 1024:.1f} KB"
              f" ({zipped[text] / zipped[wasm]:.2f} x), which is why a server sends the .wasm")


def first_frame_ms(driver, address):
    """Navigation start to the first drawn frame shown, with nothing cached."""
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    times = []
    for _ in range(LOADS):
        driver.get("about:blank")
        driver.get(address)
        times.append(wait_for(driver, "return emberfall.firstFrameMs", what="the first frame"))
    return times


def at_bench_size(driver):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})


def page_frames(driver, base, way):
    """The page's frame work (ms, with its showing) over the camera phase
    of the window's own show, with the canvas at WIDTH x HEIGHT device
    pixels, frames drawn back to back."""
    at_bench_size(driver)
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
    return Work(work, showing)


def browser_cpu(driver, seconds):
    """Every process of the browser (not its driver), watched for seconds."""
    root = driver.service.process.pid
    return measure(lambda: descendants(root), seconds, chromium_kind)


def page_cpu(driver, url, ready, frames_counter, seconds, check=None, canvas=(WIDTH, HEIGHT)):
    """The browser's whole CPU with url open at WIDTH x HEIGHT, once ready
    (a script) is true, and the frames a second its counter (a script)
    went up by over the span; check (a script) must still hold after it,
    and the canvas must hold canvas's pixels."""
    at_bench_size(driver)
    driver.get(url)
    wait_for(driver, "return " + ready, timeout=60, what=ready)
    size = driver.execute_script("var c = document.getElementById('screen'); return [c.width, c.height]")
    assert size == list(canvas), (url, size)
    time.sleep(1)
    counted = driver.execute_script("return " + frames_counter)
    span = browser_cpu(driver, seconds)
    rate = (driver.execute_script("return " + frames_counter) - counted) / span.seconds
    if check:
        assert driver.execute_script("return " + check), f"{url}: {check} no longer holds after the span"
    return span, rate


def window_cpu(tool, seconds):
    """promo's window and its X server, both whole, while the window runs
    the same show's camera phase at WIDTH x HEIGHT, paced as promo paces it."""
    with Display("1024x768x24") as display:
        frames = SHOW_FRAMES_PER_SECOND * (seconds + 5)
        window = subprocess.Popen([tool, str(WIDTH), str(HEIGHT), str(frames), "paced"], env=display.env,
                                  stdout=subprocess.DEVNULL)
        try:
            time.sleep(2)
            server = display.server.pid
            span = measure(lambda: {window.pid, server}, seconds,
                           lambda pid: "X server" if pid == server else "promo's window")
            assert window.poll() is None, "the window's show ended before the span did"
        finally:
            window.kill()
            window.wait()
    return span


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
        work = page[way]
        page_median, window_median = statistics.median(work.total), statistics.median(window[way].total)
        ratio = page_median / window_median
        print(f"  frame work {what}, {way}, median of {len(work.total)} frames:"
              f" page {page_median:.3f} ms (mean {statistics.fmean(work.total):.3f}),"
              f" window {window_median:.3f} ms (mean {statistics.fmean(window[way].total):.3f})")
        print(f"    page vs window: {ratio:5.2f} x  (target {WORK_TARGET_RATIO} x at most:"
              f" {mark(ratio <= WORK_TARGET_RATIO)})")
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


def report_cpu(driver, base, window_tool):
    """The whole CPU of the browser showing the page, beside the floor page
    and promo's window with its X server, and with still pictures."""
    camera = f"{base}/index.html?random=fixed"
    # The window is watched before and after the pages, so that a busy
    # spell of the machine cannot fall on one side alone.
    windows = [window_cpu(window_tool, SHOW_SPAN_S)]
    page, page_rate = page_cpu(driver, camera, "emberfall.pagesShown > 60", "emberfall.pagesShown", SHOW_SPAN_S,
                               check="!emberfall.waitingForKey && emberfall.exitCode === null")
    floor, floor_rate = page_cpu(driver, f"{base}/web_floor.html", "floor.framesPut > 60", "floor.framesPut",
                                 SHOW_SPAN_S)
    # The page's canvas at the page's own 640 x 350, the browser stretching
    # it: the option of handing the browser fewer pixels.
    page_pixels, page_pixels_rate = page_cpu(driver, camera + "&scale=page", "emberfall.pagesShown > 60",
                                             "emberfall.pagesShown", SHOW_SPAN_S, canvas=(640, 350))
    webgl, webgl_rate = page_cpu(driver, f"{base}/web_floor.html?webgl", "floor.framesPut > 60", "floor.framesPut",
                                 SHOW_SPAN_S)
    webgl_pixels = driver.execute_script(
        "put(); var gl = document.getElementById('screen').getContext('webgl'); var p = new Uint8Array(4);"
        " gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, p); return Array.from(p)")
    assert webgl_pixels == [0x55, 0xFF, 0x55, 0xFF], f"the WebGL floor drew {webgl_pixels}, not its green"
    still, _ = page_cpu(driver, f"{base}/index.html?fixed", "emberfall.waitingForKey", "emberfall.pagesShown",
                        STILL_SPAN_S, check="emberfall.waitingForKey")
    driver.execute_script("emberfall.press('KeyX', 'x', false, false, false)")
    wait_for(driver, "return emberfall.exitCode === 0", what="the closing line")
    time.sleep(1)
    closing = browser_cpu(driver, STILL_SPAN_S)
    driver.get("about:blank")
    time.sleep(1)
    empty = browser_cpu(driver, SHOW_SPAN_S)
    windows.append(window_cpu(window_tool, SHOW_SPAN_S))
    window = statistics.fmean(w.total for w in windows)

    print(f"  whole CPU at {WIDTH} x {HEIGHT}, as % of one core (every process of each side; the page and the"
          f" window on the same camera phase of the fixed show):")
    print(f"    page, camera phase:           {page.total:6.2f} %  over {page.seconds:.0f} s,"
          f" {page_rate:.1f} frames a second  [{page.parts()}]")
    print(f"    floor page (a fixed frame put at each animation frame): {floor.total:6.2f} %,"
          f" {floor_rate:.1f} frames a second  [{floor.parts()}]")
    print(f"    promo's window + X server:    {window:6.2f} %  (mean of {len(windows)} spans: " +
          "; ".join(f"[{w.parts()}]" for w in windows) + ")")
    print(f"    option, the canvas at the page's own 640 x 350, stretched by the browser: {page_pixels.total:6.2f} %,"
          f" {page_pixels_rate:.1f} frames a second  [{page_pixels.parts()}]")
    print(f"    option, a floor page handing the page's 640 x 350 palette numbers to WebGL as a texture each frame:"
          f" {webgl.total:6.2f} %, {webgl_rate:.1f} frames a second  [{webgl.parts()}]")
    for name, ratio, target in (("page vs floor page", page.total / floor.total, FLOOR_TARGET_RATIO),
                                ("page vs promo's window + X server", page.total / window, WINDOW_TARGET_RATIO)):
        print(f"    {name}: {ratio:5.2f} x  (target {target} x at most: {mark(ratio <= target)})")
    for name, span in (("a still frame (\"Hit that key!\")", still), ("the closing line", closing)):
        print(f"    page with {name}: {span.total:5.2f} %  over {span.seconds:.0f} s  (target {STILL_TARGET_PERCENT} %"
              f" at most: {mark(span.total <= STILL_TARGET_PERCENT)})  [{span.parts()}]")
    print(f"    (an empty page, about:blank, for scale: {empty.total:.2f} %)")


def main(folder, window_tool):
    print("promo's web page (headless Chromium, pages served on loopback);"
          " a browser without WebAssembly's SIMD gets the build without it")
    report_sizes(folder)
    # The floor page is served beside the page, from a copy of its folder.
    with tempfile.TemporaryDirectory(prefix="promo-web-bench-") as copy:
        for name in os.listdir(folder):
            if os.path.isfile(os.path.join(folder, name)):
                shutil.copy(os.path.join(folder, name), copy)
        shutil.copy(FLOOR_PAGE, copy)
        with served(copy, isolated=True) as base, chromium() as driver:
            # Opened from disk, the page decodes its WebAssembly from text
            # and compiles it only once it is whole.
            from_disk = pathlib.Path(copy).resolve().as_uri() + "/index.html"
            for what, script, _ in BUILDS:
                for where, address in (("served", f"{base}/index.html"), ("from disk", from_disk)):
                    with as_browser(driver, script):
                        loads = first_frame_ms(driver, address)
                    first = statistics.median(loads)
                    print(f"  navigation to first frame {what}, {where}: {first:6.1f} ms median of {LOADS} loads,"
                          f" nothing cached  (target {FIRST_FRAME_TARGET_MS} ms at most:"
                          f" {mark(first <= FIRST_FRAME_TARGET_MS)})  [{min(loads):.1f} to {max(loads):.1f}]")
            driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": False})
            report_cpu(driver, base, window_tool)
            # The page's figures are taken between two of the window's, so
            # that a busy spell of the machine cannot fall on one side alone.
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
