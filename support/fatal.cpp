/*
 * Both routines flush what they print, then leave through exit, so the exit handlers still run.
 */
#include "support/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void fatal_error(const char *format, ...)
{
    printf("Fatal internal error:\n");
    va_list ap;
    va_start(ap, format);
    vprintf(format, ap);
    va_end(ap);
    printf("\n");
    fflush(stdout);
    exit(-1);
}

void assert_failed(const char *file, int line)
{
    const char *base = strrchr(file, '/');
    // Flushed first, so earlier output comes before the message where both streams share a
    // terminal.
    fflush(stdout);
    fprintf(stderr, "\n%s(%d): Assertion failed\n", base ? base + 1 : file, line);
    fflush(stderr);
    exit(-1);
}
