#!/bin/sh
# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# Installs the Debian packages a make target needs, and nothing when they are
# all there already (a dpkg-query per package, a few milliseconds in all, so
# `make run` stays quick).
# Usage: setup.sh [bbsconfig|build|deb|web|test|piuparts|release]
#   bbsconfig compiling and running bbsconfig (make run)
#   build     compiling and running both programs (make promo, install)
#   deb       that, and making the Debian packages (make deb)
#   web       promo's web page (make web)
#   test      all of those, and every test, benchmark and fuzz target (make test)
#   piuparts  the Debian packages, and Debian's checks of them (make piuparts)
#   release   a fresh chroot of another Debian release to test in (make test-trixie)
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
# Build-Depends leaves out). The package's build needs debhelper (named by
# its compatibility level there), the rest of build-essential, and git,
# whose tracked files the source package is made of. bbsconfig alone
# needs no console font: promo's is built into promo from
# console-setup-linux's, whose keyboard-configuration a server running
# bbsconfig has no use for.
BUILD_PACKAGES="g++ make $(build_depends | grep -v '^debhelper-compat$' | tr '\n' ' ')"
BBSCONFIG_PACKAGES="g++ make $(build_depends | grep -v -e '^debhelper-compat$' -e '^console-setup-linux$' | tr '\n' ' ')"
DEB_PACKAGES="build-essential debhelper dpkg-dev git"
# The unit tests, benchmarks and fuzzing; what the end-to-end tests drive
# (a terminal, the terminal emulators both programs are tried in, an X
# server, the package and manual-page checkers); cairo
# for the benchmark's peer, libdeflate for the kitty compression's peer,
# chafa's command line for the character pictures' peer,
# acl and attr to set and show the ACLs and attributes a save must keep;
# telnet for a BBS caller's view of the door;
# clang-tidy for the check of the program code.
TEST_PACKAGES="
  python3 libgtest-dev libgmock-dev libbenchmark-dev clang-tidy
  tmux screen procps acl attr
  libx11-dev xvfb xdotool x11-apps xterm
  telnet
  rxvt-unicode stterm mlterm alacritty kitty
  man-db groff-base mandoc lintian
  libcairo2-dev libdeflate-dev chafa
  clang libclang-rt-dev
"
# The door's xterm picture runs telnet through luit in code page 437, which
# only Debian's luit package (2.0) converts; x11-utils' own luit 1.1 has no
# code page 437, and the two packages conflict in bookworm (x11-utils, which
# chromium needs, is removed for luit). So luit's package is unpacked, not
# installed, into build-tools/luit, where the picture's case looks first.
LUIT_FOLDER="$(cd "$(dirname "$0")/.." && pwd)/build-tools/luit"
unpack_luit() {
  [ -x "$LUIT_FOLDER/usr/bin/luit" ] && return 0
  scratch=$(mktemp -d)
  # apt-get download needs no root, only the package lists.
  (cd "$scratch" && apt-get download -qq luit > /dev/null 2>&1) || true
  if ls "$scratch"/luit_*.deb > /dev/null 2>&1; then
    mkdir -p "$LUIT_FOLDER" && dpkg-deb -x "$scratch"/luit_*.deb "$LUIT_FOLDER"
    echo "== unpacked Debian's luit into $LUIT_FOLDER"
  else
    echo "setup.sh: could not download Debian's luit package; the door's xterm picture case will skip" >&2
  fi
  rm -rf "$scratch"
}

# The web page: emscripten, the acorn parser its optimiser needs (Debian's
# emscripten does not depend on it), the font built into the page and
# gzip to unpack it.
WEB_PACKAGES="emscripten node-acorn console-setup-linux gzip"
# The web page's end-to-end tests drive Debian's Chromium through its
# WebDriver with Selenium, and Firefox ESR through its own Marionette
# (Debian has no geckodriver).
BROWSER_TEST_PACKAGES="chromium chromium-driver python3-selenium firefox-esr"
# Debian's install, upgrade and purge checker, the tool that makes its
# bookworm base, and hardening-check (make piuparts).
PIUPARTS_PACKAGES="piuparts debootstrap devscripts"
# The maker of a release's minimal base, the keys it checks the release
# with, and git to clone the sources into it (make test-trixie).
RELEASE_PACKAGES="mmdebstrap debian-archive-keyring git"

case "${1:-build}" in
  bbsconfig) PACKAGES=$BBSCONFIG_PACKAGES ;;
  build) PACKAGES=$BUILD_PACKAGES ;;
  deb) PACKAGES="$BUILD_PACKAGES $DEB_PACKAGES" ;;
  web) PACKAGES=$WEB_PACKAGES ;;
  test) PACKAGES="$BUILD_PACKAGES $DEB_PACKAGES $TEST_PACKAGES $WEB_PACKAGES $BROWSER_TEST_PACKAGES" ;;
  piuparts) PACKAGES="$BUILD_PACKAGES $DEB_PACKAGES lintian $PIUPARTS_PACKAGES" ;;
  release) PACKAGES=$RELEASE_PACKAGES ;;
  *) echo "usage: setup.sh [bbsconfig|build|deb|web|test|piuparts|release]" >&2; exit 2 ;;
esac

# Each package once, though two lists name it (the font: promo and the web page).
missing=""
for p in $(printf '%s\n' $PACKAGES | awk '!seen[$0]++'); do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
  esac
done

# A test tool some release has no package of (trixie has no mlterm) is
# left out there, and its cases skip saying so; the rest is installed. apt
# can tell only once it has package lists, so this is asked before
# installing (lists from an earlier run) and again after apt-get update.
drop_unavailable() {
  [ "${1:-build}" = test ] || return 0
  ls /var/lib/apt/lists/*_Packages* > /dev/null 2>&1 || return 0
  kept=""
  for p in $missing; do
    case " $(echo $TEST_PACKAGES) " in
      *" $p "*)
        if ! LC_ALL=C apt-cache policy "$p" 2>/dev/null | grep -q '^  Candidate: [^(]'; then
          echo "== $p: not in this release's packages; its cases skip"
          continue
        fi ;;
    esac
    kept="$kept $p"
  done
  missing=$kept
}
drop_unavailable "${1:-build}"

if [ -z "$missing" ]; then
  [ "${1:-build}" = test ] && unpack_luit
  exit 0
fi

# Only the test tools bring their recommended packages: Xvfb needs the
# keyboard tools they bring, the rest builds without them. The commands
# printed for someone else to run install the same set.
recommends="--no-install-recommends"
[ "${1:-build}" = test ] && recommends=""
install_command="apt-get install -y${recommends:+ $recommends}$missing"

count=$(echo $missing | wc -w)
# sudo is used when it may run apt-get: without a password, or with one
# typed at the terminal (sudo -v asks for it once, and fails for a user
# who may not use sudo at all, before anything has run). The packages are
# named before the password is asked for, so the user knows what it is
# for. Where the password cannot be asked for (no terminal), sudo says
# "a password is required" to everyone, so its command is printed for a
# member of the groups Debian's and other systems' sudoers let in (sudo,
# admin, wheel) alone; a sudo that refused, or none at all, is not
# offered.
sudo_offered=""
announced=""
if [ "$(id -u)" = 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  SUDO="sudo"
elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
  echo "== installing $count Debian packages with sudo:$missing"
  announced=yes
  if sudo -v; then
    SUDO="sudo"
  else
    SUDO=none
  fi
elif command -v sudo >/dev/null 2>&1 && id -Gn | tr ' ' '\n' | grep -qx -e sudo -e admin -e wheel; then
  SUDO=none
  sudo_offered=yes
else
  SUDO=none
fi
if [ "$SUDO" = none ]; then
  echo "These Debian packages are missing:$missing" >&2
  if [ -n "$sudo_offered" ]; then
    echo "Install them as root, then run make again; with sudo:" >&2
    echo "  sudo apt-get update && sudo $install_command" >&2
    echo "or with su and the root password:" >&2
  else
    echo "Install them as root, then run make again; with su and the root password:" >&2
  fi
  echo "  su -c 'apt-get update && $install_command'" >&2
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq > "$log" 2>&1; then
  cat "$log" >&2
  echo "setup.sh: apt-get update failed (its output is above)" >&2
  exit 1
fi
# With the release's own lists, a test tool it has no package of is left
# out; the count said before sudo asked is said again only if it changed.
before=$count
drop_unavailable "${1:-build}"
if [ -z "$missing" ]; then
  [ "${1:-build}" = test ] && unpack_luit
  exit 0
fi
count=$(echo $missing | wc -w)
[ -n "$announced" ] && [ "$count" = "$before" ] || echo "== installing $count Debian packages:$missing"
# shellcheck disable=SC2086
if ! $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $recommends $missing >> "$log" 2>&1; then
  cat "$log" >&2
  echo "setup.sh: apt-get failed (its output is above)" >&2
  exit 1
fi
echo "== installed; with what they need, $(grep -c '^Setting up ' "$log") packages were set up"
[ "${1:-build}" = test ] && unpack_luit
exit 0
