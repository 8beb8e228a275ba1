#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hc11/eeprom.h"
#include "tools/vboard/pty.h"

// vboard --firmware FILE: the board itself rather than velk's simulator. The
// 68HC11 (hc11/chip.h) is reset in expanded mode with FILE, an S19 image,
// loaded into the board's 64 KB of external RAM, and runs it instruction by
// instruction in step with the wall clock (or a whole number of times
// faster). Host bytes reach the chip's SCI at the rate the host set on its
// end; what the chip sends at another rate never arrives. The fault options
// of the firmware mode strike the bytes on the line, the protocol followed
// from outside so that only bytes the other side can notice are struck.
//
// chip_firmware_main parses argv[1..], prints the device path as the first
// line on stdout and serves until SIGTERM or SIGINT; it returns the exit
// status (0 after a signal, 2 on a bad option, 1 when it cannot start).
int chip_firmware_main(int argc, char **argv);

// What a board keeps through a reset: its external RAM, the chip's EEPROM
// (CONFIG's cell among it) and its internal RAM. vboard --bootstrap hands
// them over when the mode pins are set to expanded for the reset.
struct ChipKept {
    std::vector<uint8_t> mem;
    Hc11Eeprom eeprom{};
    std::array<uint8_t, 256> ram{};
};

// The chip reset in expanded mode on a board that keeps `kept`: it starts
// from the reset vector in the board's RAM, on the pty the host already
// knows, its display going to `output` (stdout when empty). Serves until
// SIGTERM or SIGINT; returns the exit status.
int chip_firmware_after_reset(Pty &pty, const ChipKept &kept, const std::string &output);
