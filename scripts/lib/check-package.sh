#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# The packaging check, after scripts/test: builds the Debian package from the
# Release build, lints it, and checks what it holds (the program, its desktop
# entry, icon, manual page, AppStream metadata and copyright) in an unpacked
# copy, validating the desktop entry and the metadata there. The package is
# installed, and the end-to-end tests run against the installed
# /usr/bin/proctex, in a fresh minimal root of the release
# (check-minimal-install.sh), never into the system this runs on: two checks
# on one machine would share its /usr/bin. Only a system made for this run
# alone (an emulated root, which gets no minimal root) installs it into
# itself, and removes it again, whatever happened:
#
#   scripts/lib/check-package.sh [--install-here]
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_here=false
case ${1:-} in
"") ;;
--install-here) install_here=true ;;
*)
    proctex_say "usage: $0 [--install-here]"
    exit 2
    ;;
esac

proctex_install_missing "${PROCTEX_PACKAGE_CHECK_PACKAGES[@]}"
cd "$PROCTEX_BUILD_DIR"
rm -f proctex_*.deb
cmake --build . --target deb >/dev/null
package=$(ls "$PWD"/proctex_*.deb)
proctex_say "built $(basename "$package")"

desktop-file-validate "$PROCTEX_ROOT/packaging/proctex.desktop"
lintian --fail-on error,warning --allow-root "$package"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$package" "$unpacked"
for shipped in /usr/bin/proctex /usr/share/applications/proctex.desktop \
    /usr/share/icons/hicolor/64x64/apps/proctex.png /usr/share/man/man1/proctex.1.gz \
    /usr/share/metainfo/org.example.proctex.metainfo.xml /usr/share/doc/proctex/copyright; do
    [ -e "$unpacked$shipped" ] || { proctex_say "FAIL: the package does not hold $shipped"; exit 1; }
done
desktop-file-validate "$unpacked/usr/share/applications/proctex.desktop"
appstreamcli validate --no-net --pedantic "$unpacked/usr/share/metainfo/org.example.proctex.metainfo.xml"
"$install_here" || exit 0

apt_options=(-y -qq -o DPkg::Lock::Timeout="$PROCTEX_DPKG_LOCK_SECONDS")
# By its architecture, which may be another than the system's (multiarch).
installed_as=proctex:$(dpkg-deb -f "$package" Architecture)
trap 'rm -rf "$unpacked"
    proctex_as_root env DEBIAN_FRONTEND=noninteractive apt-get remove "${apt_options[@]}" "$installed_as" >/dev/null' EXIT
proctex_as_root env DEBIAN_FRONTEND=noninteractive apt-get install "${apt_options[@]}" "$package" >/dev/null
PROCTEX_BINARY=/usr/bin/proctex ctest --output-on-failure -L e2e
