#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Fails when any place that names proctex's version names another than the
# build's (CMake's project version): the changelog's newest entry, the
# manual page, the AppStream release, the binary and source packages.
# A missing file fails the check (the place says nothing, not the version).
# Usage: version-agrees.sh VERSION CHANGELOG MANUAL METAINFO CPACK_CONFIG CPACK_SOURCE_CONFIG
set -euo pipefail
version=$1
for file in "${@:2:5}"; do
    [ -r "$file" ] || { echo "FAIL: cannot read $file"; exit 1; }
done
[ -n "$version" ] || { echo "FAIL: no version given"; exit 1; }
failed=0
expect() { # WHAT FOUND
    if [ "$2" = "$version" ]; then
        echo "PASS: $1 says $2"
    else
        echo "FAIL: $1 says '${2}', the build says $version"
        failed=1
    fi
}
expect "the changelog's newest entry" "$(sed -n '1s/^proctex (\([^)]*\)).*/\1/p' "$2")"
expect "the manual page" "$(sed -n 's/^\.TH .* "proctex \([^"]*\)".*/\1/p' "$3")"
expect "the newest AppStream release" "$(grep -o -m 1 '<release version="[^"]*"' "$4" | sed 's/.*="\(.*\)"/\1/')"
expect "the Debian package" "$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$5")"
expect "the source tarball" "$(sed -n 's/^set(CPACK_SOURCE_PACKAGE_FILE_NAME "proctex-\(.*\)")$/\1/p' "$6")"
exit $failed
