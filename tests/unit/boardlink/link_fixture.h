// Consoles for the board link's waits: a pipe whose read end is the
// console stream, with what the user "typed" already in it.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>

#include "hostio/iob.h"
#include "support/alloc.h"

// keys: bytes pending on the console; close_input: the script ends there;
// terminal: treat it as a person's keyboard.
inline iob_stream *make_console(const std::string &keys, bool close_input, bool terminal)
{
    int fds[2];
    if (pipe(fds) != 0)
        abort();
    if (!keys.empty() && write(fds[1], keys.data(), keys.size()) != (ssize_t)keys.size())
        abort();
    if (close_input)
        close(fds[1]);
    iob_stream *console = iob_open_files("console", fdopen(fds[0], "r"), stdout);
    console->terminal = terminal;
    return console;
}

// Gives back a stream a test made (velk keeps its streams for the whole
// run), so leak checks see only real leaks. Standard output stays open.
inline void free_stream(iob_stream *s)
{
    alloc_free(s->input.storage);
    alloc_free(s->output.storage);
    if (s->in_file)
        fclose(s->in_file);
    if (s->serial_fd >= 0)
        close(s->serial_fd);
    alloc_free(s);
}
