// Translated blocks: straight runs of pcode (following unconditional jumps)
// decoded once into micro-operations with their operands in host form, some
// of them covering several pcode instructions at once.
//
// A block runs with the exact effect of its pcode instructions on board
// memory; only the instruction count, the system time and the slice cell are
// brought up to date when the block is left, so nothing inside a block may
// read those cells, and nothing may write a line the block relies on. Each
// micro-operation checks what it cannot know in advance (the slice's
// remaining instructions, a computed address, an error condition) and, when
// in doubt, leaves the block before its own instructions: the interpreter
// then executes them one at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pcode/opcodes.h"

// Board memory in lines of 64 bytes.
constexpr int32_t SIM_LINE_SHIFT = 6;
constexpr int32_t SIM_LINES = 65536 >> SIM_LINE_SHIFT;
// The line holds translated instructions: writing it drops those blocks.
constexpr uint8_t SIM_LINE_CODE = 1;
// The line holds cells a block brings up to date only when it is left (the
// slice cell, the system time) or the process table the interpreter watches.
constexpr uint8_t SIM_LINE_LIVE = 2;

struct SimUop {
    const void *handler;
    uint16_t pc;     // board address of its first instruction
    uint16_t begin;  // instructions of the block before it
    uint16_t end;    // instructions of the block through it
    uint16_t x;      // operands
    uint16_t y;
    uint16_t z;
    uint16_t bounds;  // first of its SimBounds, or SIM_NO_BOUNDS
    uint32_t l;
    uint16_t kind;  // SimUopKind
    int16_t sp = 0;  // SP at its start, relative to SP at the block's entry
};

// Where a uop's instructions after the first begin: the board address and
// SP (relative to SP at the uop's start) at that instruction boundary.
struct SimBound {
    uint16_t pc;
    int16_t sp;
};
// A uop of several instructions that may leave the block half way has none.
constexpr uint16_t SIM_NO_BOUNDS = 0xFFFF;

struct SimBlock {
    std::vector<SimUop> uops;
    std::vector<SimBound> bounds;
    int32_t sp_lo = 0;  // stack bytes it touches, relative to SP at entry
    int32_t sp_hi = 0;
    uint16_t start = 0;
    size_t index = 0;  // in the list of all blocks
    std::vector<std::pair<uint32_t, uint32_t>> spans;  // its instruction bytes [lo, hi)
    std::vector<uint8_t> bytes;  // what the spans held when it was built
    // Machine code for it, if any (pcodesim/jit.h).
    void *code = nullptr;
    uint32_t code_size = 0;
    void *code_inner = nullptr;  // where another block's code goes on into it
    const void *code_table = nullptr;  // its uops as the code's slice end reads them
    const SimBound *bounds_at = nullptr;
    uint32_t entries = 0;  // times entered without machine code
    SimBlock() = default;
    SimBlock(const SimBlock &) = delete;
    SimBlock &operator=(const SimBlock &) = delete;
    ~SimBlock();
};

// Micro-operation kinds; the interpreter supplies a handler for each.
enum SimUopKind : uint16_t {
#define SIM_UOP(name, family, op) U_##name,
#include "pcodesim/uops.def"
#undef SIM_UOP
    SIM_UOP_KINDS
};

// Families of uops (pcodesim/uops.def), each handled alike in every tier.
enum class SimFamily : uint8_t {
    control, one, onef, aref, c2, l2, br_false, br_true, lcbr_false, lcbr_true, lf, cf, known,
    lc2, ll2, s2, sf, llf, a2, al2, c_poke, special,
};
constexpr int SIM_FAMILIES = (int)SimFamily::special + 1;

// The pcode operator of a uop; none for control and special uops.
constexpr Op SIM_NO_OP = (Op)0xFF;
namespace sim_uop_op {
#define PCODE_OP(id, ...) constexpr Op id = Op::id;
#include "pcode/opcodes.def"
#undef PCODE_OP
constexpr Op none = SIM_NO_OP;
}  // namespace sim_uop_op

struct SimUopInfo {
    SimFamily family;
    Op op;
};
inline constexpr SimUopInfo sim_uop_info[SIM_UOP_KINDS] = {
#define SIM_UOP(name, family, op) {SimFamily::family, sim_uop_op::op},
#include "pcodesim/uops.def"
#undef SIM_UOP
};

// The uop of a family that applies an operator, or SIM_NO_UOP.
constexpr uint16_t SIM_NO_UOP = 0xFFFF;
struct SimUopMap {
    uint16_t kind[SIM_FAMILIES][OPCODE_ENTRIES];
};
inline constexpr SimUopMap sim_uop_map = [] {
    SimUopMap map{};
    for (auto &row : map.kind)
        for (uint16_t &k : row)
            k = SIM_NO_UOP;
    for (int k = 0; k < SIM_UOP_KINDS; k++)
        if (sim_uop_info[k].op != SIM_NO_OP)
            map.kind[(int)sim_uop_info[k].family][(int)sim_uop_info[k].op] = (uint16_t)k;
    return map;
}();
// Each operator at most once in a family: a second row would never be found.
static_assert([] {
    int rows = 0, found = 0;
    for (int k = 0; k < SIM_UOP_KINDS; k++)
        if (sim_uop_info[k].op != SIM_NO_OP) {
            rows++;
            found += sim_uop_map.kind[(int)sim_uop_info[k].family][(int)sim_uop_info[k].op] == k;
        }
    return rows == found;
}(), "an operator listed twice in one uop family");
constexpr uint16_t sim_uop_find(SimFamily family, Op op)
{
    return op == SIM_NO_OP ? SIM_NO_UOP : sim_uop_map.kind[(int)family][(int)op];
}
constexpr SimFamily sim_uop_family(uint16_t kind) { return sim_uop_info[kind].family; }
constexpr Op sim_uop_opcode(uint16_t kind) { return sim_uop_info[kind].op; }

extern SimBlock *sim_block_at[65536];
// Times the interpreter reached each address with no block there.
extern uint8_t sim_visits[65536];
constexpr uint8_t SIM_VISITS_TO_TRANSLATE = 8;
// Entries of a translated block after which it gets machine code.
constexpr uint32_t SIM_ENTRIES_TO_COMPILE = 4;
extern uint8_t sim_line_flags[SIM_LINES];
// sim_line_prefix[i]: number of flagged lines below line i.
extern uint16_t sim_line_prefix[SIM_LINES + 1];

// The block starting at pc (one that leaves at once when the first
// instruction cannot be translated); handlers indexed by SimUopKind.
SimBlock *sim_translate(uint16_t pc, const void *const *handlers);
// Board bytes [lo, hi) were written: drops the blocks built from them.
void sim_code_written(uint32_t lo, uint32_t hi);
// Drops every block (new numbering, float format, cleared memory).
void sim_translations_flush();
// Set while the host (not the program) writes board memory.
extern bool sim_host_writes;
// Whether slices may run translated blocks (default yes; traces never do).
extern bool sim_translating;
