#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# check-all.sh's reduced form for a root whose programs run under CPU
# emulation (scripts/test-release with an architecture the host runs only
# through qemu; PROCTEX_EMULATION_SLOWDOWN is set): the Release build with
# its unit, program and end-to-end suites, then the Debian package check.
# Every program there, compiler and X server included, runs several times
# slower, so the sanitizer and classic-SDL builds, the desktop matrix,
# memcheck, the static analysers, the tarball and Debian's own build are
# left to the native roots, which check the same sources. The time bounds
# the tests wait under stretch by the measured slowdown; no assertion is
# loosened.
set -euo pipefail
source "$(dirname "$0")/common.sh"

proctex_say "under emulation ($(dpkg --print-architecture), ${PROCTEX_EMULATION_SLOWDOWN} times slower):" \
    "the Release build's unit, program and end-to-end suites and the package;" \
    "SKIPPED here: the sanitizer build, the desktop matrix, memcheck, lint, the tarball, Debian's own build"
proctex_build -DBUILD_TESTING=ON
(cd "$PROCTEX_BUILD_DIR" && ctest --output-on-failure --parallel "$(nproc)" -L 'unit|program|e2e' "$@")
"$PROCTEX_ROOT/scripts/lib/check-skips.sh" "$PROCTEX_BUILD_DIR"
"$PROCTEX_ROOT/scripts/lib/check-package.sh"
