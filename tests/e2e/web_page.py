# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""promo's web page in headless Chromium, served from this machine's
loopback address by Python's http.server: what the end-to-end tests and
the benchmark share."""

import contextlib
import functools
import http.server
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from e2e_case import Skip, require_tools

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
except ImportError:  # said by chromium() below, as a missing tool is
    webdriver = None

# Debian's Chromium and its driver; a copy of them elsewhere (unpacked from
# the packages, on a machine that cannot install them) where these name one.
CHROMIUM = os.environ.get("EMBERFALL_CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("EMBERFALL_CHROMEDRIVER", "/usr/bin/chromedriver")

# A browser without WebAssembly's SIMD rejects any module with a vector
# instruction, each of which begins with the byte 0xFD; Chromium is made
# such a browser by this script, run before the page's own.
WITHOUT_SIMD = ("var validate = WebAssembly.validate; WebAssembly.validate = function (bytes) {"
                " return Array.prototype.indexOf.call(new Uint8Array(bytes), 0xFD) < 0 && validate(bytes); };")
# The two builds of the show, each with the browser that gets it: its
# name, the script that makes Chromium that browser, and the build's files.
BUILDS = [("with SIMD", None, "index"), ("without SIMD", WITHOUT_SIMD, "index-plain")]

# The PC's default palette, as the window and the page convert it.
PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class _IsolatingHandler(http.server.SimpleHTTPRequestHandler):
    """Files with the two headers that make a page cross-origin isolated,
    where the browser's clock reads to 5 microseconds, not 100."""

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def served(folder, isolated=False):
    """The folder served on a free loopback port; yields the base address.
    Plain, it is served by `python3 -m http.server`, as make web-serve does;
    isolated (for the benchmark's clock), from this process."""
    if isolated:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                 functools.partial(_IsolatingHandler, directory=folder))
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            yield f"http://127.0.0.1:{server.server_address[1]}"
        finally:
            server.shutdown()
            server.server_close()
        return
    port = free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", str(port)],
                              cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while True:
            with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", port), timeout=1):
                break
            if time.monotonic() > deadline or server.poll() is not None:
                raise RuntimeError("the web server did not start")
            time.sleep(0.05)
        yield f"http://127.0.0.1:{port}"
    finally:
        server.terminate()
        server.wait()


@contextlib.contextmanager
def chromium(width=800, height=600, touch=False):
    """Headless Chromium through chromedriver, its browser log kept."""
    require_tools(CHROMIUM, CHROMEDRIVER)
    if webdriver is None:
        why = f"Selenium is not installed for {sys.executable} (Debian's python3-selenium)"
        if os.environ.get("CI") == "true":
            raise AssertionError(why)
        raise Skip(why)
    options = Options()
    options.binary_location = CHROMIUM
    options.add_argument("--headless=new")
    # Chromium refuses to run as root inside its sandbox, and CI runs the
    # tests as root; the pages it opens here are our own, from loopback.
    options.add_argument("--no-sandbox")
    options.add_argument("--disable-dev-shm-usage")
    options.add_argument(f"--window-size={width},{height}")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    profile = tempfile.mkdtemp(prefix="promo-web-profile-")
    options.add_argument(f"--user-data-dir={profile}")
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    try:
        if touch:
            # A touch screen as the page's media queries see it; the taps
            # themselves come as Selenium's clicks.
            driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


@contextlib.contextmanager
def as_browser(driver, script):
    """The driver made, while this lasts, the browser a script of BUILDS
    makes it (none: Chromium as it is)."""
    added = script and driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": script})
    try:
        yield
    finally:
        if added:
            driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": added["identifier"]})


def wait_for(driver, script, timeout=20.0, what=None):
    """Polls a script until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = driver.execute_script(script)
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what or script}; page state: {state(driver)}")
        time.sleep(0.05)


def state(driver):
    return driver.execute_script(
        "return typeof emberfall == 'undefined' ? null : {pagesShown: emberfall.pagesShown, "
        "waiting: emberfall.waitingForKey, exitCode: emberfall.exitCode, "
        "problem: document.getElementById('problem').textContent, text: document.getElementById('text').textContent}")


# The canvas's pixels as palette indices (None for a colour outside the
# palette), hashed as the native golden test hashes a page: FNV-1a over
# the indices, row by row.
CANVAS_INDICES = """
  var canvas = document.getElementById('screen');
  var data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  var palette = arguments[0], index = {};
  palette.forEach(function (rgb, i) { index[rgb] = i; });
  var hash = 0xcbf29ce484222325n, prime = 0x100000001b3n, mask = (1n << 64n) - 1n, strangers = 0;
  var counts = new Array(16).fill(0);
  for (var i = 0; i < data.length; i += 4) {
    var found = index[(data[i] << 16) | (data[i + 1] << 8) | data[i + 2]];
    if (found === undefined) { strangers += 1; found = 0; } else { counts[found] += 1; }
    hash = ((hash ^ BigInt(found)) * prime) & mask;
  }
  return {width: canvas.width, height: canvas.height, hash: hash.toString(16), strangers: strangers, counts: counts};
"""


def canvas_colours(driver):
    """The canvas's size, hash, count of pixels outside the palette, and
    the count of pixels of each palette colour."""
    return driver.execute_script(CANVAS_INDICES, PALETTE)


def console_errors(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
