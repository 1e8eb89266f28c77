# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""The Makefile's own logic, on a stand-in project (makefile_fixture/) that
builds in a second and has one test that passes and one that is skipped:
`make test` runs tests from every state a working copy starts in, fails
when there are none, and says why a test was skipped.
Usage: makefile_e2e.py SOURCE_DIR CASE"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import require_tools, run_case  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "makefile_fixture")
# ctest's last line, once for the sanitizer build and once for the plain one.
TESTS_RUN = re.compile(r"tests passed, \d+ tests failed out of (\d+)")


def working_copy(source):
    """A fresh copy of the stand-in project, with the real Makefile."""
    folder = tempfile.mkdtemp()
    shutil.copytree(FIXTURE, folder, dirs_exist_ok=True)
    shutil.copy(os.path.join(source, "Makefile"), folder)
    return folder


def make(folder, target, **variables):
    # The make running this test must not hand its job server on.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    env.update(variables)
    return subprocess.run(["make", "JOBS=2", target], cwd=folder, env=env, capture_output=True,
                          text=True, timeout=120)


# What runs before `make test` in each state a working copy starts in.
STARTING_STATES = [
    ("fresh clone", []),
    ("after make run", ["run"]),
    ("after make promo", ["promo"]),
    ("after make deb", ["deb"]),
    ("after make run and make deb", ["run", "deb"]),
]


def case_starting_states(source):
    require_tools("make", "cmake", "ctest")
    for state, before in STARTING_STATES:
        folder = working_copy(source)
        try:
            for target in before:
                done = make(folder, target)
                assert done.returncode == 0, (state, target, done.stdout, done.stderr)
            tested = make(folder, "test")
            assert tested.returncode == 0, (state, tested.stdout, tested.stderr)
            counts = [int(n) for n in TESTS_RUN.findall(tested.stdout)]
            assert len(counts) == 2 and min(counts) > 0, (state, counts, tested.stdout)
            # The summary names the skipped test; the line after says why.
            assert tested.stdout.count("  skipped: cannot_run_here: no such device here\n") == 2, \
                (state, tested.stdout)
        finally:
            shutil.rmtree(folder)


def case_no_tests_fail(source):
    """Where the tests never come, make test fails instead of passing
    having run nothing."""
    require_tools("make", "cmake", "ctest")
    folder = working_copy(source)
    try:
        tested = make(folder, "test", NO_TEST_TOOLS="1")
        assert tested.returncode != 0, tested.stdout
        assert "No tests were found" in tested.stdout + tested.stderr, (tested.stdout, tested.stderr)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[2], os.path.abspath(sys.argv[1])))
