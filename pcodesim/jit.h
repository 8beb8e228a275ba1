// Machine code for translated blocks (x86-64 hosts): each micro-operation's
// common case compiled in line, with the values it stores to the stack kept
// in host registers for the micro-operations after it.
//
// Board memory is exact wherever it can be looked at: a store is only put
// off while nothing can read it (and dropped when the bytes are written
// again), and every way out of the code makes the stores still owed.
// Anything uncommon (an address to check, an error, a slice ending that
// cannot go on) returns the index of the uop to go on with, in the state
// before it, and the uop interpreter takes over there.
#pragma once
#include <cstdint>

#include "pcodesim/translate.h"

// What the interpreter and the code share while a block runs.
struct SimJitCtx {
    uint32_t left;    // as the interpreter's: instructions until the slice ends
    uint32_t count;   // instructions of the slice so far
    uint32_t origin;  // the block's instruction where count began
    uint16_t sp;      // SP at entry, and at the uop returned
    uint16_t stat;    // address of the running slot's status byte
    const SimBlock *block;
    uint32_t k;       // the code's own: where the slice ended
};

// Returns the uop to go on with; SIM_JIT_LEFT | pc: the block was left
// for pc, its instructions counted; or SIM_JIT_LOOPED: the block's loop
// was counted and the slice ended right there.
using SimJitCode = uint32_t (*)(uint8_t *m, SimJitCtx *ctx);
constexpr uint32_t SIM_JIT_LEFT = 0x10000;
constexpr uint32_t SIM_JIT_LOOPED = 0xFFFFFFFF;
// Called where the slice ends inside uop k: true when the slice went on (the
// context says how), false with nothing changed.
using SimJitSliceEnd = bool (*)(SimJitCtx *ctx, uint32_t k);

// Whether this host has the compiler.
bool sim_jit_available();
// Compiles the block, or the longest start of it the compiler covers; no
// code when that is nothing.
void sim_jit_compile(SimBlock *b, SimJitSliceEnd slice_end);
// Frees a block's code.
void sim_jit_release(SimBlock *b);
// Blocks with code now.
uint32_t sim_jit_blocks();
extern bool sim_jit_enabled;
