# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""The bytes bbsconfig sends for a mark toggle and a typed character stay
under their ceilings, and TERM=vt100 and linux at or below what they cost
before. Usage: terminal_bytes_e2e.py BINARY CASE"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import run_case  # noqa: E402
from terminal_steps import CEILINGS, OLDER_TERMINALS, bytes_per_step  # noqa: E402


def case_ceilings(binary):
    for term, ceilings in [("xterm-256color", CEILINGS), *OLDER_TERMINALS.items()]:
        work = tempfile.mkdtemp(prefix="emberfall-e2e-")
        try:
            steps, _ = bytes_per_step(binary, work, env={"TERM": term})
            # Nothing was saved: the session ends with Q.
            assert os.listdir(work) == [], os.listdir(work)
        finally:
            shutil.rmtree(work)
        sent = dict(steps)
        for name, ceiling in ceilings.items():
            print(f"TERM={term} {name}: {sent[name]} bytes (ceiling {ceiling})")
        over = {name: sent[name] for name, ceiling in ceilings.items() if sent[name] > ceiling}
        assert not over, f"TERM={term}: over the ceiling: {over}; every step: {steps}"


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[2], os.path.abspath(sys.argv[1])))
