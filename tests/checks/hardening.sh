#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Fails unless the built binary carries the hardening of a Debian package:
# position-independent, full RELRO with BIND_NOW, a stack that cannot run
# code, a stack protector and fortified libc calls.
# Usage: hardening.sh BINARY
set -u
binary=$1
failed=0

verdict() {
    if [ "$2" = yes ]; then echo "PASS: $1"; else echo "FAIL: $1"; failed=1; fi
}
has() { grep -Eq "$1" && echo yes || echo no; }

verdict "position-independent executable" "$(readelf -hW "$binary" | has 'Type: +DYN')"
verdict "read-only relocations (GNU_RELRO)" "$(readelf -lW "$binary" | has 'GNU_RELRO')"
verdict "bound at start (BIND_NOW)" "$(readelf -dW "$binary" | has '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW')"
verdict "stack not executable" "$(readelf -lW "$binary" | grep GNU_STACK | has ' RW +0x')"
verdict "stack protector" "$(nm -D "$binary" | has ' U __stack_chk_fail')"
verdict "fortified libc calls" "$(nm -D "$binary" | has ' U __[a-z]+_chk')"
exit $failed
