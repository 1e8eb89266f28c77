# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""promo's web page end to end, in headless Chromium against the page
served on a loopback port.
Usage: web_e2e.py PAGE_FOLDER GOLDEN_TEST_SOURCE CASE
PAGE_FOLDER holds what make web builds; GOLDEN_TEST_SOURCE is the native
golden test, whose stored hashes the page's frames must match."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import require_tools, run_case  # noqa: E402
from web_page import (BUILDS, WITHOUT_SIMD, as_browser, canvas_colours, chromium, console_errors, served, state,  # noqa: E402
                      wait_for)

try:
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:  # every case then stops in chromium(), saying why
    ActionChains = By = None

    class Keys:
        ARROW_UP = ARROW_DOWN = ARROW_LEFT = ARROW_RIGHT = ESCAPE = CONTROL = None

# binaryen's optimiser, which comes with emscripten: it validates a module
# against the WebAssembly features it is told of.
WASM_OPT = "/usr/bin/wasm-opt"
# Palette indices, as the show draws in them.
GREEN, RED, MAGENTA, LIGHT_BLUE, LIGHT_GREEN, LIGHT_RED, LIGHT_MAGENTA, WHITE = 2, 4, 5, 9, 10, 12, 13, 15
CLOSING = "Play Emberfall today on a BBS near you!"
CYAN_CSS = "rgb(0, 170, 170)"
# keysTaken's kinds.
CHARACTER, EXTENDED = 0, 1


def golden_hash(source, test_name):
    """The hash the native golden test stores for one of its frames."""
    text = open(source, encoding="utf-8").read()
    match = re.search(r"TEST\(Golden, " + test_name + r"\)\s*\{.*?(?:ExpectGolden\([^;]*?|EXPECT_EQ\(hash, )0x([0-9a-f]+)u",
                      text, re.S)
    assert match, f"no stored hash for Golden.{test_name} in {source}"
    return match.group(1)


def camera_phase(counts):
    return all(counts[c] > 0 for c in (LIGHT_GREEN, GREEN, LIGHT_BLUE, WHITE))


def final_frame(counts):
    return all(counts[c] > 0 for c in (LIGHT_MAGENTA, MAGENTA, LIGHT_RED, RED)) and counts[LIGHT_GREEN] == 0


def open_page(driver, base, query=""):
    driver.get(f"{base}/index.html{query}")
    wait_for(driver, "return typeof emberfall == 'object' && emberfall.ready", what="the WebAssembly to load")


def wait_for_final_wait(driver):
    wait_for(driver, "return emberfall.waitingForKey", timeout=30, what="the wait at \"Hit that key!\"")


def expect_no_console_errors(driver):
    errors = console_errors(driver)
    assert not errors, f"console errors: {errors}"


def expect_closing_line(driver):
    """After a key at the end: the page's text screen holds the closing line
    in cyan, and the show ended with exit code 0."""
    wait_for(driver, "return emberfall.exitCode !== null", timeout=10, what="the show's end")
    assert state(driver)["exitCode"] == 0, state(driver)
    text = driver.find_element(By.ID, "text")
    assert text.is_displayed() and not driver.find_element(By.ID, "screen").is_displayed()
    spans = text.find_elements(By.TAG_NAME, "span")
    assert [s.text for s in spans if s.text.strip()] == [CLOSING], [s.text for s in spans]
    line = next(s for s in spans if s.text.strip())
    assert line.value_of_css_property("color") in (CYAN_CSS, "rgba(0, 170, 170, 1)"), line.value_of_css_property("color")


def in_each_browser(driver):
    """Makes the driver each browser of BUILDS in turn; yields what it is
    and the build it must load."""
    for what, script, program in BUILDS:
        with as_browser(driver, script):
            yield what, program


def expect_program(driver, what, program):
    """The page loaded that build's script and WebAssembly, and no other."""
    fetched = driver.execute_script(
        "return performance.getEntriesByType('resource').map(function (r) { return r.name.split('/').pop(); })")
    loaded = sorted(name for name in fetched if name.endswith((".js", ".wasm")))
    assert loaded == sorted([program + ".js", program + ".wasm"]), f"{what}: {loaded}"


def case_golden_final_frame(page, golden):
    """The fixed show, drawn into a canvas of the page's own pixels, ends on
    the native golden test's final frame, pixel for pixel, in a browser
    with SIMD and in one without."""
    with served(page) as base, chromium() as driver:
        for what, program in in_each_browser(driver):
            open_page(driver, base, "?fixed&scale=page")
            wait_for_final_wait(driver)
            expect_program(driver, what, program)
            colours = canvas_colours(driver)
            assert (colours["width"], colours["height"]) == (640, 350), (what, colours)
            assert colours["strangers"] == 0, f"{what}: {colours['strangers']} pixels outside the palette"
            assert colours["hash"] == golden_hash(golden, "FinalFrame"), (what, colours["hash"])
            expect_no_console_errors(driver)


# FNV-1a over the red, green and blue bytes of every pixel of the canvas.
CANVAS_RGB_HASH = """
  var canvas = document.getElementById('screen');
  var data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  var hash = 0xcbf29ce484222325n, prime = 0x100000001b3n, mask = (1n << 64n) - 1n;
  for (var i = 0; i < data.length; i += 4) {
    for (var j = 0; j < 3; j++) hash = ((hash ^ BigInt(data[i + j])) * prime) & mask;
  }
  return [canvas.width, canvas.height, hash.toString(16)];
"""


def case_sharp_final_frame(page, golden):
    """At the window's sharp scaling, 640 x 480, the canvas holds the very
    pixels the window's scaler makes of the golden final frame, with SIMD
    and without (where the scaler draws its rows another way)."""
    with served(page) as base, chromium() as driver:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 640, "height": 480, "deviceScaleFactor": 1, "mobile": False})
        for what, program in in_each_browser(driver):
            open_page(driver, base, "?fixed")
            wait_for_final_wait(driver)
            expect_program(driver, what, program)
            width, height, hash_hex = driver.execute_script(CANVAS_RGB_HASH)
            assert (width, height) == (640, 480), (what, width, height)
            assert hash_hex == golden_hash(golden, "FinalFrameScaledSharp"), (what, hash_hex)
            expect_no_console_errors(driver)


# The keys typed before the fixed show starts, as Selenium names them, and
# the PC keys the window gives for them: 13 places of the show's 15-key
# buffer (an arrow takes two), so that none is dropped.
STEERING = [("8", (CHARACTER, ord("8"))), ("8", (CHARACTER, ord("8"))), ("2", (CHARACTER, ord("2"))),
            (Keys.ARROW_RIGHT, (EXTENDED, 77)), (Keys.ARROW_RIGHT, (EXTENDED, 77)),
            (Keys.ARROW_UP, (EXTENDED, 72)), (Keys.ARROW_UP, (EXTENDED, 72)), (Keys.ARROW_LEFT, (EXTENDED, 75))]


def case_steered_final_frame(page, golden):
    """8, 2 and the arrows typed on the page's keyboard act as the window's:
    they become the same PC keys and bring the fixed show to the native
    golden test's steered frame."""
    with served(page) as base, chromium() as driver:
        open_page(driver, base, "?fixed&scale=page&hold")
        chain = ActionChains(driver)
        for key, _ in STEERING:
            chain.send_keys(key)
        chain.perform()
        wait_for(driver, f"return emberfall.presses.length == {len(STEERING)}", what="the presses to queue")
        driver.execute_script("emberfall.start()")
        wait_for_final_wait(driver)
        taken = [tuple(k) for k in driver.execute_script("return emberfall.keysTaken")]
        assert taken == [pc for _, pc in STEERING], taken
        colours = canvas_colours(driver)
        assert colours["strangers"] == 0
        assert colours["hash"] == golden_hash(golden, "FinalFrameSteered"), colours["hash"]
        expect_no_console_errors(driver)


def run_to_end(driver, end_key):
    """The camera phase runs until end_key; then the letters settle, the
    final frame waits for a key, and a key shows the closing line."""
    shown = wait_for(driver, "return emberfall.pagesShown > 10 && emberfall.pagesShown")
    time.sleep(0.5)
    assert state(driver)["pagesShown"] > shown, "the camera phase stopped drawing"
    assert camera_phase(canvas_colours(driver)["counts"])
    assert not state(driver)["waiting"]
    ActionChains(driver).send_keys(end_key).perform()
    wait_for_final_wait(driver)
    assert final_frame(canvas_colours(driver)["counts"])
    assert state(driver)["exitCode"] is None, "the show ended before a key"
    ActionChains(driver).send_keys("x").perform()
    expect_closing_line(driver)
    expect_no_console_errors(driver)


STAGE_AND_CANVAS = ("var c = document.getElementById('screen'), s = document.getElementById('stage');"
                    "return [c.width, c.height, s.clientWidth, s.clientHeight, c.clientWidth, c.clientHeight]")


def canvas_fits_stage(driver):
    """Whether the canvas is the stage's largest 4:3 rectangle, in device
    pixels (the device pixel ratio here is 1), and its sizes."""
    size = driver.execute_script(STAGE_AND_CANVAS)
    width, height, stage_width, stage_height, shown_width, shown_height = size
    fits = ((width, height) == (shown_width, shown_height) and abs(width * 3 - height * 4) <= 4
            and (width == stage_width or height == stage_height))
    return fits, size


def case_whole_show(page, golden):
    """The show as a visitor sees it, at the window's sharp scaling: the
    canvas is the stage's largest 4:3 rectangle in device pixels."""
    with served(page) as base, chromium(1024, 800) as driver:
        open_page(driver, base)
        wait_for(driver, "return emberfall.pagesShown > 3")
        fits, size = canvas_fits_stage(driver)
        assert fits, size
        run_to_end(driver, "l")


def case_old_browser(page, golden):
    """A browser with WebAssembly but neither SIMD nor ResizeObserver
    (Safari before 13.1): the plain build runs the show, and the canvas
    still follows the window's size."""
    with served(page) as base, chromium(1024, 800) as driver, \
            as_browser(driver, WITHOUT_SIMD + " delete window.ResizeObserver;"):
        open_page(driver, base)
        wait_for(driver, "return emberfall.pagesShown > 10", what="frames drawn")
        expect_program(driver, "without SIMD or ResizeObserver", "index-plain")
        before = driver.execute_script(STAGE_AND_CANVAS)
        # Narrower and taller: the canvas then takes the stage's width.
        driver.set_window_size(700, 900)
        wait_for(driver, "var c = document.getElementById('screen'), s = document.getElementById('stage');"
                 f"return c.width == s.clientWidth && c.width != {before[0]}", what="the canvas to refit")
        fits, after = canvas_fits_stage(driver)
        assert fits, (before, after)
        run_to_end(driver, "l")


def case_esc_ends_camera(page, golden):
    with served(page) as base, chromium() as driver:
        open_page(driver, base)
        run_to_end(driver, Keys.ESCAPE)


def case_ctrl_c(page, golden):
    """Ctrl+C is the PC's Ctrl-Break, as in the window: in the camera phase
    it ends the show with exit code 255, and "^C" is its last word."""
    with served(page) as base, chromium() as driver:
        open_page(driver, base)
        wait_for(driver, "return emberfall.pagesShown > 10")
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL).perform()
        wait_for(driver, "return emberfall.exitCode !== null", timeout=10, what="the show's end")
        assert state(driver)["exitCode"] == 255, state(driver)
        assert driver.find_element(By.ID, "text").text == "^C"
        expect_no_console_errors(driver)


def case_touch_buttons(page, golden):
    """On a touch screen: the buttons for 8, 2, the arrows and L give those
    keys, and a tap on the picture at the end is the key that ends it."""
    with served(page) as base, chromium(touch=True) as driver:
        open_page(driver, base)
        wait_for(driver, "return emberfall.pagesShown > 3")
        buttons = driver.find_elements(By.CSS_SELECTOR, "#buttons button")
        assert buttons and all(b.is_displayed() for b in buttons), "no buttons on a touch screen"
        expected = {"8": (CHARACTER, ord("8")), "2": (CHARACTER, ord("2")), "ArrowLeft": (EXTENDED, 75),
                    "ArrowUp": (EXTENDED, 72), "ArrowDown": (EXTENDED, 80), "ArrowRight": (EXTENDED, 77),
                    "L": (CHARACTER, ord("L"))}
        pressed = []
        for button in buttons:
            pressed.append(expected[button.get_attribute("data-key")])
            button.click()
        wait_for_final_wait(driver)
        taken = [tuple(k) for k in driver.execute_script("return emberfall.keysTaken")]
        assert taken == pressed, (taken, pressed)
        driver.find_element(By.ID, "screen").click()
        expect_closing_line(driver)
        expect_no_console_errors(driver)


# The page's WebAssembly stack, as its build names it, and the most of it
# the show may use: half, so that a change that deepens the show fails here
# long before it overflows, which no browser reports: below the stack's end
# lie the program's own data, and below those the end of memory.
STACK_BYTES = 64 * 1024
STACK_BUDGET_BYTES = STACK_BYTES // 2


def case_stack_depth(page, golden):
    """The show runs on the stack its build names, whichever emscripten
    built it (their own differ a hundredfold), and from its start to its
    closing line goes at most half as deep, in either build, at either
    scaling."""
    with served(page) as base, chromium() as driver:
        for what, program in in_each_browser(driver):
            for query in ("?fixed&scale=page", "?fixed"):
                open_page(driver, base, query)
                wait_for_final_wait(driver)
                ActionChains(driver).send_keys("x").perform()
                expect_closing_line(driver)
                used, size = driver.execute_script("return [emberfall.stackUsed, emberfall.stackSize]")
                print(f"{what}, {query}: {used} bytes of stack used at the deepest, at most {STACK_BUDGET_BYTES}; "
                      f"stack {size} bytes, {STACK_BYTES} named")
                assert size == STACK_BYTES, f"{what}: the page's stack is {size} bytes, not the {STACK_BYTES} named"
                assert used <= STACK_BUDGET_BYTES, f"{what}, {query}: the show used {used} bytes of its stack"


def problem_line(driver):
    line = wait_for(driver, "return document.getElementById('problem').textContent", timeout=20,
                    what="the line saying the page cannot run")
    assert driver.find_element(By.ID, "problem").is_displayed()
    assert not driver.find_element(By.ID, "screen").is_displayed()
    assert "\n" not in line
    return line


def case_no_webassembly(page, golden):
    """A browser without WebAssembly: one line says so."""
    with served(page) as base, chromium() as driver:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": "delete window.WebAssembly;"})
        driver.get(f"{base}/index.html")
        assert "WebAssembly, which this browser does not have" in problem_line(driver)


# Each build, and the WebAssembly features beyond the first that it may
# use: those the page checks for before it loads the build.
FEATURES = [("index.wasm", ["simd", "bulk-memory", "nontrapping-float-to-int", "sign-ext"]),
            ("index-plain.wasm", [])]


def case_wasm_features(page, golden):
    """Each build uses no WebAssembly feature beyond those the page checks
    for before loading it, and needs each of those it is said to (so the
    check can fail). Chromium has them all and runs either build, so only
    this shows an instruction gone astray."""
    require_tools(WASM_OPT)

    def valid(name, features):
        enable = [f"--enable-{feature}" for feature in features]
        return subprocess.run([WASM_OPT, "--mvp-features", *enable, os.path.join(page, name), "-o", os.devnull],
                              capture_output=True).returncode == 0

    for name, features in FEATURES:
        assert valid(name, features), f"{name} uses a feature beyond {features}"
        for left_out in features:
            assert not valid(name, [f for f in features if f != left_out]), f"{name} does not use {left_out}"


# A page copied in part: the file left out or cut short, the browser that
# would load it, and what the line must name.
DAMAGED = [("index.wasm", "cut short", None, "WebAssembly file (index.wasm)"),
           ("index-plain.wasm", "cut short", WITHOUT_SIMD, "WebAssembly file (index-plain.wasm)"),
           ("index.js", "left out", None, "script (index.js)"),
           ("index-plain.js", "left out", WITHOUT_SIMD, "script (index-plain.js)")]
PAGE_FILES = ("index.html",) + tuple(program + end for _, _, program in BUILDS for end in (".js", ".wasm"))


def case_broken_webassembly(page, golden):
    """A .wasm that does not load (cut short in copying), or a script left
    out: one line says which, in the browser that would have loaded it."""
    for name, damage, script, named in DAMAGED:
        with tempfile.TemporaryDirectory() as copy:
            for kept in PAGE_FILES:
                if kept != name:
                    shutil.copy(os.path.join(page, kept), copy)
            if damage == "cut short":
                whole = open(os.path.join(page, name), "rb").read()
                open(os.path.join(copy, name), "wb").write(whole[:len(whole) // 2])
            with served(copy) as base, chromium() as driver, as_browser(driver, script):
                driver.get(f"{base}/index.html")
                line = problem_line(driver)
                assert named in line, f"{name} {damage}: {line!r}"


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    page_folder, golden_source, name = sys.argv[1:]
    if not os.path.exists(os.path.join(page_folder, "index.html")):
        print(f"no page in {page_folder}: make web builds it", file=sys.stderr)
        sys.exit(1)
    sys.exit(run_case(globals(), name, page_folder, golden_source))
