# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""Runs one named case of an end-to-end script and turns its outcome into
the exit code ctest reads: 0 passed, 77 could not run here (every
end-to-end test has SKIP_RETURN_CODE 77), anything else failed."""

import glob
import os
import re
import shutil
import subprocess
import sys

SKIP_EXIT_CODE = 77


class Skip(Exception):
    """Raised by a case that cannot run on this machine; its text says why."""


def release_lacks(package):
    """Whether this Debian release has no package of that name (trixie has
    no mlterm), as apt's package lists tell; without lists it cannot tell,
    and says no."""
    if shutil.which("apt-cache") is None or not glob.glob("/var/lib/apt/lists/*_Packages*"):
        return False
    policy = subprocess.run(["apt-cache", "policy", package], capture_output=True, text=True,
                            env=dict(os.environ, LC_ALL="C"))
    return re.search(r"^  Candidate: [^(]", policy.stdout, re.M) is None


def require_tools(*names, packages=None):
    """Skips the case unless every named program is on the PATH. In CI
    (CI=true) the set-up installs every tool, so a missing one fails the
    case rather than passing it unseen as a skip, unless the release has
    no package of it, which the set-up leaves out. packages names the
    Debian package of each program that some release may lack; only those
    are looked up, so a program named wrongly still fails."""
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        packages = packages or {}
        lacking = [name for name in missing if name in packages and release_lacks(packages[name])]
        why = "not installed: " + ", ".join(missing)
        if lacking:
            why += " (this Debian release has no package of " + ", ".join(lacking) + ")"
        if os.environ.get("CI") == "true" and len(lacking) < len(missing):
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
