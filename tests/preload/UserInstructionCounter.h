// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#pragma once

// The CPU's count of the instructions one thread runs in user space, as
// `perf stat -e instructions:u` reads it: shared by the swap clock, which
// counts a program's frames with it, and the benchmark, which asks whether
// the machine has one at all.

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// A counter's file descriptor, or -1 with errno set (ENOENT: the CPU, or
// the virtual machine, has none). `thread` 0 is the calling one.
inline int openUserInstructionCounter(pid_t thread)
{
    perf_event_attr attributes{};
    attributes.type = PERF_TYPE_HARDWARE;
    attributes.size = sizeof attributes;
    attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
    attributes.exclude_kernel = 1;
    attributes.exclude_hv = 1;
    constexpr int kAnyCpu = -1;
    constexpr int kNoGroup = -1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attributes, thread, kAnyCpu, kNoGroup, 0));
}
