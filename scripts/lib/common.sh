# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib
# shellcheck shell=bash

# Shared by scripts/run and scripts/test: Debian packages and the build.
# Sourced, not run.

PROCTEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
PROCTEX_BUILD_DIR=${PROCTEX_BUILD_DIR:-$PROCTEX_ROOT/build}

# What building and running proctex needs: a compiler, CMake, OpenGL (Mesa's
# software renderer where there is no GPU driver) and SDL 1.2, chosen below.
PROCTEX_RUN_PACKAGES=(cmake make g++ libgl-dev libopengl-dev libglx-mesa0 libgl1-mesa-dri libpng-dev)

# What the tests need on top: a private X server, GoogleTest, Xlib with XTest
# to look at the window and type into it, PipeWire's and GIO's libraries to
# see and drive a headless desktop through its screen cast, a JSON library
# for the benchmark's results (built with the tests), AppStream's
# validator and the binary tools (the core every root runs, emulated ones
# included); then valgrind and the static analysers. The desktops of the
# desktop matrix come from its table (proctex_desktop_packages).
PROCTEX_CORE_TEST_PACKAGES=(xvfb libgtest-dev libx11-dev libxtst-dev pkgconf libpipewire-0.3-dev libglib2.0-dev
    nlohmann-json3-dev appstream binutils)
PROCTEX_TEST_PACKAGES=("${PROCTEX_CORE_TEST_PACKAGES[@]}" valgrind clang-tidy clang-format cppcheck shellcheck)

# What the reduced check needs in a root that builds for another
# architecture and runs only what it built under emulation (scripts/
# test-release --cross): the build and test tools of the root's own
# architecture, the cross compiler, and of the other architecture, through
# multiarch, the libraries proctex and the tests link with and the OpenGL
# they draw with.
PROCTEX_CROSS_TOOL_PACKAGES=(cmake make xvfb pkgconf nlohmann-json3-dev appstream binutils)
PROCTEX_CROSS_LIBRARY_PACKAGES=(libgl-dev libopengl-dev libglx-mesa0 libgl1-mesa-dri libpng-dev libgtest-dev
    libx11-dev libxtst-dev libpipewire-0.3-dev libglib2.0-dev)

# What the Debian package check needs: the package tools, its linter, and
# the validators of its desktop entry and AppStream metadata.
PROCTEX_PACKAGE_CHECK_PACKAGES=(dpkg-dev lintian desktop-file-utils appstream)

# What the benchmark needs on top of the core tests: glxinfo for the
# renderer's name, and the libraries the peers are written with; for its
# Wayland rounds the compositors (weston, and mutter with what its headless
# session is seen through) and what the Wayland limit is written with; and
# valgrind, which counts the instructions.
PROCTEX_BENCH_PACKAGES=(mesa-utils libsdl2-dev libglfw3-dev weston mutter xwayland dbus-daemon pipewire wireplumber
    libwayland-dev wayland-protocols libegl-dev libdecor-0-dev valgrind)
# The decoration plugin libdecor loads: the one Debian installs by default
# (GTK's, which provides default-libdecor-0-plugin-1) where the archive has
# it, else the cairo one, Debian 12's only plugin.
PROCTEX_BENCH_DECORATION_PACKAGES=(libdecor-0-plugin-1-gtk libdecor-0-plugin-1-cairo)

# What the reproducibility check needs: Debian's reprotest, with what its
# variations run (disorderfs for file ordering, faketime for the clock,
# sudo for another user and host name), and diffoscope to show a difference.
# dpkg-buildpackage runs on the host there, with the Build-Depends beyond
# the test packages above.
PROCTEX_REPRODUCIBILITY_PACKAGES=(reprotest disorderfs faketime sudo diffoscope-minimal build-essential debhelper
    ninja-build)

# What Debian's own build of the source tarball needs on the host: sbuild
# and autopkgtest, user namespaces' id maps for them, a chroot maker, blhc
# for the build log, piuparts, and the source package's tools (its
# Build-Depends come into sbuild's chroot from Debian's archive).
PROCTEX_DEBIAN_BUILD_PACKAGES=(sbuild autopkgtest uidmap mmdebstrap blhc dpkg-dev debhelper piuparts)
# And for its autopkgtests in lxc (PROCTEX_TESTBED=lxc): lxc, its bridge's
# DHCP and NAT, the template autopkgtest-build-lxc makes a container from
# (lxc only recommends it), and what that template runs.
PROCTEX_LXC_PACKAGES=(lxc lxc-templates dnsmasq-base iptables debootstrap distro-info rsync)

# The status of a check that skipped itself, with its reason: Debian's
# archive out of reach, a kernel or machine that cannot run it.
# shellcheck disable=SC2034 # for the scripts that source this file
readonly PROCTEX_SKIPPED=77

# How long an install waits for another one to let go of dpkg's lock
# (apt's default is to fail at once).
readonly PROCTEX_DPKG_LOCK_SECONDS=600

proctex_say() {
    printf '%s: %s\n' "$(basename "$0")" "$*" >&2
}

proctex_is_installed() {
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

proctex_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        proctex_say "need root to install packages, and there is no sudo: install them by hand: ${*: -1}"
        exit 1
    fi
}

proctex_apt_updated=no
proctex_apt_update_once() {
    if [ "$proctex_apt_updated" = no ]; then
        proctex_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        proctex_apt_updated=yes
    fi
}

proctex_archive_has() {
    local candidate
    candidate=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
    [ -n "$candidate" ] && [ "$candidate" != "(none)" ]
}

# Those of the packages that are installed or that the archive has, one a
# line. A fresh system, which has no package lists yet, gets them first.
proctex_where_archive_has() {
    local package
    for package in "$@"; do
        if proctex_is_installed "$package"; then
            echo "$package"
        elif command -v apt-cache >/dev/null 2>&1; then
            if ! compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then
                proctex_apt_update_once >&2 || true
            fi
            if proctex_archive_has "$package"; then
                echo "$package"
            fi
        fi
    done
}

# The table of desktops (tests/desktops.table) as its one reader prints it:
# DESKTOP<TAB>FIELD<TAB>VALUE, each row's Like taken in.
proctex_desktop_fields() {
    awk -f "$PROCTEX_ROOT/scripts/lib/desktop-table.awk" "$PROCTEX_ROOT/tests/desktops.table"
}

# The fields of FAMILY's rows alone, as proctex_desktop_fields prints them.
proctex_family_fields() { # FAMILY
    local fields
    fields=$(proctex_desktop_fields) || return 1
    awk -F '\t' -v family="$1" '{ line[NR] = $0; row[NR] = $1 } $2 == "Family" { of[$1] = $3 }
        END { for (i = 1; i <= NR; i++) if (of[row[i]] == family) print line[i] }' <<<"$fields"
}

# Debian's packages of the desktops on RELEASE (a codename; the rows whose
# Not-In names it left out), of FAMILY's rows alone where one is given: a
# row's Packages, and dbus-daemon for its session bus. One a line, each once.
proctex_desktop_packages() { # RELEASE [FAMILY]
    local fields
    if [ -n "${2:-}" ]; then
        fields=$(proctex_family_fields "$2") || return 1
    else
        fields=$(proctex_desktop_fields) || return 1
    fi
    awk -F '\t' -v release="$1" '
        { value[$1, $2] = $3; if ($2 == "Desktop") row[++rows] = $1 }
        END {
            for (r = 1; r <= rows; r++) {
                name = row[r]
                if (index(" " value[name, "Not-In"] " ", " " release " ")) continue
                count = split(value[name, "Packages"] (value[name, "Session-Bus"] == "yes" ? " dbus-daemon" : ""), packages, " ")
                for (i = 1; i <= count; i++)
                    if (!(packages[i] in seen)) { seen[packages[i]] = 1; print packages[i] }
            }
        }' <<<"$fields"
}

# The release this system runs, by codename.
proctex_release() {
    (. /etc/os-release && echo "${VERSION_CODENAME:-}")
}

# Everything scripts/test needs, with any further packages given: building
# and running proctex, the tests, the desktops of the desktop matrix, and
# an SDL 1.2.
proctex_install_test_packages() {
    local desktop_packages
    mapfile -t desktop_packages < <(proctex_desktop_packages "$(proctex_release)")
    [ ${#desktop_packages[@]} -gt 0 ] || { proctex_say "the table of desktops gave no packages"; exit 1; }
    proctex_install_missing "${PROCTEX_RUN_PACKAGES[@]}" "${PROCTEX_TEST_PACKAGES[@]}" \
        "${desktop_packages[@]}" "$(proctex_sdl_package)" "$@"
}

# Everything CI's stages need on the host, installed before they run side
# by side: the test command's packages, the package and reproducibility
# checks', Debian's build flow's, and what the release roots are made and
# emulated with.
proctex_install_ci_packages() {
    proctex_install_test_packages "${PROCTEX_PACKAGE_CHECK_PACKAGES[@]}" "${PROCTEX_DEBIAN_BUILD_PACKAGES[@]}" \
        "${PROCTEX_REPRODUCIBILITY_PACKAGES[@]}" "${PROCTEX_LXC_PACKAGES[@]}" mmdebstrap git iproute2 arch-test \
        qemu-user-static
}

# Everything the reduced check needs to build for ARCHITECTURE and run it
# under emulation, and the other architecture's gzip, unpacked beside the
# root's own, for measuring how much slower its programs run.
readonly PROCTEX_CROSS_GZIP_DIR=/opt/proctex-cross/gzip
proctex_install_cross_packages() {
    local architecture=$1
    dpkg --add-architecture "$architecture"
    proctex_apt_update_once
    proctex_install_missing "crossbuild-essential-$architecture" "${PROCTEX_CROSS_TOOL_PACKAGES[@]}" \
        "${PROCTEX_PACKAGE_CHECK_PACKAGES[@]}" "${PROCTEX_CROSS_LIBRARY_PACKAGES[@]/%/:$architecture}" \
        "$(proctex_sdl_package):$architecture"
    local downloads
    downloads=$(mktemp -d)
    chmod 777 "$downloads" # apt's download user writes here
    (cd "$downloads" && apt-get download -q "gzip:$architecture" >&2)
    rm -rf "$PROCTEX_CROSS_GZIP_DIR"
    mkdir -p "$PROCTEX_CROSS_GZIP_DIR"
    dpkg-deb -x "$downloads"/gzip_*.deb "$PROCTEX_CROSS_GZIP_DIR"
    rm -rf "$downloads"
    # Debian 12's gzip is in /bin, later ones' in /usr/bin.
    if [ ! -e "$PROCTEX_CROSS_GZIP_DIR/usr/bin/gzip" ]; then
        mkdir -p "$PROCTEX_CROSS_GZIP_DIR/usr/bin"
        ln -s ../../bin/gzip "$PROCTEX_CROSS_GZIP_DIR/usr/bin/gzip"
    fi
}

# Either SDL 1.2 implementation will do: the one installed, else the
# maintained sdl12-compat, else the classic 1.2.15 where the archive has no
# sdl12-compat.
proctex_sdl_package() {
    local package
    for package in libsdl1.2-compat-dev libsdl1.2-dev; do
        if proctex_is_installed "$package"; then
            echo "$package"
            return
        fi
    done
    proctex_apt_update_once >&2
    if proctex_archive_has libsdl1.2-compat-dev; then
        echo libsdl1.2-compat-dev
    else
        echo libsdl1.2-dev
    fi
}

# Installs those of the given packages that are missing; nothing when none is.
proctex_install_missing() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        proctex_say "not a Debian-family system: install by hand the equivalents of: $*"
        return
    fi
    local missing=() package
    for package in "$@"; do
        proctex_is_installed "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    proctex_say "installing ${missing[*]}"
    proctex_apt_update_once
    proctex_as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq -o DPkg::Lock::Timeout="$PROCTEX_DPKG_LOCK_SECONDS" --no-install-recommends "${missing[@]}"
    # A fresh install can leave a font folder without its system font cache
    # (seen on Debian 13). The first programs to use fontconfig then all
    # build it at once, and a window manager that waits on that maps no
    # window for over 20 s. Building it now takes a fraction of a second.
    if command -v fc-cache >/dev/null 2>&1; then
        proctex_as_root fc-cache --system-only
    fi
}

# What bench/run needs, installed where missing: by bench/run itself, and by
# scripts/test-release before it runs the benchmark in a root offline.
proctex_install_bench_packages() {
    local decorations
    mapfile -t decorations < <(proctex_where_archive_has "${PROCTEX_BENCH_DECORATION_PACKAGES[@]}")
    proctex_install_missing "${PROCTEX_RUN_PACKAGES[@]}" "${PROCTEX_CORE_TEST_PACKAGES[@]}" \
        "${PROCTEX_BENCH_PACKAGES[@]}" "${decorations[@]:0:1}" "$(proctex_sdl_package)"
}

# The CPUs this process may run on, one a line.
proctex_allowed_cpus() {
    local list range
    list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
    for range in ${list//,/ }; do
        seq "${range%-*}" "${range#*-}"
    done
}

# The working tree as git sees it (tracked and new files, nothing it
# ignores: no build trees), as a tar stream on standard output.
proctex_tree_archive() {
    (
        cd "$PROCTEX_ROOT" || exit
        git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do
                if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
            done |
            tar --null -T - -cf -
    )
}

# The version the configured build tree in PROCTEX_BUILD_DIR was made for.
proctex_built_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$PROCTEX_BUILD_DIR/CMakeCache.txt"
}

# Makes the source tarball anew with the configured build tree's dist
# target; prints its path, or fails when it was not made.
proctex_make_source_tarball() {
    local tarball
    tarball=$PROCTEX_BUILD_DIR/proctex-$(proctex_built_version).tar.gz
    rm -f "$PROCTEX_BUILD_DIR"/proctex-*.tar.gz
    cmake --build "$PROCTEX_BUILD_DIR" --target dist >/dev/null
    [ -e "$tarball" ] || { proctex_say "FAIL: the dist target made no $tarball"; return 1; }
    echo "$tarball"
}

# Configures and builds the Release build; extra arguments go to CMake.
proctex_build() {
    cmake -S "$PROCTEX_ROOT" -B "$PROCTEX_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$PROCTEX_BUILD_DIR" --parallel "$(nproc)"
}
