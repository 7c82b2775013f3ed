#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2027 The proctex developers
# SPDX-License-Identifier: Zlib

# How ctest reports a test program by the status it ends with
# (tests/support/TestProgramStatus.h) under the property the suite's tests
# carry: skipped only where every case skipped, and failed where one case
# failed, whatever the others did. Run on the skip fixture, each selection
# a ctest test of its own in a ctest tree made here.
# Usage: skip-status.sh CTEST SKIP_FIXTURE SKIP_RETURN_CODE
set -euo pipefail
ctest=$1
fixture=$2
skip_code=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=check.sh
source "$(dirname "$0")/check.sh"

# CASE | the fixture's cases (a gtest filter) | what ctest must report
cases=(
    "every case skipped|Skips.OnOneLine:Skips.Unlisted|Skipped"
    "a case skipped, one passed|Skips.OnOneLine:Skips.Passes|Passed"
    "a case skipped, one failed|Skips.OnOneLine:Skips.Fails|Failed"
    "a case failed alone|Skips.Fails|Failed"
)
number=0
for entry in "${cases[@]}"; do
    IFS='|' read -r what filter expected <<<"$entry"
    number=$((number + 1))
    {
        echo "add_test(case$number \"$fixture\" \"--gtest_filter=$filter\")"
        echo "set_tests_properties(case$number PROPERTIES SKIP_RETURN_CODE \"$skip_code\")"
    } >>"$work/CTestTestfile.cmake"
done
# The fixture's skips are written down here, not among the suite's own.
(cd "$work" && PROCTEX_SKIP_RECORD_DIR=$work/skips "$ctest" --no-tests=error >"$work/output" 2>&1) || true
number=0
for entry in "${cases[@]}"; do
    IFS='|' read -r what filter expected <<<"$entry"
    number=$((number + 1))
    reported=$(sed -nE "s/^ *[0-9]+\/[0-9]+ Test +#$number: case$number \.+ *(\*\*\*)?([A-Za-z]+).*/\2/p" "$work/output")
    check "$what: $expected (ctest: ${reported:-nothing})" [ "$reported" = "$expected" ]
done
[ "$failed" = 0 ] || cat "$work/output"
exit "$failed"
