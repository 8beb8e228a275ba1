// Building translated blocks, and dropping them when their code is written.
#include "pcodesim/translate.h"
#include "pcodesim/pcodesim.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "pcode/board_map.h"
#include "pcode/opcodes.h"
#include "pcodesim/jit.h"
#include "pcodesim/sim_internal.h"

// Turns runs of board code into blocks of micro-operations (uops), looked up by start address in
// sim_block_at. sim_translate runs a Builder from a pc: it decodes instructions, first tries to
// cover several with one fused uop, then falls back to one uop each, and records the stack range
// reached relative to the SP at entry. The block is then listed under each memory line its code
// touches, so that sim_code_written can find and free the blocks overlapping written bytes. A line
// that keeps losing blocks is answered with a shared one-step block until sim_translations_flush
// resets the counts.
SimBlock *sim_block_at[65536];
uint8_t sim_visits[65536];
// Each byte combines SIM_LINE_CODE (a block was built from this line) and SIM_LINE_LIVE (cells
// that blocks must not read or hold as code).
uint8_t sim_line_flags[SIM_LINES];
uint16_t sim_line_prefix[SIM_LINES + 1];
bool sim_translating = true;
// While set, dropped blocks do not count towards making a line hot.
bool sim_host_writes = false;

namespace {

// Tested before each unit is added, so the closing uop from finish() can make 65.
constexpr size_t MAX_UOPS = 64;
// Also tested before a unit: a fused uop covers up to 9 instructions, so a block can reach 511 + 9
// = 520, well within the 16-bit begin and end.
constexpr uint32_t MAX_INSTRUCTIONS = 512;
// Stack offsets a block may reach from its entry SP.
constexpr int32_t MAX_REACH = 4096;
// Past this many micro-operations in all blocks, everything is dropped.
constexpr size_t MAX_TOTAL_UOPS = 1 << 18;

std::vector<std::unique_ptr<SimBlock>> blocks;
size_t total_uops = 0;
std::vector<SimBlock *> line_blocks[SIM_LINES];
bool live_marked = false;
// Whether sim_block_at may hold an entry: clearing its 512 KB is most of an
// empty run's start-up otherwise.
bool block_at_used = false;
// Blocks dropped per line since the last flush. Code that keeps being
// written (a stack run over it, a program patching itself in a loop) is left
// to the interpreter instead of being translated again and again.
uint16_t line_drops[SIM_LINES];
constexpr uint16_t HOT_LINE_DROPS = 64;
// The block of such code: one step of the interpreter.
SimBlock step_block;
// Blocks dropped because the host wrote their code (a statement written over
// the last, a program loaded again), kept with their machine code, several
// for one place: the same bytes at the same place give the same block
// again. Compared byte for byte before one is taken back.
std::vector<std::unique_ptr<SimBlock>> kept;
constexpr size_t MAX_KEPT = 256;
size_t blocks_reused = 0;
// Instructions already in the block being built: seen[pc] == build_stamp.
uint32_t seen_stamp[65536];
// Raising it makes all of seen_stamp out of date at once, without clearing 65536 entries for each
// block.
uint32_t build_stamp = 0;

// Whether a line touched by [lo, hi) has reached the drop limit. The range must not be empty,
// since hi - 1 is taken.
bool hot(uint32_t lo, uint32_t hi)
{
    for (uint32_t l = lo >> SIM_LINE_SHIFT; l <= (hi - 1) >> SIM_LINE_SHIFT; l++)
        if (line_drops[l] >= HOT_LINE_DROPS)
            return true;
    return false;
}

uint32_t line_of(uint32_t addr) { return addr >> SIM_LINE_SHIFT; }

// Makes sim_line_prefix[i] the number of flagged lines below i, so the difference of two entries
// tells whether a run of lines holds a flagged one. It must run again after a line's flags change
// between zero and nonzero.
void rebuild_prefix()
{
    uint16_t n = 0;
    for (int32_t i = 0; i < SIM_LINES; i++) {
        sim_line_prefix[i] = n;
        n = (uint16_t)(n + (sim_line_flags[i] != 0));
    }
    sim_line_prefix[SIM_LINES] = n;
}

// The cells blocks keep in registers, and the process table.
void mark_live()
{
    // Once is enough: a flush clears only the code bit and leaves these marks.
    if (live_marked)
        return;
    auto mark = [](uint32_t lo, uint32_t hi) {
        for (uint32_t l = line_of(lo); l <= line_of(hi - 1); l++)
            sim_line_flags[l] |= SIM_LINE_LIVE;
    };
    // Whole lines are marked, so bytes that merely share a line with these cells count as live
    // too.
    mark(BOARD_SLICE_CELL, BOARD_SYSTIME + 4);
    mark(BOARD_CONTROL, BOARD_CONTROL + 1);
    mark(BOARD_PROC_TABLE, BOARD_LAST_SLOT + BOARD_SLOT_SIZE);
    live_marked = true;
    rebuild_prefix();
}

// Whether [lo, hi) touches a marked line. It errs towards true for neighbouring bytes, which costs
// a translation but not correctness.
bool is_live(uint32_t lo, uint32_t hi)
{
    for (uint32_t l = line_of(lo); l <= line_of(hi - 1); l++)
        if (sim_line_flags[l] & SIM_LINE_LIVE)
            return true;
    return false;
}

// A decoded instruction; len includes the opcode byte, so pc + len is the next instruction in
// memory.
struct Ins {
    Op op;
    uint16_t pc;
    uint16_t len;
    // Operand bytes 12 34 (hex) give 0x1234. Sign is not applied here; users narrow it with s16 or
    // an int8_t cast.
    uint32_t operand;  // as it stands in the code, big-endian
};

// SP change of an instruction that falls through, from the opcode table
// (addsp's is its operand). The rest of the variable ones (returns, setsp,
// printf, startproc) are never inside a uop of several instructions.
int32_t stack_effect(const Ins &i)
{
    if (i.op == Op::addsp)
        return (int16_t)(uint16_t)i.operand;
    return opcode_fixed_effect(i.op) ? opcode_sp_change(i.op) : 0;
}

// Uops that may leave the block before their instructions for a reason of
// their own (an address, an error, a return to 0).
bool may_bail(SimUopKind k)
{
    // emit records no inner bounds for these kinds, so a new kind that can leave by itself has to
    // be added here.
    switch (k) {
    case U_div2: case U_peek1: case U_peek2: case U_peek4: case U_pokei1: case U_pokei2:
    case U_pokei4: case U_poke1: case U_poke2: case U_poke4: case U_poke1nopop:
    case U_poke2nopop: case U_poke4nopop: case U_bitset: case U_bitclear: case U_mret0:
    case U_mret2: case U_mret4: case U_aref: case U_checkstack: case U_fadd: case U_fsub:
    case U_fmult: case U_fdiv: case U_fneg: case U_fl2int: case U_fl2lng: case U_l_fadd: case U_l_fsub:
    case U_l_fmult: case U_l_fdiv: case U_c_fadd: case U_c_fsub: case U_c_fmult: case U_c_fdiv:
    case U_s_fadd: case U_s_fsub: case U_s_fmult: case U_s_fdiv: case U_ll_fadd: case U_ll_fsub:
    case U_ll_fmult: case U_ll_fdiv: case U_garef: case U_garef1_ld: case U_garef2_ld:
    case U_c_poke1: case U_c_poke2:
        return true;
    default:
        return false;
    }
}

struct Builder {
    const void *const *handlers;
    SimBlock *b;
    const uint8_t *m;
    bool v26;
    // False with the board's own float encoding; float instructions then end the block instead of
    // becoming uops.
    bool host_floats;
    uint16_t pc;
    // Negative after pushes. Stack offsets in this class are d plus an offset from the current SP,
    // which keeps them comparable as SP moves.
    int32_t d = 0;   // SP now minus SP at entry
    uint32_t n = 0;  // instructions so far
    bool pending = false;  // unconditional jumps not yet covered by a uop
    // Address of the first pending jump and the instruction count before it; the next uop starts
    // from there instead of from its own first instruction.
    uint16_t pending_pc = 0;
    uint32_t pending_n = 0;
    std::vector<uint16_t> pending_pcs;
    // Half-open, and meaningful only once `touched` is set.
    int32_t lo = 0, hi = 0;  // stack range so far
    bool touched = false;
    int32_t tlo = 0, thi = 0;  // stack range of the unit being built
    bool ttouched = false;
    // The unit goes beyond MAX_REACH; emit then refuses it.
    bool far = false;
    bool was_seen(uint16_t at) const { return seen_stamp[at] == build_stamp; }
    void see(uint16_t at) { seen_stamp[at] = build_stamp; }

    // The instruction at `at`, if a block may hold it.
    bool decode(uint16_t at, Ins *out) const
    {
        uint8_t byte = m[at];
        // Opcodes stand doubled in memory, so an odd byte is not one. The inline-bytes value is
        // refused as well, and both end the block.
        if ((byte & 1) || byte == OPCODE_INLINE_BYTES * 2)
            return false;
        const OpcodeInfo *e = opcode_decode(byte / 2, v26);
        if (!e)
            return false;
        uint32_t len = 1 + (uint32_t)operand_size(e->operand);
        // Instructions running past the end of memory, lying in a live or hot line, or already in
        // this block are refused. The was_seen test is what stops a loop in the code from being
        // unrolled without end.
        if (at + len > 65536 || is_live(at, at + len) || was_seen(at) || hot(at, at + len))
            return false;
        uint32_t v = 0;
        for (uint32_t i = 1; i < len; i++)
            v = v << 8 | m[at + i];
        *out = Ins{e->op, at, (uint16_t)len, v};
        return true;
    }

    // Stack bytes the unit being built reads and writes, relative to the
    // entry SP.
    void rd(int32_t off, int32_t size)
    {
        // Offsets from -4096 up to an end of 4096 are accepted; one byte further on either side
        // sets far.
        if (off < -MAX_REACH || off + size > MAX_REACH)
            far = true;
        if (!ttouched) {
            tlo = off, thi = off + size, ttouched = true;
            return;
        }
        tlo = std::min(tlo, off);
        thi = std::max(thi, off + size);
    }
    void wr(int32_t off, int32_t size)
    {
        // A write counts towards the range like a read, and is also listed so that settle_known
        // can forget the addresses it overwrites.
        rd(off, size);
        writes.push_back({off, off + size});
    }

    // Has to come before the rd and wr calls of each attempt: a refused fused form leaves its
    // ranges behind, and they would otherwise leak into the next one.
    void begin_unit()
    {
        ttouched = false;
        far = false;
        writes.clear();
        pending_known.clear();
        wild = false;
    }

    // Stack words that hold the address of a stack byte (pushed by sprel,
    // and not written since): a store or load through them needs no check.
    struct Known {
        // Example: sprel 6 at d = 0 pushes a word at pos -2 that holds addr 6. Both count from the
        // entry SP, so the pair stays true as d changes.
        int32_t pos;   // the word, relative to the entry SP
        int32_t addr;  // the address it holds, relative to the entry SP
    };
    std::vector<Known> known;
    std::vector<Known> pending_known;  // what the unit being built adds
    std::vector<std::pair<int32_t, int32_t>> writes;
    bool wild = false;  // the unit may write anywhere

    // A position has at most one entry, since pushing a new word there first removes the old one
    // in settle_known.
    bool known_at(int32_t pos, int32_t *addr) const
    {
        for (const Known &k : known)
            if (k.pos == pos) {
                *addr = k.addr;
                return true;
            }
        return false;
    }
    void settle_known()
    {
        // A write through an address not known at translation may hit the remembered words, so
        // none of them can be relied on afterwards.
        if (wild)
            known.clear();
        // An entry goes when a write overlaps either byte of its word: a write to [-1, 1) removes
        // the word at -2, which covers [-2, 0).
        std::erase_if(known, [&](const Known &k) {
            for (auto [wlo, whi] : writes)
                if (k.pos < whi && wlo < k.pos + 2)
                    return true;
            return false;
        });
        // Added after the removal, because the unit's own writes include the very word that now
        // holds the address.
        for (const Known &k : pending_known)
            known.push_back(k);
    }

    // Adds a uop covering the pending jumps and `count` instructions from
    // `first`; false when its stack reach is too far (nothing added).
    bool emit(SimUopKind kind, const Ins *first, uint32_t count, uint16_t x = 0,
              uint16_t y = 0, uint16_t z = 0, uint32_t l = 0)
    {
        if (far)
            return false;
        settle_known();
        if (ttouched) {
            lo = touched ? std::min(lo, tlo) : tlo;
            hi = touched ? std::max(hi, thi) : thi;
            touched = true;
        }
        SimUop u{};
        u.handler = handlers[kind];
        u.kind = kind;
        u.pc = pending ? pending_pc : first->pc;
        u.begin = (uint16_t)(pending ? pending_n : n);
        for (uint32_t i = 0; i < count; i++) {
            see(first[i].pc);
            add_span(first[i].pc, first[i].pc + first[i].len);
        }
        n += count;
        u.end = (uint16_t)n;
        u.x = x, u.y = y, u.z = z, u.l = l;
        u.bounds = SIM_NO_BOUNDS;
        u.sp = (int16_t)d;
        if (u.end - u.begin > 1 && !may_bail(kind)) {
            u.bounds = (uint16_t)b->bounds.size();
            int32_t sp = 0;
            for (size_t j = 1; j < pending_pcs.size(); j++)
                b->bounds.push_back({pending_pcs[j], 0});
            for (uint32_t i = 0; i < count; i++) {
                if (i > 0 || !pending_pcs.empty())
                    b->bounds.push_back({first[i].pc, (int16_t)sp});
                sp += stack_effect(first[i]);
            }
        }
        b->uops.push_back(u);
        pending = false;
        pending_pcs.clear();
        return true;
    }

    // Spans are half-open and grow while the code is contiguous; a followed jump usually starts a
    // new one. They decide which writes drop the block.
    void add_span(uint32_t s, uint32_t e)
    {
        if (!b->spans.empty() && b->spans.back().second == s)
            b->spans.back().second = e;
        else
            b->spans.push_back({s, e});
    }

    // Ends the block where translation stopped.
    void finish()
    {
        SimUop u{};
        bool loop = pc == b->start && d == 0 && !b->uops.empty();
        u.handler = handlers[loop ? U_loop : U_end];
        u.kind = loop ? U_loop : U_end;
        u.pc = pending ? pending_pc : pc;
        u.begin = (uint16_t)(pending ? pending_n : n);
        u.end = (uint16_t)n;
        u.bounds = SIM_NO_BOUNDS;
        u.sp = (int16_t)d;
        if (pending_pcs.size() > 1) {
            u.bounds = (uint16_t)b->bounds.size();
            for (size_t j = 1; j < pending_pcs.size(); j++)
                b->bounds.push_back({pending_pcs[j], 0});
        }
        b->uops.push_back(u);
    }

    // emit, then go on after the last covered instruction
    bool take(SimUopKind kind, const Ins *in, uint32_t count, uint16_t x = 0, uint16_t y = 0,
              uint16_t z = 0, uint32_t l = 0)
    {
        // Only pc moves on here. Changing d is left to the caller, and callers that return the
        // result directly have a net SP change of zero.
        if (!emit(kind, in, count, x, y, z, l))
            return false;
        pc = (uint16_t)(in[count - 1].pc + in[count - 1].len);
        return true;
    }

    // The instructions a fused form is matched against: in[0] and the
    // `have` decoded after it.
    Ins in[9];
    int have = 0;
    bool follow(int k);
    bool try_fused(const Ins &i0);
    bool fuse_postinc(int32_t w, int32_t a);
    bool fuse_local_assign(int32_t w, int32_t a);
    bool fuse_global_aref();
    bool fuse_const_poke();
    bool fuse_local_compare_branch();
    bool fuse_local_operands();
    bool fuse_word_operand();
    bool fuse_float_operand();
    bool fuse_store();
    bool fuse_branch();
    // emit a fused uop, then move SP by dd
    bool take_moving(uint16_t kind, uint32_t count, int32_t dd, uint16_t x = 0, uint16_t y = 0,
                     uint16_t z = 0, uint32_t l = 0)
    {
        if (!take((SimUopKind)kind, in, count, x, y, z, l))
            return false;
        d += dd;
        return true;
    }
    bool through_known(const Ins &i);
    bool single(const Ins &i);
    void build();
};

uint16_t w16(uint32_t v) { return (uint16_t)v; }
// Reads the low 16 bits as signed: 0xFFFE gives -2.
int32_t s16(uint32_t v) { return (int16_t)(uint16_t)v; }

constexpr bool found(uint16_t kind) { return kind != SIM_NO_UOP; }

// The next k instructions after in[0], consecutive in memory.
bool Builder::follow(int k)
{
    for (int j = have + 1; j <= k; j++) {
        if (in[j - 1].pc + in[j - 1].len > 65535 ||
            !decode((uint16_t)(in[j - 1].pc + in[j - 1].len), &in[j]))
            return false;
        have = j;
    }
    return true;
}

// x++, x--, ++ as a statement on a local word or long at w (address a
// relative to the entry SP): the address, load, add, store-and-keep, undo
// on the copy, drop.
bool Builder::fuse_postinc(int32_t w, int32_t a)
{
    if (!(in[1].op == Op::speek2 && in[1].operand == 0 && w >= 0 && follow(8)))
        return false;
    bool word = in[2].op == Op::peek2;
    Op add = word ? Op::add2 : Op::add4, sub = word ? Op::sub2 : Op::sub4;
    Op push = word ? Op::push2 : Op::push4;
    bool shape = (in[2].op == Op::peek2 || in[2].op == Op::peek4) && in[3].op == push &&
                 (in[4].op == add || in[4].op == sub) &&
                 in[5].op == (word ? Op::poke2nopop : Op::poke4nopop) && in[6].op == push &&
                 (in[7].op == add || in[7].op == sub) && in[8].op == (word ? Op::pop2 : Op::pop4);
    uint16_t ops = (uint16_t)((in[4].op == sub ? 1 : 0) | (in[7].op == add ? 2 : 0));
    if (shape && word) {
        begin_unit();
        wr(a, 2);
        wr(d - 6, 6);
        return take(U_postinc2, in, 9, (uint16_t)w, w16(in[3].operand), w16(in[6].operand), ops);
    }
    if (shape && in[3].operand == in[6].operand) {
        begin_unit();
        wr(a, 4);
        wr(d - 10, 10);
        return take(U_postinc4, in, 9, (uint16_t)w, ops, 0, in[3].operand);
    }
    return false;
}

// The start of an assignment to a local at w (address a): its address,
// then a value, and what follows: x = x op c, x = x op y, x = (float)i.
bool Builder::fuse_local_assign(int32_t w, int32_t a)
{
    if (!((in[1].op == Op::speek2 || in[1].op == Op::speek4) && in[1].operand >= 2 && w >= 0))
        return false;
    int32_t o = (int32_t)in[1].operand;
    bool word = in[1].op == Op::speek2;
    if (word && follow(4) && in[2].op == Op::push2 && in[4].op == Op::poke2) {
        uint16_t k = sim_uop_find(SimFamily::a2, in[3].op);
        if (found(k)) {
            begin_unit();
            wr(d - 6, 6);
            rd(d - 2 + o, 2);
            wr(a, 2);
            return take((SimUopKind)k, in, 5, (uint16_t)w, (uint16_t)o, w16(in[2].operand));
        }
    }
    if (word && follow(4) && in[2].op == Op::speek2 && in[4].op == Op::poke2) {
        uint16_t k = sim_uop_find(SimFamily::al2, in[3].op);
        if (found(k)) {
            int32_t p2 = (int32_t)in[2].operand;
            begin_unit();
            wr(d - 6, 6);
            rd(d - 2 + o, 2);
            rd(d - 4 + p2, 2);
            wr(a, 2);
            return take((SimUopKind)k, in, 5, (uint16_t)w, (uint16_t)o, (uint16_t)p2);
        }
    }
    if (word && host_floats && follow(3) && in[2].op == Op::int2fl && in[3].op == Op::poke4) {
        begin_unit();
        wr(d - 6, 6);
        rd(d - 2 + o, 2);
        wr(a, 4);
        return take(U_a_int2fl, in, 4, (uint16_t)w, (uint16_t)o);
    }
    begin_unit();
    wr(d - 2, 2);
    rd(d - 2 + o, word ? 2 : 4);
    wr(word ? d - 4 : d - 6, word ? 2 : 4);
    pending_known.push_back({d - 2, a});
    return take_moving(word ? U_sl2 : U_sl4, 2, word ? -4 : -6, (uint16_t)w, (uint16_t)o);
}

// "peeki2 a; speek2 o; aref": an element of a global array indexed by a
// local, and the same followed by its load.
bool Builder::fuse_global_aref()
{
    const Ins &i0 = in[0];
    if (!(i0.operand + 2 <= 65536 && !is_live(i0.operand, i0.operand + 2) && follow(2) &&
          in[1].op == Op::speek2 && in[1].operand >= 2))
        return false;
    int32_t size = in[2].op == Op::aref1   ? 1
                   : in[2].op == Op::aref2 ? 2
                   : in[2].op == Op::aref4 ? 4
                   : in[2].op == Op::aref_arb ? (int8_t)in[2].operand
                                              : 0;
    if (size == 0)
        return false;
    int32_t o = (int32_t)in[1].operand;
    follow(3);
    bool load = have >= 3 && ((size == 1 && in[3].op == Op::peek1) ||
                              (size == 2 && in[3].op == Op::peek2));
    begin_unit();
    rd(d - 2 + o, 2);
    wr(d - 4, 4);
    // the array may lie in the stack
    wild = true;
    SimUopKind k = !load ? U_garef : size == 1 ? U_garef1_ld : U_garef2_ld;
    return take_moving(k, load ? 4 : 3, -2, w16(i0.operand), (uint16_t)o, (uint16_t)size);
}

// "push2 c; poke1/poke2"
bool Builder::fuse_const_poke()
{
    if (!follow(1))
        return false;
    uint16_t k = sim_uop_find(SimFamily::c_poke, in[1].op);
    if (!found(k))
        return false;
    begin_unit();
    rd(d, 2);
    wr(d - 2, 2);
    wild = true;
    return take_moving(k, 2, 2, w16(in[0].operand));
}

// "speek2 o; push2 c; cmp; jfalse/jtrue": a loop's test.
bool Builder::fuse_local_compare_branch()
{
    if (!(follow(1) && in[1].op == Op::push2 && follow(3)))
        return false;
    SimFamily f = in[3].op == Op::jfalse ? SimFamily::lcbr_false : SimFamily::lcbr_true;
    uint16_t k = sim_uop_find(f, in[2].op);
    if (!((in[3].op == Op::jfalse || in[3].op == Op::jtrue) && found(k)))
        return false;
    int32_t o = (int32_t)in[0].operand;
    begin_unit();
    rd(d + o, 2);
    wr(d - 4, 4);
    return take((SimUopKind)k, in, 4, (uint16_t)o, w16(in[1].operand), w16(in[3].operand));
}

// "speek2 o; push2 c; op" and "speek2 o; speek2 p; op"
bool Builder::fuse_local_operands()
{
    int32_t o = (int32_t)in[0].operand;
    if (follow(1) && in[1].op == Op::push2 && follow(2)) {
        uint16_t k = sim_uop_find(SimFamily::lc2, in[2].op);
        if (found(k)) {
            begin_unit();
            rd(d + o, 2);
            wr(d - 4, 4);
            return take_moving(k, 3, -2, (uint16_t)o, w16(in[1].operand));
        }
    }
    if (follow(1) && in[1].op == Op::speek2 && follow(2)) {
        uint16_t k = sim_uop_find(SimFamily::ll2, in[2].op);
        if (found(k)) {
            int32_t p2 = (int32_t)in[1].operand;
            begin_unit();
            rd(d + o, 2);
            wr(d - 2, 2);
            rd(d - 2 + p2, 2);
            wr(d - 4, 2);
            return take_moving(k, 3, -2, (uint16_t)o, (uint16_t)p2);
        }
    }
    return false;
}

// "push2 c; op" and "speek2 o; op" on words
bool Builder::fuse_word_operand()
{
    if (!follow(1))
        return false;
    bool local = in[0].op == Op::speek2;
    uint16_t k = sim_uop_find(local ? SimFamily::l2 : SimFamily::c2, in[1].op);
    if (!found(k))
        return false;
    begin_unit();
    wr(d - 2, 4);
    if (local)
        rd(d + (int32_t)in[0].operand, 2);
    return take((SimUopKind)k, in, 2, w16(in[0].operand));
}

// "speek4 o; speek4 p; fop", "speek4 o; fop" and "push4 c; fop"
bool Builder::fuse_float_operand()
{
    if (!(host_floats && follow(1)))
        return false;
    const Ins &i0 = in[0];
    bool local = i0.op == Op::speek4;
    if (local && in[1].op == Op::speek4 && in[1].operand >= 4 && follow(2)) {
        uint16_t k = sim_uop_find(SimFamily::llf, in[2].op);
        if (found(k)) {
            int32_t o = (int32_t)i0.operand, p2 = (int32_t)in[1].operand;
            begin_unit();
            rd(d + o, 4);
            rd(d - 4 + p2, 4);
            wr(d - 8, 8);
            return take_moving(k, 3, -4, (uint16_t)o, (uint16_t)p2);
        }
    }
    uint16_t k = sim_uop_find(local ? SimFamily::lf : SimFamily::cf, in[1].op);
    if (!found(k))
        return false;
    begin_unit();
    wr(d - 4, 8);
    if (local) {
        rd(d + (int32_t)i0.operand, 4);
        return take((SimUopKind)k, in, 2, w16(i0.operand));
    }
    return take((SimUopKind)k, in, 2, 0, 0, 0, i0.operand);
}

// an operator whose result is stored at once in a known local
bool Builder::fuse_store()
{
    int32_t addr;
    uint16_t k = sim_uop_find(SimFamily::s2, in[0].op);
    if (found(k) && follow(1) && in[1].op == Op::poke2 && known_at(d + 4, &addr)) {
        begin_unit();
        rd(d, 4);
        wr(d + 2, 2);
        wr(addr, 2);
        return take_moving(k, 2, 6, (uint16_t)(addr - d));
    }
    k = host_floats ? sim_uop_find(SimFamily::sf, in[0].op) : SIM_NO_UOP;
    if (found(k) && follow(1) && in[1].op == Op::poke4 && known_at(d + 8, &addr)) {
        begin_unit();
        rd(d, 8);
        wr(d + 4, 4);
        wr(addr, 4);
        return take_moving(k, 2, 10, (uint16_t)(addr - d));
    }
    return false;
}

// "cmp; jfalse/jtrue"
bool Builder::fuse_branch()
{
    if (!(found(sim_uop_find(SimFamily::br_false, in[0].op)) && follow(1) &&
          (in[1].op == Op::jfalse || in[1].op == Op::jtrue)))
        return false;
    SimFamily f = in[1].op == Op::jfalse ? SimFamily::br_false : SimFamily::br_true;
    begin_unit();
    rd(d, 4);
    wr(d + 2, 2);
    return take_moving(sim_uop_find(f, in[0].op), 2, 4, w16(in[1].operand));
}

// One uop for several instructions from in[0] on, when they form one of the
// fused shapes; tried in this order.
bool Builder::try_fused(const Ins &i0)
{
    in[0] = i0;
    have = 0;
    switch (i0.op) {
    case Op::sprel: {
        if (!follow(1))
            return false;
        int32_t w = s16(i0.operand);
        int32_t a = d + w;  // the address it pushes, relative to the entry SP
        return fuse_postinc(w, a) || fuse_local_assign(w, a);
    }
    case Op::peeki2: return fuse_global_aref();
    case Op::push2: return fuse_const_poke() || fuse_word_operand();
    case Op::speek2:
        return fuse_local_compare_branch() || fuse_local_operands() || fuse_word_operand();
    case Op::push4:
    case Op::speek4: return fuse_float_operand();
    default: return fuse_store() || fuse_branch();
    }
}

// A load or store through a known address: the word at `pos` holds it.
bool Builder::through_known(const Ins &i)
{
    int32_t addr;
    int32_t pos, dd, size, value;
    uint16_t k = sim_uop_find(SimFamily::known, i.op);
    switch (i.op) {
    case Op::peek1: pos = d, size = 1; break;
    case Op::peek2: pos = d, size = 2; break;
    case Op::peek4: pos = d, size = 4; break;
    case Op::poke1: case Op::poke1nopop: pos = d + 2, size = 1; break;
    case Op::poke2: case Op::poke2nopop: pos = d + 2, size = 2; break;
    case Op::poke4: case Op::poke4nopop: pos = d + 4, size = 4; break;
    default: return false;
    }
    dd = opcode_sp_change(i.op);
    if (!known_at(pos, &addr))
        return false;
    begin_unit();
    bool load = i.op == Op::peek1 || i.op == Op::peek2 || i.op == Op::peek4;
    value = load ? 0 : pos - d;  // bytes of the value above SP
    if (load) {
        rd(addr, size);
        wr(d + dd, size == 4 ? 4 : 2);
    } else {
        rd(d, value + 2);
        wr(addr, size);
        if (dd == 2)
            wr(d + 2, value);
    }
    if (!emit((SimUopKind)k, &i, 1, (uint16_t)(addr - d)))
        return false;
    d += dd;
    pc = (uint16_t)(i.pc + i.len);
    return true;
}

// One instruction as one uop; false when it ends the block before it. The
// stack bytes it reads and writes, and its SP change, are the opcode table's
// pops and pushes, apart from the few named here.
bool Builder::single(const Ins &i)
{
    if (through_known(i))
        return true;
    begin_unit();
    uint16_t x = w16(i.operand);
    bool table_effect = true;
    int32_t dd = 0;  // SP change, where the table does not give it
    uint16_t k = SIM_NO_UOP;  // unless the uop of that name
    switch (i.op) {
    // the dropped bytes are not touched
    case Op::pop2: k = U_addsp; x = 2; dd = 2; table_effect = false; break;
    case Op::pop4: k = U_addsp; x = 4; dd = 4; table_effect = false; break;
    case Op::addsp:
        dd = s16(x);
        far = dd < -MAX_REACH || dd > MAX_REACH;
        table_effect = false;
        break;
    case Op::speek2: rd(d + x, 2); break;
    case Op::speek4: rd(d + x, 4); break;
    case Op::sprel: pending_known.push_back({d - 2, d + s16(x)}); break;
    case Op::peeki1:
    case Op::peeki2:
    case Op::peeki4: {
        uint32_t size = i.op == Op::peeki1 ? 1 : i.op == Op::peeki2 ? 2 : 4;
        if (x + size > 65536 || is_live(x, x + size))
            return false;
        // the stack may be anywhere, the constant address too
        wild = true;
        break;
    }
    case Op::pokei1:
    case Op::pokei2:
    case Op::pokei4: {
        uint32_t size = i.op == Op::pokei1 ? 1 : i.op == Op::pokei2 ? 2 : 4;
        if (x + size > 65536)
            return false;
        wild = true;
        break;
    }
    case Op::poke1: case Op::poke2: case Op::poke4: case Op::poke1nopop: case Op::poke2nopop:
    case Op::poke4nopop: case Op::bitset: case Op::bitclear:
        wild = true;
        break;
    case Op::spoke2: wr(d + 2 + (uint8_t)(x - 2), 2); break;
    case Op::spoke4: wr(d + 4 + (uint8_t)(x - 4), 4); break;
    // the block ends with these: SP afterwards does not matter
    case Op::jump: rd(d, 2); table_effect = false; break;
    case Op::mret0: rd(d + s16(x), 2); table_effect = false; break;
    case Op::mret2: rd(d, 2); wr(d + s16(x), 2); table_effect = false; break;
    case Op::mret4: rd(d, 4); wr(d + s16(x), 4); table_effect = false; break;
    case Op::aref1: k = U_aref; x = 1; break;
    case Op::aref2: k = U_aref; x = 2; break;
    case Op::aref4: k = U_aref; x = 4; break;
    case Op::aref_arb: k = U_aref; x = (uint16_t)(int8_t)i.operand; break;
    default: break;
    }
    if (!found(k))
        k = sim_uop_find(SimFamily::one, i.op);
    if (!found(k) && host_floats)
        k = sim_uop_find(SimFamily::onef, i.op);
    if (!found(k))
        return false;
    if (table_effect) {
        const OpcodeInfo &e = opcode_info(i.op);
        if (e.pops > 0)
            rd(d, e.pops);
        if (e.pushes > 0)
            wr(d + e.pops - e.pushes, e.pushes);
        dd = e.pops - e.pushes;
    }
    if (!emit((SimUopKind)k, &i, 1, x, 0, 0, i.operand))
        return false;
    d += dd;
    pc = (uint16_t)(i.pc + i.len);
    return true;
}

// Follows the code from pc until something cannot be translated or a limit is reached, then closes
// the block with finish().
void Builder::build()
{
    while (b->uops.size() < MAX_UOPS && n < MAX_INSTRUCTIONS) {
        Ins i;
        if (!decode(pc, &i))
            break;
        if (i.op == Op::jumpi) {
            // Only the first of a chain of jumps sets the start; the later ones just add their
            // addresses to pending_pcs.
            if (!pending) {
                pending = true;
                pending_pc = pc;
                pending_n = n;
            }
            pending_pcs.push_back(pc);
            n++;
            // Jumps are marked as seen too, so a jump to itself or a ring of jumps stops at the
            // next decode.
            see(pc);
            add_span(pc, pc + i.len);
            pc = w16(i.operand);
            continue;
        }
        if (try_fused(i))
            continue;
        if (!single(i))
            break;
        Op op = i.op;
        // The next address comes from the stack at run time, so nothing can follow and no closing
        // uop is added.
        if (op == Op::jump || op == Op::mret0 || op == Op::mret2 || op == Op::mret4)
            return;
    }
    finish();
}

void register_block(SimBlock *b)
{
    bool changed = false;
    for (auto [s, e] : b->spans)
        for (uint32_t l = line_of(s); l <= line_of(e - 1); l++) {
            // All spans of one block are entered in a row, so comparing with the last entry is
            // enough to avoid duplicates.
            if (line_blocks[l].empty() || line_blocks[l].back() != b)
                line_blocks[l].push_back(b);
            if (!(sim_line_flags[l] & SIM_LINE_CODE)) {
                sim_line_flags[l] |= SIM_LINE_CODE;
                changed = true;
            }
        }
    if (changed)
        rebuild_prefix();
}

// Takes a block out of the table and its lines; it is freed unless the
// caller keeps it.
std::unique_ptr<SimBlock> unlink_block(SimBlock *b)
{
    if (sim_block_at[b->start] == b)
        sim_block_at[b->start] = nullptr;
    for (auto [s, e] : b->spans)
        for (uint32_t l = line_of(s); l <= line_of(e - 1); l++) {
            // the line stays marked: code is likely to be translated there again
            std::erase(line_blocks[l], b);
        }
    total_uops -= b->uops.size();
    size_t i = b->index;
    std::swap(blocks[i], blocks.back());
    blocks[i]->index = i;
    std::unique_ptr<SimBlock> owned = std::move(blocks.back());
    blocks.pop_back();
    return owned;
}

void keep_block(std::unique_ptr<SimBlock> b)
{
    if (b->bytes.empty())
        return;
    // an older copy of the same code gives way
    std::erase_if(kept, [&](const std::unique_ptr<SimBlock> &k) {
        return k->start == b->start && k->spans == b->spans && k->bytes == b->bytes;
    });
    if (kept.size() >= MAX_KEPT)
        kept.erase(kept.begin());
    // the next time the code runs there it looks for the block at once
    if (sim_visits[b->start] < SIM_VISITS_TO_TRANSLATE - 1)
        sim_visits[b->start] = SIM_VISITS_TO_TRANSLATE - 1;
    kept.push_back(std::move(b));
}

bool same_bytes(const SimBlock &b)
{
    size_t at = 0;
    for (auto [s, e] : b.spans) {
        if (hot(s, e) || at + (e - s) > b.bytes.size() ||
            memcmp(sim.mem + s, b.bytes.data() + at, e - s) != 0)
            return false;
        at += e - s;
    }
    return at == b.bytes.size();
}

// The block kept for pc, when the bytes it came from are there again.
std::unique_ptr<SimBlock> take_kept(uint16_t pc)
{
    for (size_t i = 0; i < kept.size(); i++)
        if (kept[i]->start == pc && same_bytes(*kept[i])) {
            std::unique_ptr<SimBlock> b = std::move(kept[i]);
            kept.erase(kept.begin() + (ptrdiff_t)i);
            return b;
        }
    return nullptr;
}

}  // namespace

// Runs on every removal from `blocks`, by unlink_block or by a flush, so compiled code is released
// along with its block.
SimBlock::~SimBlock() { sim_jit_release(this); }

SimBlock *sim_translate(uint16_t pc, const void *const *handlers)
{
    mark_live();
    if (total_uops > MAX_TOTAL_UOPS)
        sim_translations_flush();
    block_at_used = true;
    if (hot(pc, pc + 1u)) {
        if (step_block.uops.empty())
            step_block.uops.push_back(SimUop{handlers[U_step], 0, 0, 0, 0, 0, 0, SIM_NO_BOUNDS, 0, U_step});
        sim_block_at[pc] = &step_block;
        return &step_block;
    }
    if (++build_stamp == 0) {
        std::fill(std::begin(seen_stamp), std::end(seen_stamp), 0);
        build_stamp = 1;
    }
    if (auto again = kept.empty() ? nullptr : take_kept(pc)) {
        SimBlock *b = again.get();
        blocks_reused++;
        total_uops += b->uops.size();
        b->index = blocks.size();
        blocks.push_back(std::move(again));
        register_block(b);
        sim_block_at[pc] = b;
        return b;
    }
    auto owned = std::make_unique<SimBlock>();
    SimBlock *b = owned.get();
    b->start = pc;
    Builder t;
    t.handlers = handlers;
    t.b = b;
    t.m = sim.mem;
    t.v26 = sim.v26;
    t.host_floats = sim.float_format != SIM_FLOAT_BOARD;
    t.pc = pc;
    t.build();
    b->sp_lo = t.touched ? t.lo : 0;
    b->sp_hi = t.touched ? t.hi : 0;
    if (b->spans.empty())
        b->spans.push_back({pc, pc + 1u});
    for (auto [s, e] : b->spans)
        b->bytes.insert(b->bytes.end(), sim.mem + s, sim.mem + e);
    total_uops += b->uops.size();
    b->index = blocks.size();
    blocks.push_back(std::move(owned));
    register_block(b);
    sim_block_at[pc] = b;
    return b;
}

void sim_code_written(uint32_t lo, uint32_t hi)
{
    std::vector<SimBlock *> dead;
    for (uint32_t l = line_of(lo); l <= line_of(hi - 1) && l < (uint32_t)SIM_LINES; l++) {
        if (!(sim_line_flags[l] & SIM_LINE_CODE))
            continue;
        for (SimBlock *b : line_blocks[l])
            for (auto [s, e] : b->spans)
                if (s < hi && lo < e) {
                    if (std::find(dead.begin(), dead.end(), b) == dead.end())
                        dead.push_back(b);
                    break;
                }
    }
    for (SimBlock *b : dead) {
        std::unique_ptr<SimBlock> owned = unlink_block(b);
        if (sim_host_writes)
            keep_block(std::move(owned));
    }
    // Only the program's own writes count towards leaving a line to the
    // interpreter: the host writes each typed statement over the last one.
    if (!dead.empty() && !sim_host_writes)
        for (uint32_t l = line_of(lo); l <= line_of(hi - 1) && l < (uint32_t)SIM_LINES; l++)
            if (line_drops[l] < HOT_LINE_DROPS)
                line_drops[l]++;
}

size_t pcodesim_translated_blocks() { return blocks.size(); }
size_t pcodesim_translations_reused() { return blocks_reused; }
bool pcodesim_translated_at(uint16_t addr)
{
    return sim_block_at[addr] && sim_block_at[addr] != &step_block;
}

void sim_translations_flush()
{
    blocks.clear();
    kept.clear();
    // no slice goes on inside a block of before
    std::fill(std::begin(sim.mid_block), std::end(sim.mid_block), false);
    total_uops = 0;
    for (auto &list : line_blocks)
        list.clear();
    std::fill(std::begin(line_drops), std::end(line_drops), 0);
    std::fill(std::begin(sim_visits), std::end(sim_visits), 0);
    for (uint8_t &f : sim_line_flags)
        f &= (uint8_t)~SIM_LINE_CODE;
    if (block_at_used)
        std::fill(std::begin(sim_block_at), std::end(sim_block_at), nullptr);
    block_at_used = false;
    rebuild_prefix();
}
