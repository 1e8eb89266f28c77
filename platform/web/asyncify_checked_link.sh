#!/bin/sh
# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# Runs the page's link, its command line given, and fails it when Asyncify
# says a name in its lists matches no function: after a rename the name
# would silently stop keeping that function out of Asyncify (and the
# drawing would slow down) or in it (and a wait there would trap).
# Usage: asyncify_checked_link.sh LINK-COMMAND...
set -u
said=$(mktemp)
"$@" 2> "$said"
status=$?
cat "$said" >&2
if [ "$status" -eq 0 ] && grep -q "contained a non-matching pattern" "$said"; then
  echo "asyncify_checked_link.sh: a name in the Asyncify lists matches no function (above): rename it there too" >&2
  status=1
fi
rm -f "$said"
if [ "$status" -ne 0 ]; then
  # What the link wrote is not to be taken as built.
  output=
  take_next=no
  for argument in "$@"; do
    [ "$take_next" = yes ] && output=$argument
    take_next=no
    [ "$argument" = -o ] && take_next=yes
  done
  [ -n "$output" ] && rm -f "$output" "${output%.js}.wasm"
fi
exit "$status"
