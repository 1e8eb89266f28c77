#!/usr/bin/env python3
# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""The page's link fails when a name in its Asyncify lists matches no
function: the same link command, through the same wrapper, on a small
program with one name that matches and one that does not. It shows that
this emscripten still says so in the words the wrapper looks for, and that
a failed link leaves nothing behind to be taken as built.
Usage: asyncify_names_e2e.py WRAPPER"""
import os
import shutil
import subprocess
import sys
import tempfile

PROGRAM = """
#include <emscripten.h>
__attribute__((noinline)) int Present(int x) { return x * 3 + 1; }
int main(int argc, char**) { emscripten_sleep(1); return Present(argc); }
"""


def link(wrapper, folder, patterns):
    output = os.path.join(folder, "page.js")
    command = [wrapper, "em++", "-O1", "-sASYNCIFY",
               "-sASYNCIFY_REMOVE=[" + ",".join(f"'{p}'" for p in patterns) + "]",
               os.path.join(folder, "page.cpp"), "-o", output]
    done = subprocess.run(command, capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, NODE_PATH="/usr/share/nodejs"))
    return done, os.path.exists(output) or os.path.exists(os.path.join(folder, "page.wasm"))


def main():
    wrapper = sys.argv[1]
    if shutil.which("em++") is None:
        print("no em++ here (make setup-web installs emscripten)")
        return 77
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "page.cpp"), "w") as source:
            source.write(PROGRAM)
        done, built = link(wrapper, folder, ["Present*"])
        assert done.returncode == 0 and built, done.stderr
        assert "non-matching" not in done.stderr, done.stderr
        # A renamed function: the old name left in the list.
        done, built = link(wrapper, folder, ["Present*", "Presented*"])
        assert done.returncode != 0, done.stderr
        assert "Presented*" in done.stderr and "rename it there too" in done.stderr, done.stderr
        assert not built, os.listdir(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
