#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# check-all.sh's reduced form for a root whose programs run under CPU
# emulation (scripts/test-release with an architecture the host runs only
# through qemu), SLOWDOWN times slower than the host's: the Release build with
# its unit, program and end-to-end suites, then the Debian package check.
# Every program there, compiler and X server included, runs several times
# slower, so the sanitizer and classic-SDL builds, the desktop matrix,
# memcheck, the static analysers, the tarball and Debian's own build are
# left to the native roots, which check the same sources. The time bounds
# the tests wait under stretch by the measured slowdown; no assertion is
# loosened (the tests read the slowdown from PROCTEX_EMULATION_SLOWDOWN).
# With --cross (scripts/test-release --cross), the root is the host's
# architecture and the check builds for ARCHITECTURE.
#
#   check-emulated.sh SLOWDOWN [--cross ARCHITECTURE] [ctest arguments]
set -euo pipefail
source "$(dirname "$0")/common.sh"

export PROCTEX_EMULATION_SLOWDOWN=$1
shift
architecture=$(dpkg --print-architecture)
cross=()
if [ "${1:-}" = --cross ]; then
    architecture=$2
    shift 2
    # Built by Debian's cross compiler against the other architecture's
    # libraries, found through multiarch (pkg-config's among them); what the
    # build runs of what it built (the icon maker, the test lists) runs
    # through Debian's wrapper for that; the package's dependencies are
    # worked out for that architecture.
    triplet=$(dpkg-architecture -a"$architecture" -qDEB_HOST_MULTIARCH 2>/dev/null)
    cross=(-DCMAKE_SYSTEM_NAME=Linux
        -DCMAKE_SYSTEM_PROCESSOR="$(dpkg-architecture -a"$architecture" -qDEB_HOST_GNU_CPU 2>/dev/null)"
        -DCMAKE_C_COMPILER="$triplet-gcc" -DCMAKE_CXX_COMPILER="$triplet-g++"
        -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE="$architecture")
    # Debian 12 has no such wrapper. There the run's binfmt_misc entry runs
    # them through qemu all the same, and env is only what makes CMake run
    # them at all.
    wrapper=/usr/bin/$triplet-cross-exe-wrapper
    [ -x "$wrapper" ] || wrapper=/usr/bin/env
    cross+=(-DCMAKE_CROSSCOMPILING_EMULATOR="$wrapper")
    # Under the host's qemu-user (7.2), the code llvmpipe generates for
    # s390x crashes every program that draws, a bare GLX clear too,
    # whichever processor model qemu offers; Mesa's softpipe, which
    # generates none, runs.
    if [ "$architecture" = s390x ]; then
        export GALLIUM_DRIVER=softpipe
    fi
    export PKG_CONFIG_LIBDIR=/usr/lib/$triplet/pkgconfig:/usr/share/pkgconfig
    export DEB_HOST_ARCH=$architecture
fi
proctex_say "under emulation ($architecture${cross:+, cross-built}, ${PROCTEX_EMULATION_SLOWDOWN} times slower):" \
    "the Release build's unit, program and end-to-end suites and the package;" \
    "SKIPPED here: the sanitizer build, the desktop matrix, memcheck, lint, the tarball, Debian's own build"
proctex_build -DBUILD_TESTING=ON "${cross[@]}"
(cd "$PROCTEX_BUILD_DIR" && ctest --output-on-failure --parallel "$(nproc)" -L 'unit|program|e2e' "$@")
"$PROCTEX_ROOT/scripts/lib/check-skips.sh" "$PROCTEX_BUILD_DIR"
"$PROCTEX_ROOT/scripts/lib/check-package.sh" --install-here
