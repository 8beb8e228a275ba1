// Fatal internal errors and precondition checks.
//
// These mark states that correct input cannot produce. Anything a user's
// source, a file or the board can cause is reported and survived instead;
// only the program's own inconsistencies end it, with status -1 (255).
#pragma once

[[noreturn]] void fatal_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void assert_failed(const char *file, int line);

// A precondition: names the source module and line when it fails.
#define VELK_ASSERT(cond)                                                       \
    do {                                                                        \
        if (!(cond))                                                            \
            assert_failed(__FILE__, __LINE__);                                  \
    } while (0)
