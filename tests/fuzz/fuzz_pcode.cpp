// Random pcode and memory for the interpreter and the scheduler. The input
// is a flag byte (numbering, float format), up to 254 bytes of code for the
// statement area, then (address high, address low, byte) triples poked
// anywhere in the image, the process table and control cells included.
// Slot 0 starts at the code; the board then runs a bounded number of slices,
// once instruction by instruction and once with translated blocks: both runs
// must leave the same memory, count and output, slice by slice.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boardlink/board_map.h"
#include "pcodesim/pcodesim.h"

namespace {

// What the printing opcodes wrote in this run. One print may scan all of
// memory, so a run is also cut short by the amount printed.
size_t printed = 0;
uint64_t printed_hash = 0;
void count_output(void *, const char *text, size_t n)
{
    printed += n;
    for (size_t i = 0; i < n; i++)
        printed_hash = (printed_hash ^ (uint8_t)text[i]) * 1099511628211ull;
}
constexpr size_t MAX_PRINTED = 1 << 20;

constexpr int MAX_SLICES = 2000;
constexpr uint64_t MAX_INSTRUCTIONS = 200000;

struct Slice {
    uint64_t instructions;
    uint16_t running;
    uint64_t memory_hash;
    uint64_t printed_hash;
};

uint64_t hash_memory()
{
    const uint8_t *m = pcodesim_memory();
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < 65536; i += 8) {
        uint64_t w;
        memcpy(&w, m + i, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    return h;
}

std::vector<Slice> run(const uint8_t *data, size_t size, bool translate)
{
    std::vector<Slice> slices;
    uint8_t flags = data[0];
    data++, size--;
    pcodesim_init();
    pcodesim_set_translate(translate);
    pcodesim_set_v26(flags & 1);
    pcodesim_set_float_format(flags & 2 ? 2 : 1);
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
    printed = 0;
    printed_hash = 0;
    for (int n = 0; n < MAX_SLICES; n++) {
        pcodesim_run_slice();
        bool last = n == MAX_SLICES - 1 || pcodesim_instructions() > MAX_INSTRUCTIONS ||
                    printed > MAX_PRINTED;
        // the whole image now and then and at the end: hashing it is most of the cost
        uint64_t image = last || n % 64 == 0 ? hash_memory() : 0;
        slices.push_back({pcodesim_instructions(), pcodesim_running(), image, printed_hash});
        if (last)
            break;
    }
    return slices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool initialised = false;
    if (!initialised) {
        if (!freopen("/dev/null", "w", stdout))  // reports such as "Illegal opcode"
            abort();
        pcodesim_set_sink(count_output, nullptr);
        initialised = true;
    }
    if (size == 0)
        return 0;
    std::vector<Slice> plain = run(data, size, false);
    std::vector<Slice> fast = run(data, size, true);
    if (plain.size() != fast.size())
        abort();
    for (size_t i = 0; i < plain.size(); i++)
        if (plain[i].instructions != fast[i].instructions || plain[i].running != fast[i].running ||
            plain[i].memory_hash != fast[i].memory_hash ||
            plain[i].printed_hash != fast[i].printed_hash) {
            fprintf(stderr, "translated run differs after slice %zu\n", i);
            abort();
        }
    return 0;
}
