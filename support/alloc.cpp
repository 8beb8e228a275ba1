#include "support/alloc.h"

#include <malloc.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Bytes handed out and not yet freed, counted by usable size.
static std::atomic<int64_t> bytes_in_use{0};

[[noreturn]] static void alloc_out_of_memory(const char *verb, size_t size)
{
    fflush(stdout);
    printf("Out of memory (tried to %s size %ld)\n", verb, (long)size);
    fflush(stdout);
    exit(1);
}

static void *alloc_raw(size_t size)
{
    void *p = malloc(size ? size : 1);
    if (p)
        bytes_in_use += (int64_t)malloc_usable_size(p);
    return p;
}

static void alloc_release(void *p)
{
    if (!p)
        return;
    bytes_in_use -= (int64_t)malloc_usable_size(p);
    free(p);
}

void *alloc_checked(size_t size)
{
    void *p = alloc_raw(size);
    if (!p)
        alloc_out_of_memory("allocate", size);
    return p;
}

void *alloc_zeroed(size_t size)
{
    void *p = alloc_checked(size);
    memset(p, 0, size);
    return p;
}

void *alloc_resize(void *block, size_t size)
{
    if (!block)
        return alloc_checked(size);
    int64_t old = (int64_t)malloc_usable_size(block);
    void *p = realloc(block, size ? size : 1);
    if (!p)
        alloc_out_of_memory("reallocate", size);
    bytes_in_use += (int64_t)malloc_usable_size(p) - old;
    return p;
}

void alloc_free(void *block)
{
    alloc_release(block);
}

int64_t alloc_in_use()
{
    return bytes_in_use.load();
}

// The standard containers allocate through here too, so their memory is
// counted and their failure reported like any other.
void *operator new(size_t size)
{
    return alloc_checked(size);
}

void *operator new[](size_t size)
{
    return alloc_checked(size);
}

void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    return alloc_raw(size);
}

void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    return alloc_raw(size);
}

void operator delete(void *p) noexcept { alloc_release(p); }
void operator delete[](void *p) noexcept { alloc_release(p); }
void operator delete(void *p, size_t) noexcept { alloc_release(p); }
void operator delete[](void *p, size_t) noexcept { alloc_release(p); }
