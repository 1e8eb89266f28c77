"""The bytes bbsconfig sends for a mark toggle and a typed character stay
under their ceilings. Usage: terminal_bytes_e2e.py BINARY CASE"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import run_case  # noqa: E402
from terminal_steps import CEILINGS, bytes_per_step  # noqa: E402


def case_ceilings(binary):
    work = tempfile.mkdtemp(prefix="emberfall-e2e-")
    try:
        steps, _ = bytes_per_step(binary, work)
        # Nothing was saved: the session ends with Q.
        assert os.listdir(work) == [], os.listdir(work)
    finally:
        shutil.rmtree(work)
    sent = dict(steps)
    for name, ceiling in CEILINGS.items():
        print(f"{name}: {sent[name]} bytes (ceiling {ceiling})")
    over = {name: sent[name] for name, ceiling in CEILINGS.items() if sent[name] > ceiling}
    assert not over, f"over the ceiling: {over}; every step: {steps}"


if __name__ == "__main__":
    sys.exit(run_case(globals(), sys.argv[2], os.path.abspath(sys.argv[1])))
