#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# CI's packaging check, after scripts/test: builds the Debian package from the
# Release build, lints it, installs it, validates its desktop entry and
# AppStream metadata, runs the end-to-end tests against the installed
# /usr/bin/proctex, and removes it again, whatever happened.
set -euo pipefail
source "$(dirname "$0")/common.sh"

proctex_install_missing "${PROCTEX_PACKAGE_CHECK_PACKAGES[@]}"
cd "$PROCTEX_BUILD_DIR"
rm -f proctex_*.deb
cmake --build . --target deb >/dev/null
package=$(ls "$PWD"/proctex_*.deb)
proctex_say "built $(basename "$package")"

desktop-file-validate "$PROCTEX_ROOT/packaging/proctex.desktop"
lintian --fail-on error,warning --allow-root "$package"

apt_options=(-y -qq -o DPkg::Lock::Timeout="$PROCTEX_DPKG_LOCK_SECONDS")
# By its architecture, which may be another than the system's (multiarch).
installed_as=proctex:$(dpkg-deb -f "$package" Architecture)
trap 'proctex_as_root env DEBIAN_FRONTEND=noninteractive apt-get remove "${apt_options[@]}" "$installed_as" >/dev/null' EXIT
proctex_as_root env DEBIAN_FRONTEND=noninteractive apt-get install "${apt_options[@]}" "$package" >/dev/null
for installed in /usr/bin/proctex /usr/share/applications/proctex.desktop \
    /usr/share/icons/hicolor/64x64/apps/proctex.png /usr/share/man/man1/proctex.1.gz \
    /usr/share/metainfo/org.example.proctex.metainfo.xml /usr/share/doc/proctex/copyright; do
    [ -e "$installed" ] || { proctex_say "FAIL: the package did not install $installed"; exit 1; }
done
appstreamcli validate --no-net --pedantic /usr/share/metainfo/org.example.proctex.metainfo.xml
PROCTEX_BINARY=/usr/bin/proctex ctest --output-on-failure -L e2e
