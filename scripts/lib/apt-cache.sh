# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# A caching proxy of Debian's archive for one CI run (Debian's
# apt-cacher-ng, on loopback, as a process of the run's own, not the
# package's service): every root, sbuild chroot, autopkgtest testbed and
# minimal root the run makes fetches through it, so that each package comes
# from the archive once a run, whichever release's roots share it. The
# cache stays in /var/cache/proctex/apt between runs, and a later run on
# the same machine starts from it; a machine without one fills it. Sourced,
# after common.sh; needs root.
#
# While it runs, PROCTEX_APT_PROXY holds its address; release-root.sh and
# check-debian-build.sh hand it to apt wherever they fetch, and fetch
# straight from the archive where it is unset.

readonly PROCTEX_APT_CACHE_DIR=/var/cache/proctex/apt
# Out of apt-cacher-ng's own 3142, where the package's service, or a
# user's, may listen.
readonly PROCTEX_APT_CACHE_PORT=3159
readonly PROCTEX_APT_CACHE_START_SECONDS=20

proctex_apt_cache_pid=
proctex_apt_cache_state=

# Starts the proxy and exports PROCTEX_APT_PROXY; a run whose proxy does not
# come up goes on straight to the archive, saying so.
proctex_start_apt_cache() {
    proctex_install_missing apt-cacher-ng
    local state
    state=$(mktemp -d)
    proctex_apt_cache_state=$state
    mkdir -p "$PROCTEX_APT_CACHE_DIR"
    # A configuration of its own, without the package's remapping of
    # Debian's mirrors (whose list of backends is empty on a fresh system,
    # so that every request would fail): a plain cache of what is asked for.
    cat >"$state/acng.conf" <<EOF
CacheDir: $PROCTEX_APT_CACHE_DIR
LogDir: $state
SupportDir: /usr/lib/apt-cacher-ng
Port: $PROCTEX_APT_CACHE_PORT
BindAddress: 127.0.0.1
PidFile: $state/pid
SocketPath: $state/socket
ExThreshold: 4
EOF
    /usr/sbin/apt-cacher-ng -c "$state" ForeGround=1 >"$state/output" 2>&1 &
    proctex_apt_cache_pid=$!
    local waited=0
    until (exec 3<>"/dev/tcp/127.0.0.1/$PROCTEX_APT_CACHE_PORT") 2>/dev/null; do
        if ! kill -0 "$proctex_apt_cache_pid" 2>/dev/null || [ "$waited" -ge $((PROCTEX_APT_CACHE_START_SECONDS * 10)) ]; then
            proctex_say "the package cache did not start, so every root fetches from the archive itself:" \
                "$(tail -n 3 "$state/output")"
            proctex_stop_apt_cache
            return 0
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    export PROCTEX_APT_PROXY=http://127.0.0.1:$PROCTEX_APT_CACHE_PORT
    proctex_say "the run's package cache: $PROCTEX_APT_PROXY, kept in $PROCTEX_APT_CACHE_DIR" \
        "($(du -sh "$PROCTEX_APT_CACHE_DIR" | cut -f1) from earlier runs)"
}

proctex_stop_apt_cache() {
    if [ -n "$proctex_apt_cache_pid" ]; then
        kill "$proctex_apt_cache_pid" 2>/dev/null || true
        wait "$proctex_apt_cache_pid" 2>/dev/null || true
        proctex_apt_cache_pid=
    fi
    if [ -n "$proctex_apt_cache_state" ]; then
        rm -rf "$proctex_apt_cache_state"
        proctex_apt_cache_state=
    fi
    unset PROCTEX_APT_PROXY
}
