#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# CI's release check, after scripts/test: makes the source tarball from the
# Release build, unpacks it in a new folder, and builds it and runs its unit
# tests there, as a distribution packager would start from it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

version=$(proctex_built_version)
tarball=$(proctex_make_source_tarball)
proctex_say "built $(basename "$tarball")"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
tar -xzf "$tarball" -C "$unpacked"
source_tree=$unpacked/proctex-$version
for unwanted in .git build .ci; do
    [ ! -e "$source_tree/$unwanted" ] || { proctex_say "FAIL: the tarball holds $unwanted"; exit 1; }
done
cmake -S "$source_tree" -B "$source_tree/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$source_tree/build" --parallel "$(nproc)" >/dev/null
(cd "$source_tree/build" && ctest --output-on-failure -L 'unit|release')
