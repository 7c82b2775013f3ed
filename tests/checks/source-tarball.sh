#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# The dist target's script (cmake/SourceTarball.cmake) on a source tree of
# its own: the tarball holds every file of the tree and nothing of the
# version control, CI's script or the build trees, also where a build tree
# holds a release root (a program named "[", a link that points up the
# tree).
# Usage: source-tarball.sh SOURCE_TARBALL_SCRIPT
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=check.sh
source "$(dirname "$0")/check.sh"

tree=$work/tree
mkdir -p "$tree/src" "$tree/docs/deep/er" "$tree/.git" "$tree/.ci" "$tree/build/releases/testing/root/usr/bin" \
    "$tree/build-asan"
printf 'a\n' >"$tree/CMakeLists.txt"
printf 'b\n' >"$tree/src/main.cpp"
printf 'c\n' >"$tree/docs/deep/er/guide.md"
printf 'd\n' >"$tree/.clang-format"
printf 'e\n' >"$tree/zz-last.txt"
printf 'x\n' >"$tree/.git/HEAD"
printf 'x\n' >"$tree/.ci/run"
printf 'x\n' >"$tree/build/releases/testing/root/usr/bin/["
ln -s . "$tree/build/releases/testing/root/usr/bin/X11"
printf 'x\n' >"$tree/build-asan/CMakeCache.txt"

cmake -DSOURCE_DIR="$tree" -DBINARY_DIR="$tree/build" -DNAME=fixture-1 -DEPOCH=0 -P "$script" >"$work/log" 2>&1 ||
    { cat "$work/log"; exit 1; }
members=$(tar -tzf "$tree/build/fixture-1.tar.gz" | grep -v '/$' | sort)
expected=$(printf 'fixture-1/%s\n' .clang-format CMakeLists.txt docs/deep/er/guide.md src/main.cpp zz-last.txt | sort)
check "every file of the tree, and nothing of .git, .ci or the build trees" test "$members" = "$expected"
[ "$members" = "$expected" ] || diff <(echo "$expected") <(echo "$members") || true
exit "$failed"
