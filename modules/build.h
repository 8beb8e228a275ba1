// Program build and download.
//
// Every change of the loaded set rebuilds the whole program from the stored
// token streams: a fresh symbol table, two passes over all modules, the
// references linked, and only then, when nothing went wrong, the board is
// touched: its processes are killed, the interrupt start-up runs, the image
// goes to 0x8000 and _init_globals runs on the board. A failed build leaves
// the board as it was.
//
// The symbol table of a failed build does not describe the board's program.
// This module remembers the image it last put on the board; before a typed
// statement runs, build_restore_symbols recompiles the loaded modules
// (nothing is downloaded) and accepts the symbols only when that yields the
// very image on the board. Otherwise statements are refused until the next
// successful build, so no statement can run against addresses that are not
// on the board.
//
// whole_program itself lives with the code emission (codegen/spew.h).
#pragma once
#include <cstdint>

#include "codegen/spew.h"

struct Module;

// 1 on success, 0 when compilation found errors (the board is untouched).
int link_program();
// The per-build reset: errors, pass, code buffer, type stack, globals top,
// references. Used by every build and every typed statement.
void reset_build_state();
// Both passes over first and the modules after it, then ref_link. Scopes
// left open by a failed pass are closed.
void run_passes(Module *first);
// Runs initint, haltnotify in slot 0 and reports run-time errors.
void start_interrupts();

// Does the symbol table describe the program on the board?
bool build_symbols_match_board();
// Makes it so, when that can be done without touching the board; false
// when statements must be refused until the next successful build.
bool build_restore_symbols();
