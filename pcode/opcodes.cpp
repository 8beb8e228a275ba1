#include "pcode/opcodes.h"

#include <array>
#include <cstring>

#include "support/fatal.h"

int32_t pcode_is_v26 = 0;

void opcodes_set_v26(int32_t v26) { pcode_is_v26 = v26 ? 1 : 0; }

namespace {

using pcode_detail::rows;

// The table is indexed by Op: each row must sit at its own position, and the
// 2.6 numbers follow their rule (no aref_arb, everything after it one lower).
constexpr int32_t AREF_ARB = 0x3C;
constexpr bool table_consistent()
{
    for (int i = 0; i < OPCODE_ENTRIES; i++) {
        const OpcodeInfo &e = rows[i];
        int32_t v26 = e.current < AREF_ARB ? e.current : e.current == AREF_ARB ? OPCODE_NONE
                                                                               : e.current - 1;
        if ((int)e.op != i || e.v26 != v26 || (e.pops == OPCODE_VAR) != (e.pushes == OPCODE_VAR))
            return false;
    }
    return true;
}
static_assert(table_consistent(), "opcode rows out of Op order or off the 2.6 rule");

constexpr int32_t CURRENT_END = 0x66;     // one past initint
constexpr int32_t V26_END = 0x65;
static_assert(rows[OPCODE_ENTRIES - 1].current + 1 == CURRENT_END);
static_assert(rows[OPCODE_ENTRIES - 1].v26 + 1 == V26_END);

constexpr std::array<int32_t, OPCODE_ENTRIES> current_numbers()
{
    std::array<int32_t, OPCODE_ENTRIES> n{};
    for (int i = 0; i < OPCODE_ENTRIES; i++)
        n[i] = rows[i].current;
    return n;
}

// Entry numbers in the selected numbering; the current one until init.
std::array<int32_t, OPCODE_ENTRIES> numbers = current_numbers();

// Number -> entry, per numbering; built on first use.
struct DecodeMap {
    const OpcodeInfo *by_number[CURRENT_END];
};

DecodeMap build_decode(bool v26)
{
    DecodeMap map{};
    for (const OpcodeInfo &e : rows) {
        int32_t n = v26 ? e.v26 : e.current;
        if (n >= 0)
            map.by_number[n] = &e;
    }
    return map;
}

const DecodeMap &decode_map(bool v26)
{
    static const DecodeMap current_map = build_decode(false);
    static const DecodeMap v26_map = build_decode(true);
    return v26 ? v26_map : current_map;
}

// The number of the first entry of that name in the numbering.
int32_t lookup_in(const char *name, bool v26)
{
    // The first letters are compared here: start-up looks every row up.
    for (const OpcodeInfo &e : rows)
        if (e.name[0] == name[0] && strcmp(e.name, name) == 0) {
            if (v26 && e.v26 == OPCODE_NONE)
                return V26_END;   // nothing emits it on 2.6
            return v26 ? e.v26 : e.current;
        }
    return -1;
}

} // namespace

void opcodes_init()
{
    for (int i = 0; i < OPCODE_ENTRIES; i++)
        numbers[i] = opcode_lookup(rows[i].name);
    // The clearing twin shares its name with bitset: its number comes from
    // its position (right after bitset), never from the name.
    numbers[(int)Op::bitclear] = numbers[(int)Op::bitset] + 1;
}

int32_t op_num(Op op) { return numbers[(int)op]; }

int32_t opcode_no_operator() { return pcode_is_v26 ? V26_END : CURRENT_END; }

int32_t opcode_lookup(const char *name)
{
    int32_t n = lookup_in(name, pcode_is_v26 != 0);
    if (n < 0)
        fatal_error("Couldn't find opcode name %s", name);
    return n;
}

const char *opcode_name(int32_t number)
{
    const OpcodeInfo *e = opcode_decode(number, pcode_is_v26 != 0);
    if (!e)
        fatal_error("Illegal opcode %lx (hex) in opcode_name", (long)number * 2);
    return e->name;
}

const OpcodeInfo *opcode_decode(int32_t number, bool v26)
{
    if (number < 0 || number >= CURRENT_END)
        return nullptr;
    return decode_map(v26).by_number[number];
}
