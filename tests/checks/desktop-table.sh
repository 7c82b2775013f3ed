#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# The table of desktops (tests/desktops.table) is the one place that lists
# them: no other file of the tree (the guides and the kept benchmark runs
# aside, which describe them) names three or more of its rows, or, outside
# the C++ that holds a compositor's own options, three or more of the
# compositors' packages (each row's first). And what is made from it agrees
# with it: the build's desktop tests are its rows, labelled by their
# families, and the autopkgtests that packaging/make-debian-dir writes for
# each release are its families, each depending on its rows' packages.
# A build on the classic SDL 1.2, which reaches no Wayland, has no rows that
# reach their compositor through it.
# Usage: desktop-table.sh SOURCE_DIR BUILD_DIR native-wayland|no-native-wayland
set -euo pipefail
source=$1
build=$2
native_wayland=$3
# shellcheck source=check.sh
source "$(dirname "$0")/check.sh"
# shellcheck source=../../scripts/lib/common.sh
source "$source/scripts/lib/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fields=$(proctex_desktop_fields)
mapfile -t rows < <(awk -F '\t' '$2 == "Desktop" { print $1 }' <<<"$fields")
# A row named as its compositor (openbox, mutter) is that program's name
# too, which code and comments use: its package counts for it.
mapfile -t row_names < <(awk -F '\t' '$2 == "Compositor" && $3 != $1 { print $1 }' <<<"$fields")
mapfile -t compositor_packages < <(awk -F '\t' '$2 == "Packages" { split($3, p, " "); print p[1] }' <<<"$fields" |
    sort -u)
check "the table has rows, each with its packages" test "${#rows[@]}" -gt 0 -a "${#compositor_packages[@]}" -gt 0

# Counts the distinct words of WORDS... that FILE names, as whole words.
distinct_in() { # FILE WORDS...
    local file=$1 word count=0
    shift
    for word in "$@"; do
        if grep -qwF -- "$word" "$file"; then count=$((count + 1)); fi
    done
    echo "$count"
}
readonly A_LIST=3
source=$(cd "$source" && pwd)
build=$(cd "$build" && pwd)
cd "$source"
# The build tree holds what is made from the table; where it lies in the
# source tree (Debian's obj-ARCH, or build/), it is not looked in.
inside_build=./${build#"$source"/}
listing=()
while IFS= read -r -d '' file; do
    case $file in
    ./tests/desktops.table | *.md | ./bench/runs/*) continue ;;
    esac
    grep -Iq . "$file" 2>/dev/null || continue
    if [ "$(distinct_in "$file" "${row_names[@]}")" -ge "$A_LIST" ]; then
        listing+=("$file (rows)")
    fi
    case $file in
    *.cpp | *.h) ;;
    *) if [ "$(distinct_in "$file" "${compositor_packages[@]}")" -ge "$A_LIST" ]; then listing+=("$file (packages)"); fi ;;
    esac
done < <(find . -type d \( -name .git -o -name 'build*' -o -path ./debian -o -path "$inside_build" \) -prune -o \
    -type f -print0)
check "no file but the table lists desktops${listing[*]:+: ${listing[*]}}" test ${#listing[@]} -eq 0

# The build's desktop tests, with their labels: one a row, in its family.
built=$(awk -F '\t' -v native="$native_wayland" \
    '$2 == "Through" && (native == "native-wayland" || $3 != "wayland") { print $1 }' <<<"$fields" | sort)
tests=$(cd "$build" && ctest -N -L '^desktop$' | sed -n 's/^ *Test *#[0-9]*: desktop_//p' | sort)
check "the build's desktop tests are the table's rows ($native_wayland)" test "$tests" = "$built"
mapfile -t families < <(awk -F '\t' '$2 == "Family" { print $3 }' <<<"$fields" | sort -u)
for family in "${families[@]}"; do
    in_family=$(proctex_family_fields "$family" | awk -F '\t' '$2 == "Desktop" { print $1 }' |
        grep -xF -f <(echo "$built") | sort || true)
    labelled=$(cd "$build" && ctest -N -L "^desktop-$family\$" | sed -n 's/^ *Test *#[0-9]*: desktop_//p' | sort)
    check "the tests labelled desktop-$family are its rows" test "$labelled" = "$in_family"
done

# debian/ made in a copy of what make-debian-dir reads, never in the tree.
mkdir -p "$work/tree/tests" "$work/tree/scripts"
cp -R "$source/packaging" "$work/tree/"
cp -R "$source/scripts/lib" "$work/tree/scripts/"
cp "$source/tests/desktops.table" "$work/tree/tests/"
for release in bookworm trixie forky; do
    "$work/tree/packaging/make-debian-dir" "$release" >/dev/null
    control=$work/tree/debian/tests/control
    for family in "${families[@]}"; do
        depends=$(awk -v family="$family" '
            $0 == "Test-Command: debian/tests/desktop " family { found = 1; next }
            found && /^Depends:/ { sub(/^Depends: */, ""); print; exit }' "$control" | tr -d ' ' | tr ',' '\n')
        absent=$(proctex_desktop_packages "$release" "$family" | grep -vxF -f <(echo "$depends") || true)
        check "$release: the autopkgtest desktop-$family depends on its rows' packages${absent:+; not on: $absent}" \
            test -n "$depends" -a -z "$absent"
    done
    stanzas=$(grep -c '^Test-Command: debian/tests/desktop ' "$control")
    check "$release: one autopkgtest a family" test "$stanzas" = "${#families[@]}"
done
# The reader refuses a table it cannot read, naming why. Each case: what
# the table holds wrong | the fixture's lines (\n between) | what the
# reader says.
good='Desktop: a\nFamily: f\nCompositor: c\nThrough: x11\nStart: window-manager\nKeys: requested\nFrame: none'
reader_cases=(
    "a row Like no row above|$good\n\nDesktop: b\nLike: nowhere|Like names no row above: nowhere"
    "a second row of one name|$good\n\n$good|a second row named a"
    "a field no Like gives|Desktop: a\nFamily: f|row a gives no Compositor"
    "a value CMake's lists cannot carry|$good\nAbout: one; two|which CMake's lists cannot"
    "a Known-Skip without its reason|$good\nKnown-Skip: some text|Known-Skip is TEXT | WHY"
    "a line that is no field|$good\nnot a field|not \"Field: value\""
)
for entry in "${reader_cases[@]}"; do
    IFS='|' read -r what lines says <<<"$entry"
    printf '%b\n' "$lines" >"$work/bad.table"
    status=0
    awk -f "$source/scripts/lib/desktop-table.awk" "$work/bad.table" >/dev/null 2>"$work/said" || status=$?
    check "the reader refuses $what, and says so" \
        test "$status" -ne 0 -a -n "$(grep -F -- "$says" "$work/said")"
done
printf '%b\n' "$good\n\nDesktop: b\nLike: a\nThrough: wayland\nMore-Packages: extra" | sed 's/^Frame: none$/Frame: none\nPackages: base/' \
    >"$work/like.table"
like=$(awk -f "$source/scripts/lib/desktop-table.awk" "$work/like.table")
check "a Like row takes the fields it does not give, adds More-Packages, keeps its own" \
    test "$(awk -F '\t' '$1 == "b" && ($2 == "Family" || $2 == "Through" || $2 == "Packages") { print $2 "=" $3 }' \
        <<<"$like" | sort | tr '\n' ' ')" = "Family=f Packages=base extra Through=wayland "
exit "$failed"
