# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""The case runner's outcome for a case whose tools are missing: a skip on
a developer's machine, a failure in CI, where the set-up installs them."""

import glob
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def exit_code(tools, ci, packages=None):
    """What run_case exits with for a case needing tools (of those Debian
    packages), CI set to ci (or unset)."""
    probe = ("import sys\nfrom e2e_case import require_tools, run_case\n"
             f"sys.exit(run_case({{'case_probe': lambda: require_tools(*{tools!r}, packages={packages!r})}},"
             " 'probe'))\n")
    env = {k: v for k, v in os.environ.items() if k != "CI"}
    if ci is not None:
        env["CI"] = ci
    return subprocess.run([sys.executable, "-c", probe], cwd=HERE, env=env,
                          capture_output=True).returncode


def main():
    missing = ("sh", "no-such-tool-for-the-e2e-runner")
    # A tool whose package this release has (dpkg's own, which any Debian
    # has), and one whose package it has not.
    packaged = {"no-such-tool-for-the-e2e-runner": "dpkg"}
    unpackaged = {"no-such-tool-for-the-e2e-runner": "no-such-package-for-the-e2e-runner"}
    cases = [
        ("a missing tool skips outside CI", missing, None, None, lambda code: code == 77),
        ("and where CI is not true", missing, "false", None, lambda code: code == 77),
        ("but fails in CI", missing, "true", None, lambda code: code not in (0, 77)),
        ("and so does one whose package the release has", missing, "true", packaged,
         lambda code: code not in (0, 77)),
        ("tools that are there pass in CI", ("sh",), "true", None, lambda code: code == 0),
    ]
    if glob.glob("/var/lib/apt/lists/*_Packages*"):
        cases.append(("a tool whose package the release lacks skips in CI", missing, "true", unpackaged,
                      lambda code: code == 77))
    else:
        print("skipped: a tool whose package the release lacks: apt has no package lists to tell")
    failed = 0
    for name, tools, ci, packages, expected in cases:
        code = exit_code(tools, ci, packages)
        if not expected(code):
            print(f"FAILED: {name}: exit code {code}")
            failed += 1
    print("passed" if not failed else f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
