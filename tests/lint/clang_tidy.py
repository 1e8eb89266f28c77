# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
"""Runs clang-tidy with the tree's .clang-tidy over every source file of the
programs (bbsconfig/, promo/, platform/) that compile_commands.json names,
and fails on any finding not listed below as known.

Usage: clang_tidy.py BUILD_DIR SOURCE_DIR"""

import json
import os
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

PROGRAM_FOLDERS = ("bbsconfig", "promo", "platform")

# Known exceptions: functions over the size limit that a branch of work
# is still splitting, as (file, function). Each must still be over the
# limit, so that the list shrinks as they are split; none is left.
KNOWN_LONG_FUNCTIONS: set[tuple[str, str]] = set()

# clang-tidy runs a file at a time; a few at once keep the test short
# beside the other tests ctest runs.
PARALLEL_FILES = 2

FINDING = re.compile(r"^(?P<file>/[^:]+):(?P<line>\d+):\d+: (?:warning|error): (?P<text>.*) \[(?P<check>[\w.-]+)(?:,[^\]]*)?\]$")
FUNCTION = re.compile(r"function '(?P<name>[^']+)' exceeds")


def program_files(build_dir, source_dir):
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    files = set()
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        relative = os.path.relpath(path, source_dir)
        if relative.split(os.sep)[0] in PROGRAM_FOLDERS:
            files.add(path)
    return sorted(files)


def tidy(clang_tidy, build_dir, path):
    result = subprocess.run([clang_tidy, "-p", build_dir, "--quiet", path],
                            capture_output=True, text=True)
    return result.stdout + result.stderr


def main():
    build_dir, source_dir = (os.path.realpath(p) for p in sys.argv[1:3])
    clang_tidy = shutil.which("clang-tidy")
    if clang_tidy is None:
        print("clang-tidy is not installed (scripts/setup.sh test installs it)")
        return 1
    files = program_files(build_dir, source_dir)
    if not files:
        print("compile_commands.json names no program file")
        return 1
    with ThreadPoolExecutor(PARALLEL_FILES) as pool:
        outputs = list(pool.map(lambda path: tidy(clang_tidy, build_dir, path), files))
    # A finding in a header shows once for each file that includes it.
    findings = set()
    for output in outputs:
        for line in output.splitlines():
            match = FINDING.match(line)
            if match:
                relative = os.path.relpath(match["file"], source_dir)
                findings.add((relative, int(match["line"]), match["check"], match["text"]))
    failed = []
    known_seen = set()
    for relative, line, check, text in sorted(findings):
        function = FUNCTION.search(text)
        known = (relative, function["name"]) if function else None
        if known in KNOWN_LONG_FUNCTIONS:
            known_seen.add(known)
            print(f"known: {relative}:{line}: {text} [{check}]")
        else:
            failed.append(f"{relative}:{line}: {text} [{check}]")
    for relative, name in sorted(KNOWN_LONG_FUNCTIONS - known_seen):
        failed.append(f"{relative}: {name} is within the limit now: take it off KNOWN_LONG_FUNCTIONS")
    for failure in failed:
        print(failure)
    print(f"{len(files)} files checked, {len(failed)} findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
