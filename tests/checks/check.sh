# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib
# shellcheck shell=bash

# What the shell checks share: one line a case, PASS or FAIL with what it
# checks, and the status to end with. Sourced.

# shellcheck disable=SC2034 # the status the sourcing check ends with
failed=0

check() { # WHAT COMMAND...
    local what=$1
    shift
    if "$@"; then
        echo "PASS: $what"
    else
        echo "FAIL: $what"
        failed=1
    fi
}
