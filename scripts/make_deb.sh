#!/bin/sh
# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# Builds the Debian package as a Debian build would: with dpkg-buildflags'
# hardening flags, the programs stripped as dh_strip strips them, the
# dependencies computed by dpkg-shlibdeps, and every time stamp set to
# SOURCE_DATE_EPOCH (by default the date of the changelog's last entry),
# so that two builds of one commit give the same bytes.
# Usage: make_deb.sh SOURCE_DIR BUILD_DIR; prints the package's path.
# The build's output goes to BUILD_DIR/build.log; JOBS compile at once
# (one a core by default).
set -eu

source_dir=$(cd "$1" && pwd)
mkdir -p "$2"
build_dir=$(cd "$2" && pwd)
log=$build_dir/build.log
: > "$log"

changelog=$source_dir/packaging/changelog
version=$(dpkg-parsechangelog -l "$changelog" -S Version)
maintainer=$(dpkg-parsechangelog -l "$changelog" -S Maintainer)
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$changelog" -S Timestamp)}
export SOURCE_DATE_EPOCH
architecture=$(dpkg --print-architecture)

# Run in the source folder, dpkg-buildflags maps it to "." in what the
# compiler records; the build folder is mapped too, so where it lies leaves
# no trace in the programs.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cd "$source_dir"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) -ffile-prefix-map=$build_dir=."
ldflags=$(dpkg-buildflags --get LDFLAGS)

fail() {
  cat "$log" >&2
  echo "make_deb.sh: $1 failed; the whole log is $log" >&2
  exit 1
}

# The build type None adds no flags of its own, as in Debian's builds.
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DEMBERFALL_TESTS=OFF -DEMBERFALL_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >> "$log" 2>&1 || fail "CMake"
cmake --build "$build_dir" --target bbsconfig promo installed_files -j"${JOBS:-$(nproc)}" >> "$log" 2>&1 ||
  fail "the build"

stage=$build_dir/stage
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build_dir" >> "$log" 2>&1 || fail "installing"
for program in "$stage"/usr/bin/*; do
  strip --remove-section=.comment --remove-section=.note "$program"
done

# dpkg-shlibdeps reads the package's name from a debian/control of its own.
shlibs=$build_dir/shlibdeps
mkdir -p "$shlibs/debian"
printf 'Source: emberfall\n\nPackage: emberfall\nArchitecture: any\n' > "$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "$stage"/usr/bin/* 2>> "$log" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || fail "dpkg-shlibdeps"
# promo draws its text in the console font of console-setup-linux.
depends="$depends, console-setup-linux"

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/*
installed_size=$(du -sk --apparent-size "$stage/usr" | cut -f1)
mkdir -p "$stage/DEBIAN"
sed -e "s|@VERSION@|$version|" -e "s|@ARCHITECTURE@|$architecture|" \
  -e "s|@MAINTAINER@|$maintainer|" -e "s|@INSTALLED_SIZE@|$installed_size|" \
  -e "s|@DEPENDS@|$depends|" "$source_dir/packaging/control" > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
find "$stage" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +

package=$build_dir/emberfall_${version}_${architecture}.deb
dpkg-deb --root-owner-group --build "$stage" "$package" >> "$log" 2>&1 || fail "dpkg-deb"
echo "$package"
