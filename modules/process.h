// Processes, board inspection and run-time errors.
//
// The board's live processes form a ring of process slots through their
// NEXT fields, starting and ending at slot 0. ps and the error report walk
// that ring; a ring that does not lead back to slot 0 within the table's
// 32 slots is reported as corrupt and the walk stops, so a damaged table
// can never keep the host reading for ever.
#pragma once
#include <cstdint>

// The message of a run-time error status ("unknown error status %ld" is
// printed first for a status that is not in the table).
const char *error_message(int32_t status);
// The name of the C function containing a board code address.
const char *function_at(uint16_t pc);
// One line per live process stopped on a run-time error.
void report_process_errors();

// The commands of the prompt. Addresses are the low 16 bits of address.
void ps();
void procdata(int32_t address);
void peekb(int32_t address);
void peekw(int32_t address);
void kill_all();
