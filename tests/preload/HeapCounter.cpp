// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// Preloaded into the program by the input-flood test (LD_PRELOAD): counts
// the bytes the whole process holds on the heap, every library included.
// Resident memory cannot show a small leak: freed memory stays resident,
// and a leak that reuses it adds no page. This count can.
//
// On SIGUSR2 it writes "<reading number> <bytes held>\n" at the start of the
// file named by PROCTEX_HEAP_COUNT_FILE, in fixed-width fields, so that a
// reader sees one whole reading at a time. The program itself leaves
// SIGUSR2 alone.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<long> heldBytes{0};
std::atomic<long> readings{0};
int countFile = -1;

void* counted(void* block)
{
    if (block != nullptr) {
        heldBytes.fetch_add(static_cast<long>(malloc_usable_size(block)), std::memory_order_relaxed);
    }
    return block;
}

void uncount(void* block)
{
    if (block != nullptr) {
        heldBytes.fetch_sub(static_cast<long>(malloc_usable_size(block)), std::memory_order_relaxed);
    }
}

// Writes `value` right-aligned in `width` digits at `out`.
void writeField(char* out, int width, long value)
{
    for (int digit = width - 1; digit >= 0; --digit) {
        out[digit] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Async-signal-safe: atomics, a fixed buffer and pwrite().
void writeReading(int /*signal*/)
{
    constexpr int kWidth = 19;
    char line[kWidth + 1 + kWidth + 1];
    const int savedErrno = errno;
    writeField(line, kWidth, readings.fetch_add(1) + 1);
    line[kWidth] = ' ';
    writeField(line + kWidth + 1, kWidth, heldBytes.load());
    line[sizeof line - 1] = '\n';
    if (pwrite(countFile, line, sizeof line, 0) < 0) {
        // Nothing to be done inside a signal handler; the reader times out.
    }
    errno = savedErrno;
}

__attribute__((constructor)) void startCounting()
{
    const char* path = std::getenv("PROCTEX_HEAP_COUNT_FILE");
    if (path == nullptr) {
        return;
    }
    countFile = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    struct sigaction action = {};
    action.sa_handler = writeReading;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
}

} // namespace

extern "C" {

void* malloc(std::size_t size)
{
    return counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size)
{
    return counted(__libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size)
{
    const long before = block != nullptr ? static_cast<long>(malloc_usable_size(block)) : 0;
    void* moved = __libc_realloc(block, size);
    if (moved != nullptr) {
        heldBytes.fetch_add(static_cast<long>(malloc_usable_size(moved)) - before, std::memory_order_relaxed);
    } else if (size == 0) {
        heldBytes.fetch_sub(before, std::memory_order_relaxed); // realloc(block, 0) freed it
    }
    return moved;
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* aligned = counted(__libc_memalign(alignment, size));
    if (aligned == nullptr) {
        return ENOMEM;
    }
    *block = aligned;
    return 0;
}

void* valloc(std::size_t size)
{
    return counted(__libc_memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size));
}

void* pvalloc(std::size_t size)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return counted(__libc_memalign(page, (size + page - 1) / page * page));
}

void* reallocarray(void* block, std::size_t count, std::size_t size)
{
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}

void free(void* block)
{
    uncount(block);
    __libc_free(block);
}

} // extern "C"
