#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# The check that fails a run on a skip nobody listed
# (scripts/lib/check-skips.sh), on the record the test programs keep of
# their skips, written by a test program of its own (tests/fixtures/
# SkipFixture.cpp, run under the names the cases give it) against a list of
# known skips of the test's own and the table of desktops: a skip is
# accepted only for the program the list names it for (every program, where
# it names "*"), or for the desktop row whose Known-Skip it is, and only where its reason contains the listed
# text, whichever line of the reason that text stands on (the home-folder
# check names what it saw first and why it skips last).
# Usage: known-skips.sh SCRIPTS_LIB_DIR SKIP_FIXTURE SKIPPED_STATUS
set -euo pipefail
lib=$1
fixture=$2
skipped_status=$3 # what the fixture ends with where every case it ran skipped
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=check.sh
source "$(dirname "$0")/check.sh"

cat >"$work/known" <<'LIST'
# program | a text the reason contains | why
skip_fixture | CI unset | outside CI the home folder is the person's
skip_fixture | no longer offers --x11 | mutter 50
* | no frame can be read back | a fault of the machine, for every program
LIST

# A row's Known-Skip, as the table's reader gives it: the row, and its
# text; and a row with no Known-Skip of that text. The reader's whole output
# is taken first: a reader cut off by a consumer that has seen enough would
# end on SIGPIPE.
fields=$(awk -f "$lib/desktop-table.awk" "$lib/../../tests/desktops.table")
IFS=$'\t' read -r row_with_skip row_skip_text < <(
    awk -F '\t' '!found && $2 == "Known-Skip" { split($3, skip, " [|] "); print $1 "\t" skip[1]; found = 1 }' \
        <<<"$fields")
other_row=$(awk -F '\t' -v row="$row_with_skip" '!found && $2 == "Desktop" && $1 != row { print $1; found = 1 }' \
    <<<"$fields")
mkdir -p "$work/bin"

# CASE | expected status | the program's name | its cases (a gtest filter) | the row | the row's reason
cases=(
    "a listed skip on one line|0|skip_fixture|Skips.OnOneLine||"
    "a listed skip whose text is on its last line|0|skip_fixture|Skips.OverLines||"
    "a skip nobody listed|1|skip_fixture|Skips.Unlisted||"
    "a listed text, under another program's name|1|other_fixture|Skips.OverLines||"
    "a skip listed for every program, under any name|0|other_fixture|Skips.ForEveryProgram||"
    "a listed skip after a test that passed|0|skip_fixture|Skips.Passes:Skips.OnOneLine||"
    "no skip at all|0|skip_fixture|Skips.Passes||"
    "a skip its desktop's row lists in the table of desktops|0|desktop_test|Desktops/*|$row_with_skip|because it $row_skip_text, as said"
    "a row's skip, under a test of another row|1|desktop_test|Desktops/*|$other_row|because it $row_skip_text, as said"
    "an unlisted skip after a listed one|1|skip_fixture|Skips.OverLines:Skips.Unlisted||"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r what expected program filter row reason <<<"$entry"
    build=$work/build
    rm -rf "$build"
    mkdir -p "$build/tests/artifacts"
    touch "$build/CTestTestfile.cmake"
    ln -sf "$fixture" "$work/bin/$program"
    ran=0
    PROCTEX_SKIP_RECORD_DIR=$build/tests/artifacts/skips PROCTEX_FIXTURE_ROW=$row PROCTEX_FIXTURE_ROW_REASON=$reason \
        "$work/bin/$program" --gtest_filter="$filter" >"$work/fixture.log" 2>&1 || ran=$?
    if [ "$ran" != 0 ] && [ "$ran" != "$skipped_status" ]; then
        echo "FAIL: $what: the fixture failed"
        cat "$work/fixture.log"
        failed=1
        continue
    fi
    status=0
    "$lib/check-skips.sh" "$build" "$work/known" >"$work/output" 2>&1 || status=$?
    check "$what (status $status)" [ "$status" = "$expected" ]
    [ "$status" = "$expected" ] || cat "$work/output"
done
# What the last case's failure said names the program, the case and its reason.
check "a failure names the program, the case and its reason" \
    grep -q "FAIL: skip_fixture Skips.Unlisted skipped itself: valgrind is not installed" "$work/output"
exit "$failed"
