#!/bin/sh
# Installs the Debian packages the project needs, and nothing when they are
# all there already (a dpkg-query per package, a few milliseconds in all,
# so `make run` stays quick).
set -eu

# Build and test tools, then what each program links, then what the
# end-to-end tests and benchmarks drive.
PACKAGES="
  g++ cmake make pkg-config python3
  libncurses-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tmux procps
  libsdl2-dev libx11-dev zlib1g-dev console-setup-linux
  xvfb xdotool x11-apps
  libcairo2-dev libpng-dev
  man-db groff-base dpkg
  clang libclang-rt-dev
"

missing=""
for p in $PACKAGES; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
  esac
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  SUDO="sudo"
else
  echo "These Debian packages are missing:$missing" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y$missing" >&2
  exit 1
fi

echo "Installing:$missing"
# Recommended packages come too: Xvfb needs the keyboard tools they bring.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
