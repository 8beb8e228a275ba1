#pragma once
// vboard --bootstrap: a 68HC11 reset into its bootstrap mode, followed by the
// 256-byte download monitor that mvload uploads. The chip's ROM waits for the
// start byte 0xFF at 1200 baud, echoes the 256 bytes that follow and runs them;
// only an upload equal to the monitor starts the monitor, which then serves
// ">" (store), "}" (program EEPROM, echo) and "<" (read) at 9600 baud on a
// 64 KB memory. Like the chip, the monitor first spends about 197 ms clearing
// the external RAM; its receiver meanwhile keeps one byte and loses the rest.
// The fault options make the board misbehave the ways the
// downloader has to cope with.
#include <string>

#include "tools/vboard/pty.h"

struct BootstrapOptions {
    int config = 0x0C;      // CONFIG register (0x103F) at power-up
    int eeprom_ms = 10;     // each erase and each program step
    int monitor_start_ms = 197; // the monitor clears 0x8000-0xFFFF before it listens
    std::string dump;       // S19 file of every byte stored, written on exit
    bool not_bootstrap = false; // board in another mode: never answers
    int bad_echo_at = -1;   // upload byte whose echo is wrong
    int burn_fail_at = -1;  // EEPROM address whose echo is wrong
};

// Serves until SIGTERM or SIGINT; returns the exit status.
int bootstrap_run(Pty& pty, const BootstrapOptions& options);
