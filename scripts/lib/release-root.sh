# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib
# shellcheck shell=bash

# Fresh roots of a Debian release, made from Debian's archive with
# mmdebstrap, and commands run in them: shared by scripts/test-release and
# check-minimal-install.sh. Sourced, after common.sh, not run; needs root.
# Every root takes its packages from the machine's cache and gives back
# what it downloaded (package-cache.sh).

# shellcheck source=package-cache.sh
source "$(dirname "${BASH_SOURCE[0]}")/package-cache.sh"

# Nothing may be mounted inside an old root when it is removed; the mounts
# are private to the namespace of the run that made them, so none should be.
proctex_remove_root() {
    local root=$1
    if findmnt -rn -o TARGET | grep -q "^$root"; then
        proctex_say "something is still mounted under $root; not removing it"
        return 1
    fi
    rm -rf --one-file-system "$root"
}

# Makes ROOT anew with mmdebstrap, of the given architecture (the host's
# when empty) and variant (by default apt: a minimal system, apt and what it
# needs; buildd for sbuild's chroot). ROOT is a folder, or a tarball where
# its name ends in .tar. Returns PROCTEX_SKIPPED, with the reason, when
# Debian's archive cannot be reached.
#
# Debian testing's Release file, as the archive serves it here, can be past
# its Valid-Until date while nothing newer is published; apt then refuses the
# whole release. The date check is turned off for testing's root alone, never
# for the host, and it stays in that root's apt configuration for the
# installs inside.
proctex_make_root() {
    local release=$1 root=$2 log=$3 architecture=${4:-} variant=${5:-apt}
    local apt_options=()
    if [ -n "$architecture" ]; then
        # mmdebstrap checks with arch-test that the architecture can run here.
        proctex_install_missing arch-test
        apt_options+=(--arch="$architecture")
    fi
    case $release in
    testing | unstable | sid)
        apt_options+=(--aptopt='Acquire::Check-Valid-Until "false"')
        ;;
    esac
    # proctex_in_root leaves the host's tree with umount, which Debian
    # testing's minimal system no longer has; sbuild's chroot is entered
    # by sbuild alone.
    if [ "$variant" = apt ]; then
        apt_options+=(--include=mount)
    fi
    # dpkg without a sync after every file, in the root and in every install
    # inside it later, as sbuild-createchroot makes Debian's build chroots:
    # a root lives for one run, and its installs are most of that run.
    apt_options+=(--dpkgopt=force-unsafe-io)
    # The cache's packages in the root's archives folder before anything is
    # downloaded, kept there once installed (mmdebstrap removes the
    # essential ones' otherwise), and what came new given back before
    # mmdebstrap empties the folder. The hooks are run by sh, in this
    # environment, with the root as $1.
    # shellcheck disable=SC2016 # expanded by the hooks' shell
    apt_options+=(--skip=essential/unlink
        --setup-hook='mkdir -p "$1/var/cache/apt/archives" && "$PROCTEX_PACKAGE_CACHE_TOOL" in "$1/var/cache/apt/archives"'
        --customize-hook='"$PROCTEX_PACKAGE_CACHE_TOOL" out "$1/var/cache/apt/archives"')
    local sources=()
    mapfile -t sources < <(proctex_root_sources "$release" "$architecture")
    if [ -e "$root" ]; then
        proctex_remove_root "$root"
    fi
    mkdir -p "$(dirname "$root")"
    # In root mode mmdebstrap mounts /proc and /dev into the root while it
    # installs: in a mount namespace of its own, so that nothing else on the
    # host (CI makes several roots side by side, and walks trees meanwhile)
    # ever holds them (where one does, mmdebstrap says "umount /proc
    # failed" and cannot remove its folder).
    if ! TMPDIR=$(dirname "$root") PROCTEX_PACKAGE_CACHE_TOOL=$PROCTEX_PACKAGE_CACHE_TOOL \
        PROCTEX_PACKAGE_CACHE=$PROCTEX_PACKAGE_CACHE unshare --mount --propagation private -- \
        mmdebstrap --variant="$variant" --mode=root "${apt_options[@]}" "$release" "$root" "${sources[@]}" >"$log" 2>&1; then
        if grep -qE 'Temporary failure resolving|Could not resolve|Failed to fetch|Unable to connect|Network is unreachable|Connection (refused|timed out)' "$log"; then
            proctex_say "SKIP: $release: Debian's archive cannot be reached: $(grep -m1 -E '^E:|^W:' "$log" || true)"
            return "$PROCTEX_SKIPPED"
        fi
        proctex_say "$release: mmdebstrap failed; its log: $log"
        tail -n 20 "$log" >&2
        return 1
    fi
}

# The sources a root of RELEASE for ARCHITECTURES (comma-separated) is made
# from, a line each; none where mmdebstrap's own (the release, its updates
# and its security updates) serve. A root of two architectures (a cross
# root) needs the same version of every library it has of both, so where
# the release's security archive leaves one of them out (Debian 12's, in
# long-term support, carries no armel), the root is made from the release
# and its updates alone, for both.
readonly PROCTEX_DEBIAN_MIRROR=http://deb.debian.org/debian
readonly PROCTEX_DEBIAN_SECURITY=http://security.debian.org/debian-security
proctex_root_sources() {
    local release=$1 architectures=$2
    case $release in
    testing | unstable | sid) return 0 ;;
    esac
    [ -n "$architectures" ] || return 0
    local index carried architecture
    index=$(mktemp)
    # Unreachable, the archive's absence is mmdebstrap's to report.
    if ! /usr/lib/apt/apt-helper download-file "$PROCTEX_DEBIAN_SECURITY/dists/$release-security/InRelease" \
        "$index" >/dev/null 2>&1; then
        rm -f "$index"
        return 0
    fi
    carried=$(sed -n 's/^Architectures: //p' "$index")
    rm -f "$index"
    for architecture in ${architectures//,/ }; do
        if [[ " $carried " != *" $architecture "* ]]; then
            proctex_say "$release: its security archive carries no $architecture ($carried);" \
                "the root is made from $release and $release-updates alone"
            printf 'deb %s %s main\n' "$PROCTEX_DEBIAN_MIRROR" "$release" "$PROCTEX_DEBIAN_MIRROR" "$release-updates"
            return 0
        fi
    done
}

# Runs a command in ROOT, made the root of a mount namespace of its own:
# fresh /proc, /sys, /tmp, /dev/shm and ptys of its own; the device nodes
# are the host's. In an emulation namespace (see
# proctex_with_emulation), where the kernel lets a user namespace mount sysfs
# only with a network namespace of its own, an online command gets the
# host's /sys. When the command
# ends, the PID namespace's first process goes, the kernel kills everything
# left in it, and the mounts go with the namespace. With "offline", the
# command also gets a network namespace of its own with only loopback in it.
# The X servers the tests start listen on abstract sockets, which belong to
# the network namespace, not to the root's /tmp: without a namespace of its
# own, a client in the root could reach another root's X server, or the
# host's, the user's display among them. An online command installs from
# the machine's package cache and adds to it what it downloaded.
proctex_in_root() {
    local root=$1 network=$2
    shift 2
    local isolation=(--mount --pid --fork --kill-child=SIGKILL)
    if [ "$network" = offline ]; then
        isolation+=(--net)
    else
        proctex_packages_from_cache "$root/var/cache/apt/archives"
    fi
    local status=0
    unshare "${isolation[@]}" -- bash -euo pipefail -c '
        root=$1
        network=$2
        shift 2
        mount --make-rprivate /
        # The root becomes the mount namespace'"'"'s own root (pivot_root, not
        # chroot): the kernel refuses a user namespace to a chrooted
        # process, and the suite runs a compositor that refuses root in one.
        mount --rbind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount -t sysfs sysfs "$root/sys" 2>/dev/null || mount --rbind /sys "$root/sys"
        mount --rbind /dev "$root/dev"
        mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
        mount -t tmpfs tmpfs "$root/dev/shm"
        mount -t tmpfs tmpfs "$root/tmp"
        if [ "$network" = offline ]; then
            ip link set lo up
        fi
        cd "$root"
        pivot_root . .
        umount --lazy .
        cd /
        exec /usr/bin/env -i \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" "$@"
    ' proctex-release "$root" "$network" "$@" || status=$?
    if [ "$network" = online ]; then
        proctex_packages_to_cache "$root/var/cache/apt/archives"
    fi
    return "$status"
}

# Whether the host's processor runs ARCHITECTURE's programs itself.
proctex_runs_natively() {
    local host
    host=$(dpkg --print-architecture)
    [ "$1" = "$host" ] || [ "$host:$1" = amd64:i386 ]
}

# Runs a command in which ARCHITECTURE's programs run through Debian's
# qemu-user-static: in a user and mount namespace of its own (every id mapped
# to itself, so files keep their owners) with a binfmt_misc of its own, in
# which qemu is registered by Debian's own entry. The host's binfmt_misc is
# never touched, and the entry goes with the namespace. The namespace gets
# its id maps from here, outside it; the two pipes order that. Returns
# PROCTEX_SKIPPED with the reason where the kernel gives a user namespace no
# binfmt_misc of its own (before Linux 6.7).
proctex_with_emulation() {
    local architecture=$1
    shift
    local qemu=$architecture
    case $architecture in
    arm64) qemu=aarch64 ;;
    armhf | armel) qemu=arm ;;
    ppc64el) qemu=ppc64le ;;
    loong64) qemu=loongarch64 ;;
    esac
    proctex_install_missing qemu-user-static
    local entry=/usr/lib/binfmt.d/qemu-$qemu.conf
    if [ ! -e "$entry" ]; then
        proctex_say "qemu-user-static has no entry for $architecture ($entry)"
        return 1
    fi
    local sync
    sync=$(mktemp -d)
    mkfifo "$sync/unshared" "$sync/mapped"
    unshare --user --mount -- bash -euo pipefail -c '
        sync=$1 entry=$2 architecture=$3
        shift 3
        echo >"$sync/unshared"
        exec {mapped}<>"$sync/mapped"
        read -r -t 30 -u "$mapped" _
        mkdir "$sync/binfmt"
        if ! mount -t binfmt_misc binfmt_misc "$sync/binfmt" 2>"$sync/error"; then
            echo "SKIP: $architecture: this kernel gives a user namespace no binfmt_misc of its own" \
                "(Linux 6.7 and later do): $(cat "$sync/error")" >&2
            exit 77
        fi
        tr -d "\n" <"$entry" >"$sync/binfmt/register"
        exec "$@"
    ' proctex-emulation "$sync" "$entry" "$architecture" "$@" &
    local child=$! unshared
    exec {unshared}<>"$sync/unshared"
    if ! read -r -t 30 -u "$unshared" _; then
        proctex_say "the emulation namespace did not come up"
        kill "$child" 2>/dev/null || true
    else
        echo "0 0 4294967295" >"/proc/$child/uid_map"
        echo "0 0 4294967295" >"/proc/$child/gid_map"
        echo >"$sync/mapped"
    fi
    exec {unshared}>&-
    local status=0
    wait "$child" || status=$?
    rm -rf "$sync"
    return "$status"
}

# How many times slower ROOT's programs run than the host's, from the same
# compression of the same input timed on both sides (the best of three
# each), rounded up; with GZIP, the emulated gzip in the root (by default
# the root's own). The tests in the root stretch their time bounds by it.
proctex_measure_slowdown() {
    local root=$1 gzip=${2:-gzip}
    local input=/var/tmp/proctex-slowdown-input
    seq 1 2000000 >"$root$input"
    # shellcheck disable=SC2016 # expanded by the shell that times
    local timing='least=0
        for _ in 1 2 3; do
            start=${EPOCHREALTIME/./}
            "$2" -6 <"$1" >/dev/null || exit 1
            took=$((${EPOCHREALTIME/./} - start))
            if [ "$least" -eq 0 ] || [ "$took" -lt "$least" ]; then least=$took; fi
        done
        echo "$least"'
    local native emulated
    if ! native=$(bash -c "$timing" timing "$root$input" gzip) ||
        ! emulated=$(proctex_in_root "$root" offline bash -c "$timing" timing "$input" "$gzip"); then
        rm -f "$root$input"
        proctex_say "the slowdown could not be measured: $gzip did not run in $root"
        return 1
    fi
    rm -f "$root$input"
    echo $(((emulated + native - 1) / native))
}
