#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Fails on a source file without the licence line at its top, the way the
# REUSE convention marks files: C++ sources and headers, CMake files, the
# scripts. Fails too when it finds no such file. Usage: spdx.sh SOURCE_DIR
set -euo pipefail
cd "$1"
files=$(find src tests bench tools scripts CMakeLists.txt \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name CMakeLists.txt -o -path 'scripts/*' -o -path 'bench/run' \
    -o -path 'bench/soak' \) -type f)
if [ -z "$files" ]; then
    echo "FAIL: no source files found in $PWD: nothing to judge"
    exit 1
fi
missing=$(while read -r file; do
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: Zlib' || echo "$file"
done <<<"$files")
if [ -n "$missing" ]; then
    echo "FAIL: no 'SPDX-License-Identifier: Zlib' line at the top of:"
    echo "  ${missing//$'\n'/$'\n'  }"
    exit 1
fi
echo "PASS: all $(grep -c . <<<"$files") source files carry their licence line"
