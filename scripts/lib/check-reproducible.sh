#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# CI's reproducibility check, with Debian's reprotest: each artifact is built
# twice, the second time with everything varied that reprotest can vary
# here (the build path, file ordering through disorderfs, another user and
# group, the clock through faketime, locale and language, time zone, umask,
# HOME, PATH, the host and domain names, the kernel's reported version and
# architecture, ASLR, the CPUs and their number, the environment), and must
# come out the same byte for byte; a difference fails, and reprotest shows
# it with diffoscope. The artifacts: the CMake `deb` and `dist` targets from
# a copy of this tree, and Debian's own build (dpkg-buildpackage, without
# its tests) from the source tarball.
set -euo pipefail
source "$(dirname "$0")/common.sh"

proctex_install_missing "${PROCTEX_PACKAGE_CHECK_PACKAGES[@]}" "${PROCTEX_REPRODUCIBILITY_PACKAGES[@]}"
work=$(mktemp -d)
# The other user the second build runs as: made for this check and removed
# after it, as the machine had no such user before.
builder=proctex-reprotest
made_builder=no
cleanup() {
    if [ "$made_builder" = yes ]; then userdel "$builder" >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
if ! id "$builder" >/dev/null 2>&1; then
    useradd --system --no-create-home --user-group --shell /usr/sbin/nologin "$builder"
    made_builder=yes
fi

# reprotest 0.7.23 runs `sudo -h localhost ...` for the user and host
# variations, which sudo 1.9.13 (Debian 12) refuses ("a remote host may only
# be specified when listing privileges"); a sudo of the check's own drops
# that option and runs the rest as it is.
mkdir "$work/bin"
cat >"$work/bin/sudo" <<'EOF'
#!/bin/bash
arguments=()
while [ $# -gt 0 ]; do
    if [ "$1" = -h ] && [ "${2:-}" = localhost ]; then shift 2; continue; fi
    arguments+=("$1")
    shift
done
exec /usr/bin/sudo "${arguments[@]}"
EOF
chmod 755 "$work/bin/sudo"

# disorderfs runs as the other user and opens /dev/fuse, which a system
# without udev leaves to root alone (devtmpfs makes it 0600; udev's rules
# make it 0666; seen on a CI machine: "fuse: failed to open /dev/fuse:
# Permission denied"). COMMAND therefore runs in a mount namespace of its
# own, where a node of the same device that every user may open lies over
# /dev/fuse, so that the host's /dev stays as it was.
with_fuse_for_every_user() {
    if [ ! -c /dev/fuse ]; then
        proctex_say "FAIL: no /dev/fuse, which disorderfs needs (is the fuse module loaded?)"
        return 1
    fi
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare --mount --propagation private -- bash -c 'set -e
        mount -t tmpfs -o mode=700 proctex-fuse "$1"
        mknod -m 666 "$1/fuse" c "$((0x$(stat -c %t /dev/fuse)))" "$((0x$(stat -c %T /dev/fuse)))"
        mount --bind "$1/fuse" /dev/fuse
        umount "$1"
        shift && exec "$@"' with-fuse "$work/fuse" "$@"
}
mkdir "$work/fuse"

# reprotest SOURCE BUILD ARTIFACTS: every variation, the second build on at
# least two CPUs (the first takes one), so that the job count varies too.
reproduce() {
    local source=$1 build=$2 artifacts=$3
    (cd "$source" && PATH=$work/bin:$PATH && with_fuse_for_every_user reprotest --min-cpus=2 --vary=+all \
        --vary="user_group.available+=$builder:$builder" --vary=domain_host.use_sudo=1 "$build" "$artifacts")
}

started=$SECONDS
tree=$work/tree
mkdir "$tree"
proctex_tree_archive | tar -C "$tree" -xf -
proctex_say "reprotest: the CMake deb and dist targets"
reproduce "$tree" 'cmake -S . -B build-reprotest -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build build-reprotest --parallel >/dev/null && cmake --build build-reprotest --target deb >/dev/null &&
    cmake --build build-reprotest --target dist >/dev/null' 'build-reprotest/*.deb build-reprotest/*.tar.gz'

proctex_say "reprotest: dpkg-buildpackage from the source tarball"
cmake -S "$tree" -B "$tree/build" -DBUILD_TESTING=OFF >/dev/null
tarball=$(PROCTEX_BUILD_DIR=$tree/build proctex_make_source_tarball)
mkdir "$work/debian-build"
tar -xzf "$tarball" -C "$work/debian-build"
source_tree=$(echo "$work"/debian-build/proctex-*)
"$source_tree/packaging/make-debian-dir"
# The folder above the source tree is copied too: dpkg-buildpackage writes
# the package there, and the second build's user must own it.
reproduce "$work/debian-build" "cd $(basename "$source_tree") && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b >/dev/null" '*.deb'
proctex_say "reproducible under every variation, in $((SECONDS - started)) s"
