// Start-up of velk: options, banner, port, board link, compiler, files.
#pragma once
#include <cstdint>

struct iob_stream;

// Set by the board link set-up (always 1 once linked).
extern int32_t board_linked;

// Runs the start-up steps in order and enters the command loop.
[[noreturn]] void startup_run(int argc, char **argv);
// The banner, as printed after the console is created.
void startup_banner();
