#!/bin/sh
# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# Stands in for the package's build: writes a package into its own folder,
# BUILD_DIR, and nothing elsewhere, as the real one does.
# Usage: make_deb.sh SOURCE_DIR BUILD_DIR
set -eu
mkdir -p "$2"
echo package > "$2/fixture.deb"
echo "$2/fixture.deb"
