#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# CI's check of Debian's own build flow, as Debian's infrastructure runs it:
# the source tarball unpacked and debian/ made from packaging/, the source
# package built, then sbuild in unshare mode in a clean chroot of the
# release (its Build-Depends and nothing else; lintian of that release on
# the source and binary packages, pedantic tags and all, must be silent),
# blhc on sbuild's log, the package's autopkgtest in a testbed of the
# same release (the unshare testbed): the installed binary's, and one for
# each family of desktops with that family's packages, as the testbed's
# normal user; then piuparts. The build-time tests that need more than
# the Build-Depends (the desktops, valgrind) skip there; the run says how
# many ran.
#
#   check-debian-build.sh RELEASE [ARCHITECTURE]      e.g. bookworm; trixie i386
#
# PROCTEX_TESTBED=lxc runs the autopkgtests in lxc rather than unshare.
#
# Run on the host as root, from a configured build tree (PROCTEX_BUILD_DIR),
# whose dist target makes the tarball, or with the tarball already made in
# PROCTEX_SOURCE_TARBALL (then the build tree only holds the logs and the
# chroot), as CI does for its builds side by side. User namespaces need an id range for
# root, which this machine's /etc/subuid may not give: the check gives one in
# a private mount namespace of its own, so /etc stays as it was. The chroot
# is kept in the build tree (build/releases/sbuild-RELEASE-ARCH.tar) and made
# anew when it is a day old. Exits 77 (skipped, with the reason) when
# Debian's archive cannot be reached.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/release-root.sh"

release=${1:?usage: check-debian-build.sh RELEASE [ARCHITECTURE]}
architecture=${2:-$(dpkg --print-architecture)}
# PROCTEX_CANDIDATES, where set, is a folder of a packager's candidate
# .debs of the stack, installed in place of the archive's wherever the
# tests' dependencies name them.
candidates=()
if [ -n "${PROCTEX_CANDIDATES:-}" ]; then
    candidates=("$PROCTEX_CANDIDATES"/*.deb)
    if [ ! -e "${candidates[0]}" ]; then
        proctex_say "FAIL: PROCTEX_CANDIDATES names $PROCTEX_CANDIDATES, which holds no .deb"
        exit 1
    fi
fi
proctex_install_missing "${PROCTEX_DEBIAN_BUILD_PACKAGES[@]}"
if [ -n "${PROCTEX_SOURCE_TARBALL:-}" ]; then
    tarball=$PROCTEX_SOURCE_TARBALL
    version=$(basename "$tarball" .tar.gz)
    version=${version#proctex-}
else
    version=$(proctex_built_version)
    tarball=$(proctex_make_source_tarball)
fi
name=$release-$architecture

mkdir -p "$PROCTEX_BUILD_DIR"
# Absolute: the chroot is linked to from a folder elsewhere.
PROCTEX_BUILD_DIR=$(cd "$PROCTEX_BUILD_DIR" && pwd)
# A tarball of the release's root in the build tree (sbuild's chroot,
# piuparts' base): ROOT of VARIANT, made anew when a day old. One that
# could not be made is removed, not taken for a root by the next run.
root_of_the_day() { # ROOT LOG VARIANT WHAT
    local root=$1 log=$2 variant=$3 what=$4
    if [ -e "$root" ] && [ -z "$(find "$root" -mmin +1440)" ]; then
        return 0
    fi
    proctex_say "$name: making $what $root"
    local status=0
    proctex_make_root "$release" "$root" "$log" "$architecture" "$variant" || status=$?
    if [ "$status" -ne 0 ]; then
        rm -f "$root"
        exit "$status"
    fi
}
chroot=$PROCTEX_BUILD_DIR/releases/sbuild-$name.tar
root_of_the_day "$chroot" "$PROCTEX_BUILD_DIR/releases/sbuild-$name.log" buildd "sbuild's chroot"

work=$(mktemp -d)
trap 'rm -rf "$work" "${archives:-}"' EXIT
tar -xzf "$tarball" -C "$work"
source_tree=$work/proctex-$version
"$source_tree/packaging/make-debian-dir" "$release"
(cd "$source_tree" && dpkg-source --build . >/dev/null)
printf 'root:100000:65536\n' >"$work/subordinate-ids"
# lintian of the release, in the chroot, on the source and the binary
# packages; sbuild fails when it does.
#
# The build and the testbed install from the machine's package cache
# (package-cache.sh): an archives folder of their own, linked from the
# cache, is bound over theirs, and what they downloaded goes back after
# each.
archives=$(proctex_new_archives_folder)
cat >"$work/sbuildrc" <<EOF
\$lintian_require_success = 1;
\$unshare_bind_mounts = [ { directory => '$archives', mountpoint => '/var/cache/apt/archives' } ];
1;
EOF
export SBUILD_CONFIG=$work/sbuildrc

# COMMAND with root given an id range for user namespaces, in a mount
# namespace of its own.
with_subordinate_ids() {
    unshare --mount -- bash -c 'mount --bind "$1" /etc/subuid && mount --bind "$1" /etc/subgid && shift && exec "$@"' \
        with-ids "$work/subordinate-ids" "$@"
}

# Runs STEP's command with root's id range, its whole output in
# build/STEP-RELEASE-ARCH.log; a failing step shows the log's end.
run_logged() {
    local step=$1
    local log=$PROCTEX_BUILD_DIR/$step-$name.log
    shift
    if ! with_subordinate_ids "$@" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        proctex_say "FAIL: $step for $name; the whole log: $log"
        exit 1
    fi
}

# The chroot is the release's; the .changes names the changelog's
# distribution, as lintian checks that the two agree.
distribution=$(dpkg-parsechangelog -l "$source_tree/debian/changelog" -S Distribution)
started=$SECONDS
proctex_say "$name: sbuild (unshare mode)"
sbuild_log=$PROCTEX_BUILD_DIR/sbuild-$name.log
run_logged sbuild sbuild --chroot-mode=unshare --chroot="$chroot" \
    --dist="$distribution" --arch="$architecture" --source --run-lintian \
    --lintian-opt=--pedantic --lintian-opt=--display-info --lintian-opt=--fail-on=error,warning,info,pedantic \
    --no-run-piuparts --no-run-autopkgtest --build-dir="$work" --nolog "$work/proctex_$version.dsc"
proctex_packages_to_cache "$archives"
ran=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$sbuild_log" || true)
skipped=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$sbuild_log" || true)
proctex_say "$name: built in $((SECONDS - started)) s; the build-time tests: $ran ran and passed, $skipped skipped" \
    "(the desktops and valgrind are not in the Build-Depends)"
proctex_say "$name: lintian (pedantic and informational) silent on the source and binary packages"

if ! blhc --all --arch="$architecture" "$sbuild_log"; then
    proctex_say "FAIL: blhc found compiler or linker flags missing in $name's build log"
    exit 1
fi
proctex_say "$name: blhc clean"

started=$SECONDS
package=$(ls "$work"/proctex_"$version"_"$architecture".deb)
# autopkgtest's unshare testbed hands the tarball's path to a shell
# unquoted: the build tree may lie under a folder whose name has a space.
ln -s "$chroot" "$work/chroot.tar"
# Each test's output, and the summary, in a folder of their own.
results=$PROCTEX_BUILD_DIR/autopkgtest-$name
rm -rf "$results"
# PROCTEX_AUTOPKGTESTS, where set, names the tests to run, by spaces.
test_options=()
for test in ${PROCTEX_AUTOPKGTESTS:-}; do
    test_options+=(--test-name="$test")
done
# PROCTEX_SOAK_RUNS, where set, has each desktop family's cases run that
# many times in its testbed (debian/tests/desktop).
[ -z "${PROCTEX_SOAK_RUNS:-}" ] || test_options+=(--env="PROCTEX_SOAK_RUNS=$PROCTEX_SOAK_RUNS")
testbed=(unshare --release "$release" --arch "$architecture" --tarball "$work/chroot.tar"
    --bind "$archives" /var/cache/apt/archives)
# PROCTEX_TESTBED=lxc runs them in an lxc container instead, as Debian's CI
# does: a copy of the container autopkgtest-build-lxc makes for the release
# (made where there is none yet), on lxc's bridge, which is brought up
# where its dnsmasq is not running. Its packages come from the archive, not the cache.
# Debian 12's autopkgtest waits for a container to boot until runlevel
# names a number, which Debian 13's systemd, built without utmp, never
# does: from Debian 13 on, its lxc containers need a newer autopkgtest
# than this host's.
# lxc's network is up when its dnsmasq runs, not when its bridge is there:
# a machine whose processes were all ended keeps lxcbr0 and lxc-net's mark
# that it runs, with nothing to answer a container's DHCP and DNS. Its
# apt then fails on "Temporary failure resolving". The pid file's pid is
# stale then and may name another process by now, which lxc-net's own
# stop would kill: the file goes before lxc-net starts anew.
lxc_network_up() {
    (
        flock 9
        local pid state
        pid=$(cat /run/lxc/dnsmasq.pid 2>/dev/null) || pid=
        # Running, waiting or in the disk: not a zombie nor stopped.
        state=$(cat "/proc/${pid:-none}/stat" 2>/dev/null) || state=
        if [ -f /run/lxc/network_up ] && [[ $state == "$pid (dnsmasq) "[RSD]* ]]; then
            exit 0
        fi
        proctex_say "$name: starting lxc's network (lxcbr0 and its dnsmasq)"
        rm -f /run/lxc/network_up /run/lxc/dnsmasq.pid
        /usr/libexec/lxc/lxc-net start
    ) 9>/run/lock/proctex-lxc-net.lock
}
if [ "${PROCTEX_TESTBED:-unshare}" = lxc ]; then
    proctex_install_missing "${PROCTEX_LXC_PACKAGES[@]}"
    lxc_network_up
    container=autopkgtest-$release
    foreign=()
    if [ "$architecture" != "$(dpkg --print-architecture)" ]; then
        container+=-$architecture
        foreign=("$architecture")
    fi
    # One maker at a time: another run on the machine may be making it.
    (
        flock 9
        # A maker that was stopped (a run killed, the machine gone) leaves
        # the container half made, marked by lxc as still being made, and
        # lxc will not start it: it is made anew.
        if [ -e "$(lxc-config lxc.lxcpath)/$container/partial" ]; then
            proctex_say "$name: the lxc container $container was left half made; making it anew"
            lxc-destroy --force --name="$container" >/dev/null
        fi
        if ! lxc-info --name="$container" >/dev/null 2>&1; then
            proctex_say "$name: making the lxc container $container"
            run_logged lxc-container autopkgtest-build-lxc debian "$release" "${foreign[@]}"
        fi
    ) 9>"/run/lock/proctex-$container.lock"
    testbed=(lxc "$container")
fi
proctex_say "$name: autopkgtest in the ${testbed[0]} testbed"
if ! with_subordinate_ids autopkgtest --apt-upgrade --output-dir="$results" "${test_options[@]}" "$package" \
    "${candidates[@]}" "$work/proctex_$version.dsc" -- "${testbed[@]}" >"$results.log" 2>&1; then
    proctex_packages_to_cache "$archives"
    # Every failing test's whole output, then the summary.
    while read -r test; do
        proctex_say "---- $name: the autopkgtest $test failed; its output:"
        cat "$results/$test-stdout" "$results/$test-stderr" >&2 2>/dev/null || true
    done < <(awk '$2 == "FAIL" { print $1 }' "$results/summary" 2>/dev/null)
    tail -n 20 "$results.log" >&2
    proctex_say "FAIL: autopkgtest for $name; each test's output in $results, the whole log: $results.log"
    exit 1
fi
proctex_packages_to_cache "$archives"
proctex_say "$name: autopkgtest passed in $((SECONDS - started)) s: $(awk '{ print $1 }' "$results/summary" | tr '\n' ' ')"

# piuparts, as Debian's QA runs it on every package: installed, removed and
# purged in a minimal system of the release (debootstrap's minbase, made by
# mmdebstrap once a day beside sbuild's chroot), with no maintainer script
# failing and no file left behind. Its apt takes the packages from the
# build's archives folder, bound over the host's in a mount namespace of
# its own and from there into piuparts' root.
started=$SECONDS
base=$PROCTEX_BUILD_DIR/releases/piuparts-$name.tar.gz
root_of_the_day "$base" "$PROCTEX_BUILD_DIR/releases/piuparts-$name.log" minbase "piuparts' base"
# Debian 13's debconf and later keep a folder of their own,
# /var/cache/debconf/tmp.ci, for the configure scripts they run while apt
# installs (any package's dependencies, not proctex); Debian 12's piuparts
# takes it for a leftover.
run_logged piuparts unshare --mount -- bash -c 'mount --bind "$1" /var/cache/apt/archives && shift && exec "$@"' \
    with-archives "$archives" piuparts --basetgz="$base" --distribution="$release" --keep-sources-list \
    --bindmount=/var/cache/apt/archives --ignore=/var/cache/debconf/tmp.ci/ "$package"
proctex_packages_to_cache "$archives"
proctex_say "$name: piuparts passed in $((SECONDS - started)) s: installed, removed and purged, nothing left behind"
