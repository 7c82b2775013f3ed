# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Sourced: unpacks the classic SDL 1.2.15 (Debian's libsdl1.2debian and
# libsdl1.2-dev, with the libcaca it needs) into a folder of the build tree,
# without installing it or touching the system's SDL. Prints the folder that
# holds usr/include/SDL and usr/lib/<arch>/libSDL*.

proctex_classic_sdl() {
    local root=$PROCTEX_BUILD_DIR/classic-sdl
    local libdir
    libdir=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
    if [ ! -e "$libdir/libSDL-1.2.so.0" ]; then
        local downloads=$PROCTEX_BUILD_DIR/classic-sdl-debs
        mkdir -p "$downloads" "$root"
        chmod 777 "$downloads" # apt's download user writes here
        (cd "$downloads" && apt-get download -q libsdl1.2debian libsdl1.2-dev libcaca0 >&2)
        local deb
        for deb in "$downloads"/*.deb; do
            dpkg-deb -x "$deb" "$root"
        done
    fi
    echo "$root"
}
