# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Fresh roots of a Debian release, made from Debian's archive with
# mmdebstrap, and commands run in them: shared by scripts/test-release and
# check-minimal-install.sh. Sourced, after common.sh, not run; needs root.

readonly PROCTEX_SKIPPED=77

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

# Makes ROOT anew with mmdebstrap's apt variant (a minimal system: apt and
# what it needs), of the given architecture (the host's when empty). Returns
# PROCTEX_SKIPPED, with the reason, when Debian's archive cannot be reached.
#
# Debian testing's Release file, as the archive serves it here, can be past
# its Valid-Until date while nothing newer is published; apt then refuses the
# whole release. The date check is turned off for testing's root alone, never
# for the host, and it stays in that root's apt configuration for the
# installs inside.
proctex_make_root() {
    local release=$1 root=$2 log=$3 architecture=${4:-}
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
    if [ -e "$root" ]; then
        proctex_remove_root "$root"
    fi
    mkdir -p "$(dirname "$root")"
    if ! TMPDIR=$(dirname "$root") mmdebstrap --variant=apt --mode=root "${apt_options[@]}" "$release" "$root" \
        >"$log" 2>&1; then
        if grep -qE 'Temporary failure resolving|Could not resolve|Failed to fetch|Unable to connect|Network is unreachable|Connection (refused|timed out)' "$log"; then
            proctex_say "SKIP: $release: Debian's archive cannot be reached: $(grep -m1 -E '^E:|^W:' "$log" || true)"
            return $PROCTEX_SKIPPED
        fi
        proctex_say "$release: mmdebstrap failed; its log: $log"
        tail -n 20 "$log" >&2
        return 1
    fi
}

# Runs a command in ROOT: fresh /proc, /sys, /tmp, /dev/shm and ptys of its
# own; the device nodes are the host's (no submounts). When the command
# ends, the PID namespace's first process goes, the kernel kills everything
# left in it, and the mounts go with the namespace. With "offline", the
# command also gets a network namespace of its own with only loopback in it.
# The X servers the tests start listen on abstract sockets, which belong to
# the network namespace, not to the root's /tmp: without a namespace of its
# own, a client in the root could reach another root's X server, or the
# host's, the user's display among them.
proctex_in_root() {
    local root=$1 network=$2
    shift 2
    local isolation=(--mount --pid --fork --kill-child=SIGKILL)
    if [ "$network" = offline ]; then
        isolation+=(--net)
    fi
    unshare "${isolation[@]}" -- bash -euo pipefail -c '
        root=$1
        network=$2
        shift 2
        mount --make-rprivate /
        mount -t proc proc "$root/proc"
        mount -t sysfs sysfs "$root/sys"
        mount --bind /dev "$root/dev"
        mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
        mount -t tmpfs tmpfs "$root/dev/shm"
        mount -t tmpfs tmpfs "$root/tmp"
        if [ "$network" = offline ]; then
            ip link set lo up
        fi
        exec chroot "$root" /usr/bin/env -i \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" "$@"
    ' proctex-release "$root" "$network" "$@"
}
