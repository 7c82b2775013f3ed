#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Fails if the built binary calls any heap allocation function: the program
# keeps all its state, the texture image included, on the entry function's
# stack. Fails too when nm cannot read the binary, or when it imports no
# symbols at all, since then nothing was judged.
# Usage: no-heap-allocation.sh BINARY
set -euo pipefail
binary=$1
allocators='^(malloc|calloc|realloc|reallocarray|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup|wcsdup|asprintf|vasprintf|__strdup|__strndup|_Zn[wa].*)(@.*)?$'
imported=$(nm -D --undefined-only "$binary" | awk '{print $NF}')
count=$(grep -c . <<<"$imported" || true)
if [ "$count" -eq 0 ]; then
    echo "FAIL: nm found no imported symbols in $binary: nothing to judge"
    exit 1
fi
found=$(grep -E "$allocators" <<<"$imported" || true)
if [ -n "$found" ]; then
    echo "FAIL: $binary calls heap allocation functions:"
    echo "  ${found//$'\n'/$'\n'  }"
    exit 1
fi
echo "PASS: no heap allocation function among $count imported symbols"
