// The simulated board: a 64 KB memory image, the board's process table in
// it, a round-robin time-sliced scheduler and the pcode interpreter.
//
// `velk` without a port drives it through the board link; a virtual board
// on a pty can drive the same machine continuously. The caller owns time:
// nothing here waits, polls or reads the console. A slice runs the current
// process until its time slice is used up or its status becomes nonzero,
// then moves on to the next process of the ring.
//
// The interpreter is the hot loop of the product: it keeps PC and SP in
// locals, updates the system time and slice cells in board memory as it
// goes (so anything that reads them sees exact values), allocates nothing,
// makes no system call, and is compiled twice so that tracing costs the
// untraced loop nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Trace every executed instruction and status change (program-wide flag).
extern int32_t pcodesim_debug;

// Clears the whole image and the registers (a board just switched on); the
// slice runner reads the current numbering. Called once at start-up.
void pcodesim_init();
// Frees every process slot and prepares slot 0 (PC 0xC200, stack at 0xFE00)
// with status 64; the host starts it by writing PC/SP and clearing STAT.
void pcodesim_reset();

// Run straight stretches of code translated (the default) or every
// instruction on its own; both give the same results, traces use the latter.
void pcodesim_set_translate(bool on);
// Translated blocks kept now (for tests and traces of the simulator itself).
size_t pcodesim_translated_blocks();
// Whether a translated block starts at addr.
bool pcodesim_translated_at(uint16_t addr);
// Blocks taken back since start-up: the host wrote their code again with
// the same bytes.
size_t pcodesim_translations_reused();
// Give translated blocks machine code where this host has the compiler for
// it (the default), or leave every block to the uop interpreter; both give
// the same results.
void pcodesim_set_machine_code(bool on);
bool pcodesim_machine_code_available();
// Blocks with machine code now.
size_t pcodesim_machine_code_blocks();

// Opcode numbering the interpreter decodes (false: current, true: 2.6).
void pcodesim_set_v26(bool v26);

// Float encoding of board memory: 1 (default) host IEEE single, as velk's
// simulator uses; 2 the board firmware's encoding (round half up, no
// infinities or NaNs), for a program that plays the real board.
void pcodesim_set_float_format(int32_t format);

// Where the printing opcodes write (default: standard output).
using PcodesimSink = void (*)(void *context, const char *text, size_t n);
void pcodesim_set_sink(PcodesimSink sink, void *context);
void pcodesim_set_output(FILE *file);

// The image itself (65536 bytes, read only: writes go through the calls
// below, which drop translations built from the bytes they change) and
// big-endian access; addresses wrap.
const uint8_t *pcodesim_memory();
void pcodesim_load(uint16_t addr, const uint8_t *bytes, size_t n);
uint8_t pcodesim_peek_byte(uint16_t addr);
uint16_t pcodesim_peek_word(uint16_t addr);
uint32_t pcodesim_peek_long(uint16_t addr);
void pcodesim_poke_byte(uint16_t addr, uint8_t value);
void pcodesim_poke_word(uint16_t addr, uint16_t value);
void pcodesim_poke_long(uint16_t addr, uint32_t value);

// Makes slot 0 the running process and loads its slice, PC and SP.
void pcodesim_select_first();
// Runs one slice of the running process and moves to the next; returns
// whether a status was set during it.
bool pcodesim_run_slice();
// Up to `max` slices, as many calls of pcodesim_run_slice would run them,
// while slot 0 runs alone and nothing sets a status or the error bit (the
// common case of one statement running); *ran gets the number run.
bool pcodesim_run_slices(uint32_t max, uint32_t *ran);
// Slot address of the running process.
uint16_t pcodesim_running();
// Instructions executed since `pcodesim_init`.
uint64_t pcodesim_instructions();
