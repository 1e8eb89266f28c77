#!/bin/sh
# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# Installs the Debian packages a make target needs, and nothing when they are
# all there already (a dpkg-query per package, a few milliseconds in all, so
# `make run` stays quick).
# Usage: setup.sh [build|deb|test]
#   build  compiling and running the programs (make run, promo, install)
#   deb    that, and making the Debian package (make deb)
#   test   that, and every test, benchmark and fuzz target (make test)
set -eu

# The compiler and CMake, what the programs link, and the font promo draws
# its text with.
BUILD_PACKAGES="g++ cmake make pkg-config libncurses-dev libsdl2-dev libchafa-dev zlib1g-dev console-setup-linux"
# dpkg-buildflags and dpkg-shlibdeps.
DEB_PACKAGES="dpkg-dev"
# The unit tests, benchmarks and fuzzing; what the end-to-end tests drive
# (a terminal, an X server, the package and manual-page checkers); cairo
# for the benchmark's peer and libpng for the README pictures.
TEST_PACKAGES="
  python3 libgtest-dev libgmock-dev libbenchmark-dev
  tmux screen procps
  libx11-dev xvfb xdotool x11-apps xterm
  man-db groff-base mandoc lintian
  libcairo2-dev libpng-dev
  clang libclang-rt-dev
"

case "${1:-build}" in
  build) PACKAGES=$BUILD_PACKAGES ;;
  deb) PACKAGES="$BUILD_PACKAGES $DEB_PACKAGES" ;;
  test) PACKAGES="$BUILD_PACKAGES $DEB_PACKAGES $TEST_PACKAGES" ;;
  *) echo "usage: setup.sh [build|deb|test]" >&2; exit 2 ;;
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

# sudo may ask for a password when someone is at the terminal to type it.
if [ "$(id -u)" = 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
  SUDO="sudo"
else
  echo "These Debian packages are missing:$missing" >&2
  echo "Install them as root, then run make again; with sudo:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y$missing" >&2
  echo "or with su and the root password:" >&2
  echo "  su -c 'apt-get update && apt-get install -y$missing'" >&2
  exit 1
fi

# Only the test tools bring their recommended packages: Xvfb needs the
# keyboard tools they bring, the rest builds without them.
recommends="--no-install-recommends"
[ "${1:-build}" = test ] && recommends=""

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
