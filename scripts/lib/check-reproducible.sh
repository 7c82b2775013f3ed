#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# CI's reproducibility check: the Debian package and the source tarball,
# each made twice from copies of this tree that differ in everything that
# must not matter (the folder, a long path with a space and a non-ASCII
# letter, the umask, the files' times, the number of parallel jobs), must be
# the same byte for byte. A difference fails, and is shown: by diffoscope
# where it is installed, else by the archives' file lists with modes and
# times.
set -euo pipefail
source "$(dirname "$0")/common.sh"

proctex_install_missing "${PROCTEX_PACKAGE_CHECK_PACKAGES[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The working tree unpacked with the given umask applied to its modes, as a
# clone would be, and the files' times of the moment.
copy_tree() {
    local target=$1 mask=$2
    mkdir -p "$target"
    proctex_tree_archive | (umask "$mask" && tar -C "$target" --no-same-permissions --touch -xf -)
}

# Builds the package and the tarball in a copy; prints the folder they are in.
build_copy() {
    local tree=$1 mask=$2 jobs=$3
    (
        umask "$mask"
        cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
        cmake --build "$tree/build" --parallel "$jobs" >/dev/null
        cd "$tree/build"
        cmake --build . --target deb >/dev/null 2>&1
        cmake --build . --target dist >/dev/null
    )
}

first="$work/a"
second="$work/another folder with a space and a long path, ünïcödé/$(printf 'deeper%.0s/' {1..12})proctex"
proctex_say "reproducibility: two builds, umask 022 with $(nproc) jobs and umask 077 with one"
copy_tree "$first" 022
build_copy "$first" 022 "$(nproc)"
sleep 1 # the second copy's files get other times
copy_tree "$second" 077
build_copy "$second" 077 1

describe() {
    case $1 in
    *.deb)
        dpkg-deb -c "$1"
        dpkg-deb -I "$1"
        dpkg-deb --ctrl-tarfile "$1" | tar -xOf - ./md5sums
        ;;
    *.tar.gz) tar -tvzf "$1" ;;
    esac
}
failed=0
for made in "$first"/build/proctex_*.deb "$first"/build/proctex-*.tar.gz; do
    other="$second/build/$(basename "$made")"
    if [ ! -e "$other" ]; then
        proctex_say "FAIL: the second build made no $(basename "$made")"
        failed=1
    elif cmp -s "$made" "$other"; then
        proctex_say "same bytes: $(basename "$made") ($(sha256sum <"$made" | cut -c1-16))"
    else
        proctex_say "FAIL: $(basename "$made") differs between the two builds"
        if command -v diffoscope >/dev/null 2>&1; then
            diffoscope "$made" "$other" || true
        else
            diff <(describe "$made") <(describe "$other") || true
            cmp "$made" "$other" || true
        fi
        failed=1
    fi
done
exit $failed
