#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# After a ctest run in BUILD_DIR: fails when a test skipped itself for a
# reason that is not known. A test skips where something it needs is
# missing (a desktop's compositor, valgrind), which is right for a
# distribution's build-time tests, but scripts/test installs everything,
# so there a skip means an install went wrong.
#
#   scripts/lib/check-skips.sh BUILD_DIR [KNOWN_SKIPS]
#
# The skips come from the record the test programs keep (BUILD_DIR/tests/
# artifacts/skips/, one "PROGRAM<TAB>SUITE.TEST<TAB>REASON" line a skip;
# tests/support/GTestHooks.cpp). A skip is known where a line of
# KNOWN_SKIPS (tests/known-skips.txt unless given: the check's own test
# gives a list of its own) names its program, or where its desktop's row
# in tests/desktops.table (the case's last part, in desktop_test) gives a
# Known-Skip, and the reason holds that line's text.
set -euo pipefail
source "$(dirname "$0")/common.sh"

build=$1
known=${2:-$PROCTEX_ROOT/tests/known-skips.txt}
[ -e "$build/CTestTestfile.cmake" ] || { proctex_say "no ctest build tree in $build"; exit 1; }
records=$build/tests/artifacts/skips

# One line a known skip: WHOSE | a text its reason must contain | why. WHOSE
# is a program, or desktop_test/ROW.
accepted_skips=$(
    grep -v '^#' "$known"
    proctex_desktop_fields | awk -F '\t' '$2 == "Known-Skip" { print "desktop_test/" $1 " | " $3 }'
) || { proctex_say "the known skips cannot be read"; exit 1; }

# Each known skip's WHOSE and text, trimmed once.
known_whose=() known_text=()
while IFS='|' read -r whose text _; do
    known_whose+=("$(echo "$whose" | xargs)")
    known_text+=("$(echo "$text" | sed 's/^ *//; s/ *$//')")
done <<<"$accepted_skips"

unexpected=0
shopt -s nullglob
recorded=("$records"/*.tsv)
while IFS=$'\t' read -r program test reason; do
    accepted=no
    for ((i = 0; i < ${#known_whose[@]}; i++)); do
        whose=${known_whose[i]}
        if { [ "$whose" = "*" ] || [ "$whose" = "$program" ] || [ "$whose" = "$program/${test##*/}" ]; } &&
            [[ "$reason" == *"${known_text[i]}"* ]]; then
            accepted=yes
        fi
    done
    if [ "$accepted" = yes ]; then
        proctex_say "skipped, as known: $program $test: $reason"
    else
        proctex_say "FAIL: $program $test skipped itself: $reason"
        unexpected=1
    fi
done < <([ ${#recorded[@]} -eq 0 ] || cat "${recorded[@]}")
exit "$unexpected"
