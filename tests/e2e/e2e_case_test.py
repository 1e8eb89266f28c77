# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""The case runner's outcome for a case whose tools are missing: a skip on
a developer's machine, a failure in CI, where the set-up installs them."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def exit_code(tools, ci):
    """What run_case exits with for a case needing tools, CI set to ci (or unset)."""
    probe = ("import sys\nfrom e2e_case import require_tools, run_case\n"
             f"sys.exit(run_case({{'case_probe': lambda: require_tools(*{tools!r})}}, 'probe'))\n")
    env = {k: v for k, v in os.environ.items() if k != "CI"}
    if ci is not None:
        env["CI"] = ci
    return subprocess.run([sys.executable, "-c", probe], cwd=HERE, env=env,
                          capture_output=True).returncode


def main():
    missing = ("sh", "no-such-tool-for-the-e2e-runner")
    cases = [
        ("a missing tool skips outside CI", missing, None, lambda code: code == 77),
        ("and where CI is not true", missing, "false", lambda code: code == 77),
        ("but fails in CI", missing, "true", lambda code: code not in (0, 77)),
        ("tools that are there pass in CI", ("sh",), "true", lambda code: code == 0),
    ]
    failed = 0
    for name, tools, ci, expected in cases:
        code = exit_code(tools, ci)
        if not expected(code):
            print(f"FAILED: {name}: exit code {code}")
            failed += 1
    print("passed" if not failed else f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
