// Random pcode and memory for the interpreter and the scheduler. The input
// is a flag byte (numbering, float format), up to 254 bytes of code for the
// statement area, then (address high, address low, byte) triples poked
// anywhere in the image, the process table and control cells included.
// Slot 0 starts at the code; the board then runs a bounded number of slices.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "boardlink/board_map.h"
#include "pcodesim/pcodesim.h"

namespace {

// What the printing opcodes wrote in this run. One print may scan all of
// memory, so a run is also cut short by the amount printed.
size_t printed = 0;
void count_output(void *, const char *, size_t n) { printed += n; }
constexpr size_t MAX_PRINTED = 1 << 20;

constexpr int MAX_SLICES = 2000;
constexpr uint64_t MAX_INSTRUCTIONS = 200000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool initialised = false;
    if (!initialised) {
        if (!freopen("/dev/null", "w", stdout))  // reports such as "Illegal opcode"
            abort();
        pcodesim_init();
        pcodesim_set_sink(count_output, nullptr);
        initialised = true;
    }
    if (size == 0)
        return 0;
    uint8_t flags = data[0];
    data++, size--;
    pcodesim_set_v26(flags & 1);
    pcodesim_set_float_format(flags & 2 ? 2 : 1);
    static const uint8_t zeros[65536] = {};
    pcodesim_load(0, zeros, sizeof zeros);
    pcodesim_reset();
    size_t code = size < (size_t)BOARD_STATEMENT_MAX ? size : (size_t)BOARD_STATEMENT_MAX;
    for (size_t i = 0; i < code; i++)
        pcodesim_poke_byte((uint16_t)(BOARD_STATEMENT_AREA + i), data[i]);
    pcodesim_poke_word(BOARD_PROC_TABLE + SLOT_PC, BOARD_STATEMENT_AREA);
    pcodesim_poke_word(BOARD_PROC_TABLE + SLOT_SP, 0xFE00);
    pcodesim_poke_byte(BOARD_PROC_TABLE + SLOT_STAT, PROC_RUNNING);
    for (size_t i = code; i + 3 <= size; i += 3)
        pcodesim_poke_byte((uint16_t)(data[i] << 8 | data[i + 1]), data[i + 2]);

    pcodesim_select_first();
    uint64_t start = pcodesim_instructions();
    printed = 0;
    for (int slices = 0; slices < MAX_SLICES; slices++) {
        pcodesim_run_slice();
        if (pcodesim_instructions() - start > MAX_INSTRUCTIONS || printed > MAX_PRINTED)
            break;
    }
    return 0;
}
