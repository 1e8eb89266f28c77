#!/bin/sh
# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# Runs what a new user runs, the README's first line and then `make test`,
# on a fresh minimal Debian of another release, made by mmdebstrap, in a
# chroot of its own. Our own machines carry tools, package lists and
# variables a user's does not; this starts from none of them.
# Usage (as root): test_release.sh RELEASE SOURCE_DIR WORK_DIR [root|user]
#   root  the README's first line and `make test`, as root
#   user  the README's first line as root, then `make test` as a user who
#         may use sudo (sudo installed for that user, as on a desktop)
# The release's base (mmdebstrap's minbase: apt and the essential packages,
# no package lists) is made once and kept under the user's cache for a
# week; every run unpacks a fresh copy of it into WORK_DIR/root. The
# sources copied in are a clone of SOURCE_DIR with its tracked files as
# they are in the folder, uncommitted changes included, and no build
# folders.
set -eu

release=$1
source_dir=$(cd "$2" && pwd)
mkdir -p "$3"
work_dir=$(cd "$3" && pwd)
touch "$work_dir/build.log"
who=${4:-root}
case "$who" in root | user) ;; *) echo "usage: test_release.sh RELEASE SOURCE_DIR WORK_DIR [root|user]" >&2; exit 2 ;; esac
[ "$(id -u)" = 0 ] || { echo "test_release.sh: a chroot needs root; run it with sudo" >&2; exit 1; }
for tool in mmdebstrap git unshare; do
  command -v "$tool" > /dev/null || { echo "test_release.sh: $tool is missing (apt-get install mmdebstrap git util-linux)" >&2; exit 1; }
done
start=$(date +%s)

# The mirror apt uses here, for any of its releases.
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 'Component: main' |
  grep -v security | head -n 1)
[ -n "$mirror" ] || { echo "test_release.sh: apt has no Debian mirror here" >&2; exit 1; }
cache_dir=${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/emberfall
base=$cache_dir/$release-minbase.tar
# A base older than a week is made again, so that the packages apt
# upgrades in it each run stay few.
if [ -f "$base" ] && [ -z "$(find "$base" -mtime +7)" ]; then
  echo "== $release base: $base"
else
  echo "== making a minimal $release base from $mirror in $base"
  mkdir -p "$cache_dir"
  mmdebstrap --quiet --variant=minbase --mode=root --format=tar "$release" "$base.new" "$mirror" > "$work_dir/build.log" 2>&1 ||
    { cat "$work_dir/build.log" >&2; exit 1; }
  mv "$base.new" "$base"
fi

root=$work_dir/root
# Never through a mount into this machine, should one be left.
rm -rf --one-file-system "$root"
mkdir -p "$root"
tar -C "$root" -xf "$base"
# The chroot resolves names the way this machine does.
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

if [ "$who" = root ]; then
  home=/root
  src=/root/emberfall
else
  home=/home/sysop
  src=/home/sysop/emberfall
fi
# A clone, as a user makes one, then the tracked files as they are here.
git clone --quiet --no-hardlinks "$source_dir" "$root$src"
(cd "$source_dir" && git ls-files -z | xargs -0 -r sh -c 'for f; do [ -e "$f" ] || [ -L "$f" ] && printf "%s\0" "$f"; done' sh |
  tar --null -T - -cf -) | tar -C "$root$src" -xf -

# The README's first line, the one command a user types before make.
first_line=$(sed -n 's/^`\(.*apt-get [^`]*install [^`]*\)`.*$/\1/p' "$source_dir/README.md" | head -n 1)
[ -n "$first_line" ] || { echo "test_release.sh: README.md has no apt-get install line" >&2; exit 1; }

# What runs in the chroot, with no variable of ours but those below: a
# user's login shell has no locale set on a minimal system and no
# PYTHONDONTWRITEBYTECODE. CI, CTEST_FLAGS and JOBS pass through (CI's
# stricter cases and timeouts, a smaller machine).
{
  echo '#!/bin/sh'
  echo 'set -eu'
  [ -n "${CTEST_FLAGS:-}" ] && printf "export CTEST_FLAGS='%s'\n" "$CTEST_FLAGS"
  [ -n "${JOBS:-}" ] && printf "export JOBS='%s'\n" "$JOBS"
  [ -n "${CI:-}" ] && printf "export CI='%s'\n" "$CI"
  cat << EOF
echo "== as root: $first_line"
$first_line
if [ "$who" = user ]; then
  echo "== a user who may use sudo: sysop"
  apt-get install -y -qq --no-install-recommends sudo > /dev/null
  useradd --create-home --shell /bin/bash sysop 2> /dev/null || true
  echo 'sysop ALL=(ALL) NOPASSWD: ALL' > /etc/sudoers.d/sysop
  chown -R sysop:sysop $home
  cd $src
  exec runuser -u sysop -- env HOME=$home USER=sysop LOGNAME=sysop make test
fi
cd $src
exec make test
EOF
} > "$root/run-release-test"
chmod 755 "$root/run-release-test"

# A mount and PID namespace of the run's own: the mounts and every process
# the tests leave (an X server, a browser) end with it, however it ends.
# Its output is kept in WORK_DIR/build.log too, which also marks the folder
# as a build folder that a copy of the sources leaves out.
{
unshare --mount --pid --fork --kill-child --propagation private sh -c '
  set -e
  root=$1; shift
  # The root a mount of its own, as on a machine, so that the tests may
  # make namespaces of their own mounts there (unshare -m needs it).
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
  mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
  mount -t tmpfs tmpfs "$root/dev/shm"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  exec chroot "$root" "$@"
' sh "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /run-release-test && echo 0 > "$work_dir/status" || echo $? > "$work_dir/status"
} 2>&1 | tee "$work_dir/build.log"
status=$(cat "$work_dir/status")

packages=$(chroot "$root" dpkg-query -W -f '${db:Status-Abbrev}\n' 2>/dev/null | grep -c '^ii' || true)
minutes=$(( ($(date +%s) - start + 30) / 60 ))
echo "== $release as $who: exit status $status, $packages packages installed in all, $minutes min"
exit $status
