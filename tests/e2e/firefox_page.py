# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""Headless Firefox ESR driven through Marionette, Firefox's own remote
protocol, which it serves itself: Debian has no geckodriver, the bridge
Selenium would need. Only what the page's tests use: open an address, run a
script in the page, type keys, and close."""

import base64
import contextlib
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

from e2e_case import require_tools
from web_page import free_port

FIREFOX = os.environ.get("EMBERFALL_FIREFOX", "firefox-esr")

# A profile that starts at once on a blank page: no first-run pages, no
# update, telemetry or default-browser checks, nothing fetched from afar.
PREFERENCES = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "startup.homepage_welcome_url": "about:blank",
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "browser.aboutwelcome.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
}


class MarionetteError(AssertionError):
    pass


class Firefox:
    """One Marionette session: each command is a JSON list [0, id, name,
    parameters], each answer [1, id, error, result], both sent as the
    byte count, a colon, and the JSON."""

    def __init__(self, connection, process):
        self._connection = connection
        self._reader = connection.makefile("rb")
        self._next_id = 0
        self.process = process

    def _read(self):
        length = b""
        while not length.endswith(b":"):
            byte = self._reader.read(1)
            if not byte:
                raise MarionetteError("Firefox closed its Marionette connection")
            length += byte
        return json.loads(self._reader.read(int(length[:-1])))

    def command(self, name, parameters=None):
        self._next_id += 1
        body = json.dumps([0, self._next_id, name, parameters or {}]).encode()
        self._connection.sendall(str(len(body)).encode() + b":" + body)
        while True:
            _, answer_id, error, result = self._read()
            if answer_id == self._next_id:
                break
        if error:
            raise MarionetteError(f"{name}: {error.get('error')}: {error.get('message')}")
        return result

    def get(self, url):
        self.command("WebDriver:Navigate", {"url": url})

    def execute_script(self, script, *args):
        return self.command("WebDriver:ExecuteScript", {"script": script, "args": list(args)})["value"]

    def send_keys(self, *keys):
        """Each key pressed and let go in turn: a character, or one of
        Selenium's Keys (the same WebDriver code points)."""
        actions = []
        for key in keys:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.command("WebDriver:PerformActions",
                     {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.command("WebDriver:ReleaseActions")

    def screenshot_png(self):
        return base64.b64decode(self.command("WebDriver:TakeScreenshot", {"full": False})["value"])


@contextlib.contextmanager
def firefox(width=800, height=600):
    """Headless Firefox ESR in a profile of its own, with a Marionette
    session open."""
    require_tools(FIREFOX)
    profile = tempfile.mkdtemp(prefix="promo-web-firefox-")
    port = free_port()
    with open(os.path.join(profile, "user.js"), "w", encoding="utf-8") as prefs:
        for name, value in {**PREFERENCES, "marionette.port": port}.items():
            prefs.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
    log = open(os.path.join(profile, "firefox.log"), "wb")
    process = subprocess.Popen([shutil.which(FIREFOX), "--headless", "--marionette", "--no-remote",
                                "--profile", profile, f"--window-size={width},{height}", "about:blank"],
                               stdout=log, stderr=subprocess.STDOUT, env={**os.environ, "MOZ_HEADLESS": "1"})
    connection = None
    try:
        deadline = time.monotonic() + 60
        while connection is None:
            try:
                connection = socket.create_connection(("127.0.0.1", port), timeout=60)
            except OSError:
                if time.monotonic() > deadline or process.poll() is not None:
                    log.flush()
                    tail = open(os.path.join(profile, "firefox.log"), "rb").read()[-2000:].decode(errors="replace")
                    raise MarionetteError(f"Firefox served no Marionette on port {port}: {tail}")
                time.sleep(0.1)
        browser = Firefox(connection, process)
        browser._read()  # Marionette's greeting
        browser.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"acceptInsecureCerts": False}}})
        yield browser
    finally:
        if connection is not None:
            with contextlib.suppress(Exception):
                browser.command("Marionette:Quit", {"flags": ["eForceQuit"]})
            connection.close()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        log.close()
        shutil.rmtree(profile, ignore_errors=True)
