#pragma once
// vboard's main mode: the board's pcode firmware on a pseudo-terminal.
//
// It answers the host's serial commands and runs pcode all the time in the
// background, as the board does, on velk's own simulator (pcodesim/) so that
// there is one interpreter only. What the real line can do wrong is played
// by fault modes drawn from a seeded generator, so a failing run repeats.
//
// firmware_main parses argv[first_arg..], prints the device path as the first
// line on stdout and serves until SIGTERM or SIGINT; it returns the exit
// status (0 after a signal, 2 on a bad option, 1 when it cannot start).
int firmware_main(int argc, char **argv, int first_arg);
