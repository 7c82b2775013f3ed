#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# After a ctest run in BUILD_DIR: fails when a test skipped itself for a
# reason that neither its desktop's row (the Known-Skip lines of
# tests/desktops.table, for its test desktop_ROW) nor tests/known-skips.txt
# lists for it. A test skips where
# something it needs is missing (a desktop's compositor, valgrind), which
# is right for a distribution's build-time tests, but scripts/test installs
# everything, so there a skip means an install went wrong.
#
#   scripts/lib/check-skips.sh BUILD_DIR [KNOWN_SKIPS]
#
# KNOWN_SKIPS is tests/known-skips.txt unless given (the check's own test
# gives a list of its own).
set -euo pipefail
source "$(dirname "$0")/common.sh"

log=$1/Testing/Temporary/LastTest.log
known=${2:-$PROCTEX_ROOT/tests/known-skips.txt}
[ -e "$log" ] || { proctex_say "no ctest log in $1"; exit 1; }
# One line a known skip: the test's name | a text its reason must contain | why.
accepted_skips=$(
    grep -v '^#' "$known"
    proctex_desktop_fields | awk -F '\t' '$2 == "Known-Skip" { print "desktop_" $1 " | " $3 }'
) || { proctex_say "the known skips cannot be read"; exit 1; }

# Each skipped test with its reason: every line gtest prints after
# "Skipped" up to its "[  SKIPPED ]", joined into one; a reason may say
# what it saw first and why it skips last.
unexpected=0
while IFS=$'\t' read -r test reason; do
    accepted=no
    while IFS='|' read -r name text _; do
        name=$(echo "$name" | xargs)
        text=$(echo "$text" | sed 's/^ *//; s/ *$//')
        if [ "$name" = "$test" ] && [[ "$reason" == *"$text"* ]]; then
            accepted=yes
        fi
    done <<<"$accepted_skips"
    if [ "$accepted" = yes ]; then
        proctex_say "skipped, as known: $test: $reason"
    else
        proctex_say "FAIL: $test skipped itself: $reason"
        unexpected=1
    fi
done < <(awk '
    function reported() { if (skipped) print test "\t" reason; skipped = 0 }
    /^[0-9]+\/[0-9]+ Testing: / { reported(); test = $3; next }
    skipped && (/^\[/ || /^$/) { reported(); next }
    skipped { gsub(/\t/, " "); reason = reason (reason == "" ? "" : " ") $0; next }
    /: Skipped$/ { skipped = 1; reason = "" }
    END { reported() }
' "$log")
exit "$unexpected"
