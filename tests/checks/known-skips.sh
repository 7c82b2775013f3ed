#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# The check that fails a run on a skip nobody listed
# (scripts/lib/check-skips.sh), on ctest logs written as ctest and gtest
# write them, against a list of known skips of the test's own: a skip is
# accepted only for the test the list names it for and only where its
# reason contains the listed text, on whichever line of the reason that
# text stands (the home-folder check names what it saw first and why it
# skips last).
# Usage: known-skips.sh SCRIPTS_LIB_DIR
set -euo pipefail
lib=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

cat >"$work/known" <<'LIST'
# name | a text the reason contains | why
home_case | CI unset | outside CI the home folder is the person's
mutter_case | no longer offers --x11 | mutter 50
LIST

# One test's part of a ctest log: NAME, then the lines gtest printed.
logged() {
    local name=$1
    shift
    printf '1/9 Testing: %s\n1/9 Test: %s\nOutput:\n----\n[ RUN      ] Suite.Case\n' "$name" "$name"
    printf '%s\n' "$@"
    printf '<end of output>\n'
}
# A row's Known-Skip, as the table's reader gives it: desktop_ROW, and its text.
IFS=$'\t' read -r row_with_skip row_skip_reason < <(
    awk -f "$lib/desktop-table.awk" "$lib/../../tests/desktops.table" |
        awk -F '\t' '$2 == "Known-Skip" { split($3, skip, " [|] "); print "desktop_" $1 "\t" skip[1]; exit }')
# The logs' lines, each named in the table below and read through a nameref.
# shellcheck disable=SC2034
{
    single_line=("/src/Test.cpp:10: Skipped" "mutter 50 no longer offers --x11" "[  SKIPPED ] Suite.Case (1 ms)")
    many_lines=("/src/Test.cpp:142: Skipped" "written into /home/someone while the suite ran:" "  /home/someone/test.log"
        "  /home/someone/.cache/app/file" "(CI unset: other programs may have written these)"
        "[  SKIPPED ] Suite.Case (3 ms)")
    unlisted=("/src/Test.cpp:20: Skipped" "valgrind is not installed" "[  SKIPPED ] Suite.Case (0 ms)")
    passed=("[       OK ] Suite.Case (5 ms)")
    # A reason only a row of the table of desktops lists (openbox's row lists
    # none; the table's first row with a Known-Skip gives its text below).
    row_skip=("/src/DesktopTest.cpp:144: Skipped" "$row_skip_reason" "[  SKIPPED ] Desktops/OnDesktop.Case/x (2 ms)")
}

# CASE | expected status | the log's tests, as NAME:LINES
cases=(
    "a listed skip on one line|0|mutter_case:single_line"
    "a listed skip whose text is on its last line|0|home_case:many_lines"
    "a skip nobody listed|1|home_case:unlisted"
    "a listed text, under another test's name|1|other_case:many_lines"
    "a listed skip after a test that passed|0|first_case:passed mutter_case:single_line"
    "a skip its desktop's row lists in the table of desktops|0|$row_with_skip:row_skip"
    "a row's skip, under a test of another row|1|desktop_openbox:row_skip"
    "an unlisted skip after a listed one|1|home_case:many_lines mutter_case:unlisted"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r what expected tests <<<"$entry"
    build=$work/build
    rm -rf "$build"
    mkdir -p "$build/Testing/Temporary"
    for test in $tests; do
        declare -n lines=${test#*:}
        logged "${test%%:*}" "${lines[@]}"
        unset -n lines
    done >"$build/Testing/Temporary/LastTest.log"
    status=0
    "$lib/check-skips.sh" "$build" "$work/known" >"$work/output" 2>&1 || status=$?
    if [ "$status" = "$expected" ]; then
        echo "PASS: $what"
    else
        echo "FAIL: $what: status $status, not $expected; it said:"
        cat "$work/output"
        failed=1
    fi
done
# What the last case's failure said names the test and its reason.
if grep -q "FAIL: mutter_case skipped itself: valgrind is not installed" "$work/output"; then
    echo "PASS: a failure names the test and its reason"
else
    echo "FAIL: a failure names the test and its reason"
    failed=1
fi
exit "$failed"
