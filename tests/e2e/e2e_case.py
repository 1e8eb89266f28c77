# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""Runs one named case of an end-to-end script and turns its outcome into
the exit code ctest reads: 0 passed, 77 could not run here (every
end-to-end test has SKIP_RETURN_CODE 77), anything else failed."""

import os
import shutil
import sys

SKIP_EXIT_CODE = 77


class Skip(Exception):
    """Raised by a case that cannot run on this machine; its text says why."""


def require_tools(*names):
    """Skips the case unless every named program is on the PATH. In CI
    (CI=true) the set-up installs every tool, so a missing one fails the
    case rather than passing it unseen as a skip."""
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        why = "not installed: " + ", ".join(missing)
        if os.environ.get("CI") == "true":
            raise AssertionError(why + " (in CI, where scripts/setup.sh installs it)")
        raise Skip(why)


def run_case(cases, name, *args):
    """Calls cases["case_" + name](*args); returns the exit code."""
    case = cases.get("case_" + name)
    if case is None:
        known = sorted(key[len("case_"):] for key in cases if key.startswith("case_"))
        print(f"no case {name!r}; the cases are: {', '.join(known)}", file=sys.stderr)
        return 2
    try:
        case(*args)
    except Skip as reason:
        print(f"skipped: {name}: {reason}")
        return SKIP_EXIT_CODE
    print("passed:", name)
    return 0
