#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Installs everything check-all.sh needs, and nothing else happens: a release
# root gets its packages this way while it may reach Debian's archive, and
# then runs the check with no network at all.
#
#   install-all.sh                     the whole check's
#   install-all.sh --emulated          the reduced check's, in a root whose
#                                      programs run emulated
#   install-all.sh --cross ARCHITECTURE
#                                      the reduced check's, built for
#                                      ARCHITECTURE in a root of the host's
set -euo pipefail
source "$(dirname "$0")/common.sh"
if [ "${1:-}" = --cross ]; then
    proctex_install_cross_packages "$2"
    exit 0
fi
if [ "${1:-}" = --emulated ]; then
    # What check-emulated.sh needs, no more: every package's scripts run
    # emulated too.
    proctex_install_missing "${PROCTEX_RUN_PACKAGES[@]}" "${PROCTEX_CORE_TEST_PACKAGES[@]}" \
        "$(proctex_sdl_package)" "${PROCTEX_PACKAGE_CHECK_PACKAGES[@]}"
    exit 0
fi
proctex_install_test_packages "${PROCTEX_PACKAGE_CHECK_PACKAGES[@]}"
