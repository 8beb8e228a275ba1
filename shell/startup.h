// Start-up of velk: options, banner, port, board link, compiler, files.
#pragma once
#include <cstdint>

struct iob_stream;

// Set by the board link set-up (always 1 once linked).
extern int32_t board_linked;

// The first link failed and the files named were unloaded: -run reports it.
extern bool startup_link_failed;

// Runs the start-up steps in order and enters the command loop.
[[noreturn]] void startup_run(int argc, char **argv);
// Pcode 2.60 to 3.19 can be driven; *is_v26 tells the 2.6x numbering.
bool startup_pcode_accepted(int32_t major, int32_t minor, int32_t *is_v26);
// The banner, as printed after the console is created.
void startup_banner();
