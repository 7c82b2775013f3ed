#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# CI's check of Debian's own build flow, as a distribution would run it:
# the source tarball unpacked, debian/ made from packaging/, then
# dpkg-buildpackage (debhelper's CMake build, with its build-time tests),
# lintian on the package it made, and the package's autopkgtest against
# the installed binary on this system (the null testbed).
set -euo pipefail
source "$(dirname "$0")/common.sh"

proctex_install_missing "${PROCTEX_DEBIAN_BUILD_PACKAGES[@]}" "${PROCTEX_PACKAGE_CHECK_PACKAGES[@]}"
version=$(proctex_built_version)
tarball=$(proctex_make_source_tarball)

work=$(mktemp -d)
trap 'proctex_as_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq proctex >/dev/null 2>&1 || true
    rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"
source_tree=$work/proctex-$version
"$source_tree/packaging/make-debian-dir"

# Each step's whole output goes to a log in the build tree; a failing step
# shows its end.
run_logged() {
    local log=$PROCTEX_BUILD_DIR/$1.log
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 80 "$log" >&2
        proctex_say "FAIL: $*; the whole log: $log"
        exit 1
    fi
}

started=$SECONDS
proctex_say "dpkg-buildpackage in $source_tree"
run_logged debian-build bash -c 'cd "$1" && dpkg-buildpackage -us -uc -b' debian-build "$source_tree"
package=$(ls "$work"/proctex_"$version"_*.deb)
proctex_say "built $(basename "$package") in $((SECONDS - started)) s"

lintian --fail-on error,warning --allow-root "$package"
proctex_say "lintian's pedantic tags, for the record:"
lintian --pedantic --allow-root "$package" | grep '^P:' || echo "  none"

started=$SECONDS
run_logged debian-autopkgtest autopkgtest "$package" "$source_tree" -- null
proctex_say "autopkgtest passed in $((SECONDS - started)) s"
