#!/bin/sh
# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# Installs the Debian packages a make target needs, and nothing when they are
# all there already (a dpkg-query per package, a few milliseconds in all, so
# `make run` stays quick).
# Usage: setup.sh [build|deb|test|piuparts]
#   build     compiling and running the programs (make run, promo, install)
#   deb       that, and making the Debian packages (make deb)
#   test      that, and every test, benchmark and fuzz target (make test)
#   piuparts  the Debian packages, and Debian's checks of them (make piuparts)
set -eu

# What building needs is debian/control's Build-Depends, the one list of
# it: the package names, without versions, architectures or profiles.
build_depends() {
  awk '/^Build-Depends:/ { inside = 1; sub(/^[^:]*:/, ""); print; next }
       inside && /^[ \t]/ { print; next }
       { inside = 0 }' "$(dirname "$0")/../debian/control" |
    tr ',' '\n' | sed -e 's/[[(<].*//' -e 's/:[a-z]*//' -e 's/[[:space:]]//g' | grep -v '^$'
}
# Running the build needs the compiler and make too (build-essential, which
# Build-Depends leaves out), and promo the font it draws its text with. The
# package's build needs debhelper (named by its compatibility level there)
# and the rest of build-essential.
BUILD_PACKAGES="g++ make $(build_depends | grep -v '^debhelper-compat$' | tr '\n' ' ')console-setup-linux"
DEB_PACKAGES="build-essential debhelper dpkg-dev"
# The unit tests, benchmarks and fuzzing; what the end-to-end tests drive
# (a terminal, an X server, the package and manual-page checkers); cairo
# for the benchmark's peer, libdeflate for the kitty compression's peer,
# acl and attr to set and show the ACLs and attributes a save must keep;
# telnet for a BBS caller's view of the door;
# clang-tidy for the check of the program code.
TEST_PACKAGES="
  python3 libgtest-dev libgmock-dev libbenchmark-dev clang-tidy
  tmux screen procps acl attr
  libx11-dev xvfb xdotool x11-apps xterm
  telnet
  man-db groff-base mandoc lintian
  libcairo2-dev libdeflate-dev
  clang libclang-rt-dev
"
# The door's xterm picture runs telnet through luit in code page 437, which
# only Debian's luit package (2.0) converts; x11-utils' own luit 1.1 has no
# code page 437, and the two packages conflict in bookworm (x11-utils, which
# chromium needs, is removed for luit). It is not installed here: install
# luit by hand where nothing needs x11-utils, and the picture's case runs.

# Debian's install, upgrade and purge checker, the tool that makes its
# bookworm base, and hardening-check (make piuparts).
PIUPARTS_PACKAGES="piuparts debootstrap devscripts"

case "${1:-build}" in
  build) PACKAGES=$BUILD_PACKAGES ;;
  deb) PACKAGES="$BUILD_PACKAGES $DEB_PACKAGES" ;;
  test) PACKAGES="$BUILD_PACKAGES $DEB_PACKAGES $TEST_PACKAGES" ;;
  piuparts) PACKAGES="$BUILD_PACKAGES $DEB_PACKAGES lintian $PIUPARTS_PACKAGES" ;;
  *) echo "usage: setup.sh [build|deb|test|piuparts]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
  esac
done

[ -z "$missing" ] && exit 0

# Only the test tools bring their recommended packages: Xvfb needs the
# keyboard tools they bring, the rest builds without them. The commands
# printed for someone else to run install the same set.
recommends="--no-install-recommends"
[ "${1:-build}" = test ] && recommends=""
install_command="apt-get install -y${recommends:+ $recommends}$missing"

# sudo is used when it may run apt-get: without a password, or with one
# typed at the terminal (sudo -v asks for it once, and fails for a user
# who may not use sudo at all, before anything has run).
if [ "$(id -u)" = 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; }; then
  SUDO="sudo"
else
  echo "These Debian packages are missing:$missing" >&2
  echo "Install them as root, then run make again; with sudo:" >&2
  echo "  sudo apt-get update && sudo $install_command" >&2
  echo "or with su and the root password:" >&2
  echo "  su -c 'apt-get update && $install_command'" >&2
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
count=$(echo $missing | wc -w)
echo "== installing $count Debian packages:$missing"
# shellcheck disable=SC2086
if ! $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq > "$log" 2>&1 ||
   ! $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $recommends $missing >> "$log" 2>&1; then
  cat "$log" >&2
  echo "setup.sh: apt-get failed (its output is above)" >&2
  exit 1
fi
echo "== installed; with what they need, $(grep -c '^Setting up ' "$log") packages were set up"
