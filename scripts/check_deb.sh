#!/bin/sh
# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# Debian's own checks of the packages make_deb.sh built into BUILD_DIR:
# lintian on the .changes (the source and both binary packages),
# hardening-check on both programs, and piuparts installing, upgrading and
# purging each binary package on a bookworm base made from the mirror apt
# uses here. piuparts works in a chroot, so this needs root; the base is
# made once and kept in BUILD_DIR/piuparts-base.tgz.
# Usage: check_deb.sh BUILD_DIR; each tool's whole output goes to
# BUILD_DIR/TOOL.log, its last lines to the terminal.
set -eu

build_dir=$(cd "$1" && pwd)
changes=$(ls "$build_dir"/*.changes)
version=$(sed -n 's/^Version: //p' "$changes")
architecture=$(sed -n 's/^Architecture: source //p' "$changes")
failed=""

echo "== lintian -EvIL +pedantic $(basename "$changes")"
# Errors and warnings fail; info and pedantic tags are shown. The package
# follows trixie's policy, which bookworm's lintian warns it does not know.
lintian -EvIL +pedantic --suppress-tags newer-standards-version --fail-on error,warning "$changes" > "$build_dir/lintian.log" 2>&1 || failed="$failed lintian"
grep -E '^[EWIPX]: ' "$build_dir/lintian.log" || echo "(no tags)"

echo "== hardening-check"
stage=$build_dir/hardening
rm -rf "$stage"
for package in bbsconfig emberfall-promo; do
  dpkg-deb -x "$build_dir/${package}_${version}_$architecture.deb" "$stage"
done
# Control-flow protection is not asked for: bookworm's glibc start-up
# files lack the marking, so no program linked there can have it.
hardening-check --nocfprotection "$stage"/usr/bin/* > "$build_dir/hardening-check.log" 2>&1 || failed="$failed hardening-check"
cat "$build_dir/hardening-check.log"
rm -rf "$stage"

mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
  awk '$2 == "bookworm" { print $1; exit }')
[ -n "$mirror" ] || { echo "check_deb.sh: apt has no mirror for bookworm" >&2; exit 1; }
base=$build_dir/piuparts-base.tgz
for package in bbsconfig emberfall-promo; do
  deb=$build_dir/${package}_${version}_$architecture.deb
  log=$build_dir/piuparts-$package.log
  # piuparts adds to a log file; each run starts its own.
  rm -f "$log"
  echo "== piuparts $(basename "$deb") on bookworm from $mirror (log: $log)"
  if [ -f "$base" ]; then
    made_base="--basetgz=$base"
  else
    made_base="--save=$base"
  fi
  if piuparts --distribution=bookworm --mirror="$mirror main" \
       --keyring=/usr/share/keyrings/debian-archive-keyring.gpg "$made_base" \
       --log-file="$log" "$deb" > /dev/null 2>&1; then
    tail -n 3 "$log"
  else
    tail -n 40 "$log"
    failed="$failed piuparts($package)"
  fi
done

if [ -n "$failed" ]; then
  echo "check_deb.sh: failed:$failed" >&2
  exit 1
fi
