#!/bin/sh
# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# Builds the source package and the binary packages (bbsconfig,
# emberfall-promo and their -dbgsym packages) with dpkg-buildpackage, from
# a copy of the sources in BUILD_DIR, so that everything it writes beside
# the sources (the packages, .buildinfo, .changes) lands in BUILD_DIR
# rather than in the folder above the working copy. Every time stamp is
# SOURCE_DATE_EPOCH (by default the date of the changelog's last entry),
# so two builds of one commit give the same packages.
# Usage: make_deb.sh SOURCE_DIR BUILD_DIR; prints the .changes file's path.
# The build's output goes to BUILD_DIR/build.log; JOBS compile at once
# (one a core by default).
set -eu

# Files made here get the usual modes whatever the caller's umask: the
# source package keeps the modes of the copy, and dpkg-deb refuses a
# control folder that others cannot read.
umask 022

source_dir=$(cd "$1" && pwd)
mkdir -p "$2"
build_dir=$(cd "$2" && pwd)
log=$build_dir/build.log
: > "$log"

fail() {
  cat "$log" >&2
  echo "make_deb.sh: $1 failed; the whole log is $log" >&2
  exit 1
}

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
architecture=$(dpkg --print-architecture)

# The copy leaves out the version control folder, the build folders,
# wherever the Makefile put them inside the sources (this one included),
# and the test tools the set-up unpacked (build-tools).
copy=$build_dir/emberfall-$version
rm -rf "$copy" "$build_dir"/emberfall_"$version"*
mkdir -p "$copy"
(cd "$source_dir" && find . -mindepth 1 -maxdepth 1 ! -name .git ! -name build-tools -exec sh -c '
  for entry; do [ -f "$entry/CMakeCache.txt" ] || [ -f "$entry/build.log" ] || printf "%s\n" "$entry"; done
' sh {} +) > "$build_dir/copied"
(cd "$source_dir" && tar -cf - -T "$build_dir/copied") | (cd "$copy" && tar -xf -) ||
  fail "copying the sources"

(cd "$copy" && dpkg-buildpackage -us -uc --jobs="${JOBS:-$(nproc)}") >> "$log" 2>&1 || fail "dpkg-buildpackage"
rm -rf "$copy" "$build_dir/copied"
echo "$build_dir/emberfall_${version}_$architecture.changes"
