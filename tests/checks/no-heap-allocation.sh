#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Fails if the built binary calls any heap allocation function: the program
# keeps all its state, the texture image included, on the entry function's
# stack. Usage: no-heap-allocation.sh BINARY
set -u
binary=$1
allocators='^(malloc|calloc|realloc|reallocarray|aligned_alloc|posix_memalign|memalign|valloc|pvalloc|strdup|strndup|wcsdup|asprintf|vasprintf|__strdup|__strndup|_Zn[wa].*)(@.*)?$'
found=$(nm -D --undefined-only "$binary" | awk '{print $NF}' | grep -E "$allocators")
if [ -n "$found" ]; then
    echo "FAIL: $binary calls heap allocation functions:"
    echo "$found" | sed 's/^/  /'
    exit 1
fi
echo "PASS: no heap allocation function among $(nm -D --undefined-only "$binary" | wc -l) imported symbols"
