"""promo's figures side by side: a camera-phase frame against this
machine's floor, our triangles against cairo's, and the share of a core
the window takes at 60 frames a second under Xvfb.
Usage: promo_report.py PROMO_BENCH PROMO"""

import json
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from xvfb_display import Display  # noqa: E402


def benchmarks(bench):
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            times[b["run_name"].removeprefix("BM_")] = b["real_time"] / 1000.0  # µs
    return times


def cpu_share(promo_binary, seconds=5.0):
    ticks = os.sysconf("SC_CLK_TCK")
    with Display() as display:
        promo = subprocess.Popen([promo_binary], env=display.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        display.find_window("Emberfall")
        time.sleep(1.0)

        def used():
            fields = Path(f"/proc/{promo.pid}/stat").read_text().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / ticks
        start_cpu, start = used(), time.monotonic()
        time.sleep(seconds)
        share = (used() - start_cpu) / (time.monotonic() - start)
        promo.terminate()
        promo.wait(timeout=10)
    return share


def main(bench, promo_binary):
    t = benchmarks(bench)
    frame = t["CameraFrame"] + t["PageToArgb"]
    floor = t["FloorMemsetPage"] + t["PageToArgb"]
    print("promo, one run (medians of 3, microseconds)")
    print(f"  camera-phase frame drawn into a page  {t['CameraFrame']:8.1f}")
    print(f"  page to ARGB (byte-shuffle lookup)    {t['PageToArgb']:8.1f}")
    print(f"  page to ARGB (plain loop)             {t['FloorPageToArgbScalar']:8.1f}")
    print(f"  floor: memset of one page             {t['FloorMemsetPage']:8.1f}")
    print(f"  frame + conversion vs floor           {frame / floor:8.2f} x  (target 1.5 x at most)")
    if "TwelveTrianglesCairo" in t:
        print(f"  twelve ERIK triangles, ours           {t['TwelveTrianglesOurs']:8.1f}")
        print(f"  twelve ERIK triangles, cairo          {t['TwelveTrianglesCairo']:8.1f}")
        print(f"  ours faster by                        {t['TwelveTrianglesCairo'] / t['TwelveTrianglesOurs']:8.1f} x"
              "  (target 5 x at least)")
    share = cpu_share(promo_binary)
    print(f"  window at 60 frames a second, Xvfb    {share * 100:8.1f} % of one core  (target under 10 %)")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
