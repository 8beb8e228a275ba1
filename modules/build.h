// Program build.
//
// Every change of the loaded set rebuilds the whole program from the stored
// token streams: a fresh symbol table, two passes over all modules, the
// references linked, and only then, when nothing went wrong, the board is
// touched (modules/download.h: link_program). A failed build leaves the
// board as it was.
//
// The symbol table of a failed build does not describe the board's program.
// This module remembers the image it last put on the board; before a typed
// statement runs, build_restore_symbols recompiles the loaded modules
// (nothing is downloaded) and accepts the symbols only when that yields the
// very image on the board. Otherwise statements are refused until the next
// successful build, so no statement can run against addresses that are not
// on the board.
//
// The first of the build's units after the registry: process inspection,
// typed statements and the program download (modules/download.h) are built
// on it, and it calls none of them.
#pragma once
#include <cstdint>
#include <cstdio>

struct Module;

// The whole compiler as a fresh process has it: type list, opcode numbers
// (in the numbering opcodes_set_v26 chose), symbol table, per-build state.
// Start-up runs it once the board's pcode version is known.
void build_reset_compiler();
// velk in-process on a simulated board (printing to `output`), the compiler
// fresh in the current numbering: for the benchmarks and tests that build
// and run programs without a session.
void build_on_simulator(FILE *output);
// The per-build reset: errors, pass, code buffer, type stack, globals top,
// references. Used by every build and every typed statement.
void reset_build_state();
// Both passes over first and the modules after it, then ref_link. Scopes
// left open by a failed pass are closed.
void run_passes(Module *first);
// Compiles every loaded module as the program (nothing goes to the board);
// 1 when that found no error. A failure is remembered: statements are
// refused until a build succeeds.
int build_program();
// Sends the image build_program made to 0x8000 and remembers it as the
// board's program.
void build_download_image();

// Does the symbol table describe the program on the board?
bool build_symbols_match_board();
// Makes it so, when that can be done without touching the board; false
// when statements must be refused until the next successful build.
bool build_restore_symbols();
