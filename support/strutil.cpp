/*
 * Compares words without regard to case, and formats text in two passes, the first only measuring.
 */
#include "support/strutil.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

bool str_ieq(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b))
            return false;
    // True only when both ended together: "ab" against "abc" compares the terminator with 'c'.
    return *a == *b;
}

std::string str_format(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        vsnprintf(out.data(), (size_t)n + 1, format, ap);
    va_end(ap);
    return out;
}
