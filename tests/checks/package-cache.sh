#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# The machine's package cache (scripts/lib/package-cache.sh) on a cache and
# roots' archives folders of the test's own: what the cache has is linked
# into a root, never over a file the root already has; what a root
# downloaded goes into the cache whole, and not twice; a root on another
# filesystem gets nothing and still gives back. Files stand in for
# packages; the cache is a folder of the test's.
# Usage: package-cache.sh SCRIPTS_LIB_DIR
# shellcheck disable=SC2317,SC2329 # the stand-ins are functions called by name
set -euo pipefail
tool=$1/package-cache.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PROCTEX_PACKAGE_CACHE=$work/cache/archives
# shellcheck source=check.sh
source "$(dirname "$0")/check.sh"
same_file() { [ "$(stat -c %d:%i "$1")" = "$(stat -c %d:%i "$2")" ]; }

mkdir -p "$PROCTEX_PACKAGE_CACHE" "$work/root a/archives"
echo cached >"$PROCTEX_PACKAGE_CACHE/a_1_amd64.deb"
echo cached >"$PROCTEX_PACKAGE_CACHE/b_1_all.deb"
echo "the root's own" >"$work/root a/archives/b_1_all.deb"
echo "not a package" >"$PROCTEX_PACKAGE_CACHE/notes.txt"
"$tool" in "$work/root a/archives"
check "in: a package of the cache is linked, not copied" \
    same_file "$PROCTEX_PACKAGE_CACHE/a_1_amd64.deb" "$work/root a/archives/a_1_amd64.deb"
check "in: a file the root has is left as it was" grep -qx "the root's own" "$work/root a/archives/b_1_all.deb"
check "in: only packages" [ ! -e "$work/root a/archives/notes.txt" ]

echo downloaded >"$work/root a/archives/c_2_amd64.deb"
mkdir "$work/root a/archives/partial"
echo half >"$work/root a/archives/partial/d_1_amd64.deb"
"$tool" out "$work/root a/archives"
check "out: a package the root downloaded is in the cache" grep -qx downloaded "$PROCTEX_PACKAGE_CACHE/c_2_amd64.deb"
check "out: what the cache had stays as it was" grep -qx cached "$PROCTEX_PACKAGE_CACHE/b_1_all.deb"
check "out: a download still in partial/ is not taken" [ ! -e "$PROCTEX_PACKAGE_CACHE/d_1_amd64.deb" ]
check "out: no temporary file is left" [ -z "$(find "$PROCTEX_PACKAGE_CACHE" -name '.*')" ]
check "out: readable by every root" [ "$(stat -c %a "$PROCTEX_PACKAGE_CACHE/c_2_amd64.deb")" = 644 ]

# A root on another filesystem, where there is one to hand (/dev/shm is a
# tmpfs on Debian).
other=$(mktemp -d /dev/shm/proctex-package-cache.XXXXXX 2>/dev/null || true)
if [ -n "$other" ] && [ "$(stat -c %d "$other")" != "$(stat -c %d "$work")" ]; then
    trap 'rm -rf "$work" "$other"' EXIT
    check "in, across filesystems: nothing is linked, and it does not fail" "$tool" in "$other"
    check "in, across filesystems: the root gets nothing" [ -z "$(ls "$other")" ]
    echo downloaded >"$other/e_1_amd64.deb"
    "$tool" out "$other"
    check "out, across filesystems: the root's package is copied in" grep -qx downloaded "$PROCTEX_PACKAGE_CACHE/e_1_amd64.deb"
else
    echo "SKIP: across filesystems: /dev/shm is on the test's own filesystem here"
    [ -z "$other" ] || rm -rf "$other"
fi
exit $failed
