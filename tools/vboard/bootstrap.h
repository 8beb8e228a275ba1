#pragma once
// vboard --bootstrap: a 68HC11 reset into its bootstrap mode, run instruction
// by instruction (hc11/chip.h) in step with the wall clock. The chip's own
// bootstrap ROM waits for the start byte 0xFF at 1200 baud, echoes the 256
// bytes that follow and runs them; whatever was uploaded then runs from RAM:
// mvload's monitor serves ">" (store), "}" (program, echo) and "<" (read) at
// 9600 baud as its machine code does, clearing 0x8000-0xFFFF first (about
// 197 ms, during which the SCI keeps one byte and overruns on the rest).
// Host bytes reach the SCI at the rate the host set on its end; bytes the
// chip sends at another rate, or whose rate changed during the frame, never
// arrive. The board's memory is a plain 64 KB RAM; the dump holds the chip's
// final contents of every address the host stored to. The fault options make
// the board misbehave the ways the downloader has to cope with.
#include <string>
#include <vector>

#include "tools/vboard/pty.h"

struct BootstrapOptions {
    int config = 0x0C;      // CONFIG register (0x103F) at power-up
    int eeprom_ms = 10;     // wall-clock time of each 10 ms programming step
    int monitor_start_ms = 197; // kept for old command lines: the monitor's code times this now
    std::string dump;       // S19 file of every byte stored, written on exit
    bool not_bootstrap = false; // board in another mode: never answers
    int bad_echo_at = -1;   // upload byte whose echo is wrong
    int burn_fail_at = -1;  // EEPROM address whose echo is wrong
    // EEPROM cells that need a pulse longer than the monitor's 10 ms: they
    // keep their old value while the monitor echoes the byte as burnt.
    std::vector<int> weak_eeprom;
    // The mode pins go to expanded once a download has stored into the
    // board: the reset that ends it starts the chip from its reset vector in
    // the board's RAM, and the line is then that program's.
    bool then_expanded = false;
    std::string output;     // the display of the program started so (stdout when empty)
};

// Serves until SIGTERM or SIGINT; returns the exit status. With
// then_expanded, the dump is written at the reset into expanded mode.
int bootstrap_run(Pty& pty, const BootstrapOptions& options);
