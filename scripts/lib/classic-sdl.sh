# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib
# shellcheck shell=bash

# Sourced: the classic SDL 1.2.15 (Debian's libsdl1.2debian and
# libsdl1.2-dev, with the libcaca it needs), unpacked into a folder of the
# build tree without installing it or touching the system's SDL.
#
# From Debian 13 on, the packages of that name are sdl12-compat under the
# classic name; testing them as "the classic SDL" would test sdl12-compat
# twice. The version decides, never the name.

readonly PROCTEX_CLASSIC_SDL_VERSION=1.2.15

# The version of libsdl1.2debian that apt would fetch, or "" if none.
proctex_classic_sdl_candidate() {
    proctex_archive_has libsdl1.2debian || proctex_apt_update_once >&2
    apt-cache policy libsdl1.2debian 2>/dev/null | sed -n 's/^ *Candidate: *//p' | grep -v '(none)' || true
}

# True when this release's libsdl1.2debian is the classic SDL 1.2.15.
proctex_has_classic_sdl() {
    case $(proctex_classic_sdl_candidate) in
    "$PROCTEX_CLASSIC_SDL_VERSION"+* | "$PROCTEX_CLASSIC_SDL_VERSION"-*) return 0 ;;
    *) return 1 ;;
    esac
}

# Unpacks it and prints the folder that holds usr/include/SDL and
# usr/lib/<arch>/libSDL*. Fails if what was fetched is not 1.2.15.
proctex_classic_sdl() {
    local root=$PROCTEX_BUILD_DIR/classic-sdl
    local libdir
    libdir=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
    if [ ! -e "$libdir/libSDL-1.2.so.0" ]; then
        local downloads=$PROCTEX_BUILD_DIR/classic-sdl-debs
        rm -rf "$downloads"
        mkdir -p "$downloads" "$root"
        chmod 777 "$downloads" # apt's download user writes here
        (cd "$downloads" && apt-get download -q libsdl1.2debian libsdl1.2-dev libcaca0 >&2)
        local deb version
        for deb in "$downloads"/libsdl1.2*.deb; do
            version=$(dpkg-deb -f "$deb" Version)
            case $version in
            "$PROCTEX_CLASSIC_SDL_VERSION"+* | "$PROCTEX_CLASSIC_SDL_VERSION"-*) ;;
            *)
                proctex_say "$(basename "$deb") is version $version, not the classic SDL $PROCTEX_CLASSIC_SDL_VERSION"
                return 1
                ;;
            esac
        done
        for deb in "$downloads"/*.deb; do
            dpkg-deb -x "$deb" "$root"
        done
    fi
    echo "$root"
}
