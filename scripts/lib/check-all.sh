#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# The whole check of one tree on the system it runs on: the README's test
# command, then the Debian package and the source tarball. CI runs it on
# the host and, through scripts/test-release, in the root of every other
# release; Debian's own build of the tarball runs from the host, in sbuild's
# clean chroots (check-debian-build.sh). Extra arguments
# go to every ctest run of the test command. Under CPU emulation it runs
# the reduced check instead (check-emulated.sh), with its options.
#
#   check-all.sh [ctest arguments]
#   check-all.sh --emulated SLOWDOWN [--cross ARCHITECTURE] [ctest arguments]
set -euo pipefail
scripts=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --emulated ]; then
    shift
    exec "$scripts/lib/check-emulated.sh" "$@"
fi
"$scripts/test" "$@"
"$scripts/lib/check-package.sh"
"$scripts/lib/check-source-tarball.sh"
