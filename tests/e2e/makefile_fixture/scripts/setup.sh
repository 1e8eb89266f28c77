#!/bin/sh
# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# Stands in for the set-up: installs nothing, but marks the test tools as
# installed when a target asks for them (unless NO_TEST_TOOLS is set, a
# machine where they never come).
set -eu
if [ "${1:-build}" = test ] && [ -z "${NO_TEST_TOOLS:-}" ]; then
  touch "$(dirname "$0")/../test-tools-installed"
fi
