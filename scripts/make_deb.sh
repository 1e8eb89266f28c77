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

# The source package holds what git tracks and nothing else, so that
# neither a build folder, the test tools the set-up unpacked, bytecode
# nor a stray file of the developer's gets in. Each tracked file is taken
# as it is in the working tree: a developer packaging an edit sees it in
# the package before committing it, told so on standard error. A
# checkout owned by another user (make deb as root in a user's checkout)
# is trusted for this one command.
git_here() {
  git -c safe.directory="$source_dir" -C "$source_dir" "$@"
}
if ! git_here rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  echo "make_deb.sh: $source_dir is not a git checkout; the source package is made from git's tracked files" >&2
  exit 1
fi
if [ -n "$(git_here status --porcelain --untracked-files=no)" ]; then
  echo "make_deb.sh: uncommitted changes to tracked files are in the package (untracked files are not)" >&2
fi

source_name=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Source)
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
architecture=$(dpkg --print-architecture)

copy=$build_dir/$source_name-$version
rm -rf "$copy" "$build_dir"/"$source_name"_"$version"*
mkdir -p "$copy"
# A tracked file deleted in the working tree is left out, as it would be
# from the next commit.
git_here ls-files -z --cached | (cd "$source_dir" && xargs -0 sh -c '
  for entry; do if [ -e "$entry" ] || [ -L "$entry" ]; then printf "%s\n" "$entry"; fi; done
' sh) > "$build_dir/copied" || fail "listing git's tracked files"
(cd "$source_dir" && tar -cf - --no-recursion -T "$build_dir/copied") | (cd "$copy" && tar -xf -) ||
  fail "copying the sources"

(cd "$copy" && dpkg-buildpackage -us -uc --jobs="${JOBS:-$(nproc)}") >> "$log" 2>&1 || fail "dpkg-buildpackage"
rm -rf "$copy" "$build_dir/copied"
echo "$build_dir/${source_name}_${version}_$architecture.changes"
