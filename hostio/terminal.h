// Raw mode for the console terminal.
//
// velk reads keys one at a time without echo; Ctrl-C must arrive as byte 3
// (the editor and the board waits act on it), so signals, canonical input,
// echo, flow control and extended input are off; output processing (line
// ends) stays. The saved modes come back at every way out: exit (normal,
// quit, fatal error, Ctrl-C), and SIGTERM, SIGHUP, SIGQUIT and SIGINT.
#pragma once

// Saves the modes of fd and makes it raw; false when fd is no terminal.
bool terminal_raw_begin(int fd);
// Puts the saved modes back (safe to call more than once, or never begun).
void terminal_restore();
