#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Runs shellcheck on every shell script of the tree (the scripts, CI's run, the
# packaging's, the checks): each file named *.sh or starting with a shell's
# #!, build trees left out. The tree's .shellcheckrc holds its settings.
# Usage: shellcheck.sh SHELLCHECK SOURCE_DIR
set -euo pipefail
shellcheck=$1
cd "$2"
scripts=()
while IFS= read -r -d '' file; do
    case $file in
    *.sh) scripts+=("$file") ;;
    *) if head -n 1 "$file" | grep -qE '^#!(/usr)?/bin/(env )?(ba)?sh( |$)'; then scripts+=("$file"); fi ;;
    esac
done < <(find . \( -name .git -o -name 'build*' \) -prune -o -type f -print0)
if [ ${#scripts[@]} -eq 0 ]; then
    echo "FAIL: no shell script found under $2"
    exit 1
fi
echo "shellcheck on ${#scripts[@]} scripts"
"$shellcheck" "${scripts[@]}"
