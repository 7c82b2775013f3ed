#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Fails unless the built binary carries the hardening of a Debian package:
# position-independent, full RELRO with BIND_NOW, a stack that cannot run
# code, a stack protector, fortified libc calls and, on x86, control-flow
# protection. Fails too when readelf or nm cannot read the binary, or when it
# imports no symbols at all.
# Usage: hardening.sh BINARY
set -euo pipefail
binary=$1
failed=0

# What the tools say, read once; a tool that errs ends the check here.
header=$(readelf -hW "$binary")
segments=$(readelf -lW "$binary")
dynamic=$(readelf -dW "$binary")
imported=$(nm -D --undefined-only "$binary" | awk '{print $NF}')
if [ -z "$imported" ]; then
    echo "FAIL: nm found no imported symbols in $binary: nothing to judge"
    exit 1
fi

verdict() {
    if [ "$2" = yes ]; then echo "PASS: $1"; else echo "FAIL: $1"; failed=1; fi
}
has() { if grep -Eq "$1"; then echo yes; else echo no; fi; }

verdict "position-independent executable" "$(has 'Type: +DYN' <<<"$header")"
verdict "read-only relocations (GNU_RELRO)" "$(has 'GNU_RELRO' <<<"$segments")"
verdict "bound at start (BIND_NOW)" "$(has '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic")"
verdict "stack not executable" "$(grep GNU_STACK <<<"$segments" | has ' RW +0x')"
verdict "stack protector" "$(has '^__stack_chk_fail(@|$)' <<<"$imported")"
# The fortified variants of libc calls (__memcpy_chk, __printf_chk, ...);
# the stack protector's __stack_chk_fail has the same shape but is no sign
# of fortification.
verdict "fortified libc calls" "$(grep -v '^__stack_chk_fail' <<<"$imported" | has '^__[a-z0-9_]+_chk(@|$)')"
# -fcf-protection starts every function that can be reached indirectly with
# an end-branch instruction, main among them; the C runtime's own start-up
# code has them either way, so they say nothing about the program's.
case $(sed -n 's/^ *Machine: *//p' <<<"$header") in
*X86-64* | *80386*)
    verdict "control-flow protection (main starts with endbr)" \
        "$(objdump -d --no-show-raw-insn --disassemble=main "$binary" | has '^ +[0-9a-f]+:[[:space:]]+endbr(64|32)')"
    ;;
esac
exit $failed
