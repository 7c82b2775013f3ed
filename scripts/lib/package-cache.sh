#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Debian's packages downloaded once on this machine, whichever root asks
# for them: every root, sbuild chroot, autopkgtest testbed and minimal root
# takes the machine's cache into its apt archives folder before it installs
# (hard links, so nothing is copied) and gives back what it downloaded. One
# folder serves every release and architecture: a file in Debian's pool is
# named by package, version and architecture, and the archive never gives
# two different files one name. apt checks each file's hash against the
# release's index before it installs it, and downloads anew one that does
# not match. A file goes into the cache under a temporary name and is then
# renamed, so that roots side by side see it whole or not at all.
#
#   package-cache.sh in FOLDER     the cache's packages linked into FOLDER
#   package-cache.sh out FOLDER    FOLDER's packages the cache lacks added
#   package-cache.sh prune         packages no root took for two weeks removed
#
# Also sourced, for the same functions. Needs root, as the
# roots' folders do. Where FOLDER is on another filesystem than the cache,
# nothing is linked and the root downloads for itself.

PROCTEX_PACKAGE_CACHE=${PROCTEX_PACKAGE_CACHE:-/var/cache/proctex/archives}
# shellcheck disable=SC2034 # for the scripts that source this file
PROCTEX_PACKAGE_CACHE_TOOL=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/package-cache.sh
# A package not linked into any root for this long is an old version.
readonly PROCTEX_PACKAGE_CACHE_DAYS=14

proctex_packages_from_cache() {
    local folder=$1
    mkdir -p "$folder" "$PROCTEX_PACKAGE_CACHE"
    # cp fails for every file across filesystems; the root then downloads.
    find "$PROCTEX_PACKAGE_CACHE" -maxdepth 1 -name '*.deb' \
        -exec cp --link --no-clobber --target-directory="$folder" -- {} + 2>/dev/null || true
}

proctex_packages_to_cache() {
    local folder=$1 package name temporary
    mkdir -p "$PROCTEX_PACKAGE_CACHE"
    for package in "$folder"/*.deb; do
        name=${package##*/}
        if [ ! -f "$package" ] || [ -e "$PROCTEX_PACKAGE_CACHE/$name" ]; then
            continue
        fi
        temporary=$PROCTEX_PACKAGE_CACHE/.$name.$BASHPID
        ln -- "$package" "$temporary" 2>/dev/null || cp -- "$package" "$temporary"
        chmod 0644 "$temporary"
        mv -f -- "$temporary" "$PROCTEX_PACKAGE_CACHE/$name"
    done
}

# A new archives folder beside the cache, linked from it, for a build or a
# testbed that binds it over its own: on the cache's filesystem, at a path
# without spaces whose every folder the build's user namespace may enter.
proctex_new_archives_folder() {
    local folder
    mkdir -p "$PROCTEX_PACKAGE_CACHE"
    folder=$(mktemp -d "$PROCTEX_PACKAGE_CACHE.in-use.XXXXXX")
    # Written by the namespace's root, which is not the host's.
    chmod 0777 "$folder"
    proctex_packages_from_cache "$folder"
    echo "$folder"
}

# Linking a file changes its inode's ctime: a ctime this old means no root
# has taken the file since.
proctex_prune_package_cache() {
    mkdir -p "$PROCTEX_PACKAGE_CACHE"
    find "$PROCTEX_PACKAGE_CACHE" -maxdepth 1 -name '*.deb' -ctime +"$PROCTEX_PACKAGE_CACHE_DAYS" -delete
    # What a run killed half-way left.
    find "$PROCTEX_PACKAGE_CACHE" -maxdepth 1 -name '.*.deb.*' -mmin +60 -delete
    find "${PROCTEX_PACKAGE_CACHE%/*}" -maxdepth 1 -name "${PROCTEX_PACKAGE_CACHE##*/}.in-use.*" -mmin +1440 \
        -exec rm -rf -- {} +
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    case ${1:-} in
    in) proctex_packages_from_cache "${2:?usage: package-cache.sh in FOLDER}" ;;
    out) proctex_packages_to_cache "${2:?usage: package-cache.sh out FOLDER}" ;;
    prune) proctex_prune_package_cache ;;
    *)
        echo "usage: package-cache.sh in FOLDER | out FOLDER | prune" >&2
        exit 2
        ;;
    esac
fi
