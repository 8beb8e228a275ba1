// Streams live for the whole run in velk and are never freed; the tests
// make many, so they give them back here (keeps leak checkers quiet).
#pragma once
#include <cstdio>
#include <unistd.h>

#include "hostio/iob.h"
#include "support/alloc.h"

inline void test_free_stream(iob_stream *s)
{
    alloc_free(s->input.storage);
    alloc_free(s->output.storage);
    if (s->in_file)
        fclose(s->in_file);
    if (s->out_file)
        fclose(s->out_file);
    if (s->serial_fd >= 0)
        close(s->serial_fd);
    alloc_free(s);
}
