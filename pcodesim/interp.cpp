// The pcode interpreter: one slice of the running process.
//
// PC and SP live in locals for the whole slice and are stored back to the
// process slot at its end; everything else the program can observe (the
// system time, the slice cell, statuses) is kept in board memory as it
// changes. The loop is compiled once with the trace and once without.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pcode/board_map.h"
#include "pcode/opcodes.h"
#include "pcodesim/chip_link.h"
#include "pcodesim/jit.h"
#include "pcodesim/sim_internal.h"

namespace {

// No slice runs 2048 instructions (127 units of 16) unless the process
// keeps writing its own slice cell, as a stack run wild over low memory
// does; such a slice still ends here, so the host gets to look at the
// console and its budget, and the other processes get their turn.
constexpr uint32_t SLICE_RUNAWAY = 65536;

// Decoded opcode bytes: an Op index, or one of these.
constexpr uint8_t D_INLINE_BYTES = OPCODE_ENTRIES;
constexpr uint8_t D_ILLEGAL = OPCODE_ENTRIES + 1;

struct Decoder {
    uint8_t code[256];
};

Decoder build_decoder(bool v26)
{
    Decoder d;
    for (uint8_t &c : d.code)
        c = D_ILLEGAL;
    d.code[OPCODE_INLINE_BYTES * 2] = D_INLINE_BYTES;
    for (const OpcodeInfo &e : opcode_table()) {
        int32_t n = v26 ? e.v26 : e.current;
        if (n >= 0)
            d.code[n * 2] = (uint8_t)e.op;
    }
    return d;
}

const Decoder &decoder(bool v26)
{
    static const Decoder current = build_decoder(false);
    static const Decoder old = build_decoder(true);
    return v26 ? old : current;
}

// What every instruction uses is inlined even into the huge threaded loop,
// where the inliner's size limits would otherwise stop.
#define HOT [[gnu::always_inline]] inline

struct Cpu {
    uint8_t *m;
    uint16_t pc;
    uint16_t sp;

    HOT uint8_t fetch1() { return m[pc++]; }
    HOT uint16_t fetch2()
    {
        uint16_t v = sim_rd2(pc);
        pc = (uint16_t)(pc + 2);
        return v;
    }
    HOT uint32_t fetch4()
    {
        uint32_t v = sim_rd4(pc);
        pc = (uint16_t)(pc + 4);
        return v;
    }
    HOT void push2(uint16_t v)
    {
        sp = (uint16_t)(sp - 2);
        sim_wr2(sp, v);
    }
    HOT void push4(uint32_t v)
    {
        sp = (uint16_t)(sp - 4);
        sim_wr4(sp, v);
    }
    HOT uint16_t pop2()
    {
        uint16_t v = sim_rd2(sp);
        sp = (uint16_t)(sp + 2);
        return v;
    }
    HOT uint32_t pop4()
    {
        uint32_t v = sim_rd4(sp);
        sp = (uint16_t)(sp + 4);
        return v;
    }
    HOT int16_t pops() { return (int16_t)pop2(); }
    HOT double popf() { return sim_float_value(pop4()); }
    HOT void pushf(double x) { push4(sim_float_bits(x)); }
    HOT void push_bool(bool b) { push2(b ? 1 : 0); }
};

// Loads and stores at computed addresses: with the chip on, the register
// block is the chip's (t: the instruction count, the chip's time).
template <bool Chip>
HOT uint8_t ld1(uint16_t a, uint64_t t)
{
    if constexpr (Chip)
        if (sim_chip_reg(a)) [[unlikely]]
            return sim_chip_rd1(a, t);
    return sim_rd1(a);
}
template <bool Chip>
HOT uint16_t ld2(uint16_t a, uint64_t t)
{
    if constexpr (Chip)
        if (sim_chip_reg(a) || sim_chip_reg((uint16_t)(a + 1))) [[unlikely]]
            return (uint16_t)(ld1<true>(a, t) << 8 | ld1<true>((uint16_t)(a + 1), t));
    return sim_rd2(a);
}
template <bool Chip>
HOT uint32_t ld4(uint16_t a, uint64_t t)
{
    return (uint32_t)ld2<Chip>(a, t) << 16 | ld2<Chip>((uint16_t)(a + 2), t);
}
template <bool Chip>
HOT void st1(uint16_t a, uint8_t v, uint64_t t)
{
    if constexpr (Chip)
        if (sim_chip_reg(a)) [[unlikely]]
            return sim_chip_wr1(a, v, t);
    sim_wr1(a, v);
}
template <bool Chip>
HOT void st2(uint16_t a, uint16_t v, uint64_t t)
{
    st1<Chip>(a, (uint8_t)(v >> 8), t);
    st1<Chip>((uint16_t)(a + 1), (uint8_t)v, t);
}
template <bool Chip>
HOT void st4(uint16_t a, uint32_t v, uint64_t t)
{
    st2<Chip>(a, (uint16_t)(v >> 16), t);
    st2<Chip>((uint16_t)(a + 2), (uint16_t)v, t);
}

// A float result, or the board's error when it overflowed from finite
// operands (nothing is pushed then).
void push_result(Cpu &c, double r, bool finite_in)
{
    if (std::isinf(sim_to_single(r)) && finite_in) {
        sim_set_status(ERR_FLOAT_OVERFLOW);
        return;
    }
    c.pushf(r);
}

SIM_RARE void float_unary(Cpu &c, Op op)
{
    double a = c.popf();
    bool fin = std::isfinite(a);
    double r;
    switch (op) {
    case Op::fneg: r = -a; break;
    case Op::fsqrt:
        if (a < 0)
            return sim_set_status(ERR_SQRT_NEGATIVE);
        r = std::sqrt(a);
        break;
    case Op::fexp: r = std::exp(a); break;
    case Op::f10tx: r = std::pow(10.0, a); break;
    case Op::fln:
    case Op::flog:
        if (a <= 0)
            return sim_set_status(ERR_LOG_NEGATIVE);
        r = op == Op::fln ? std::log(a) : std::log10(a);
        break;
    case Op::fatan: r = std::atan(a); break;
    case Op::fsin: r = std::sin(a); break;
    case Op::fcos: r = std::cos(a); break;
    default: r = std::tan(a); break;
    }
    push_result(c, r, fin);
}

SIM_RARE void float_binary(Cpu &c, Op op)
{
    double b = c.popf();
    double a = c.popf();
    bool fin = std::isfinite(a) && std::isfinite(b);
    double r;
    switch (op) {
    case Op::fadd: r = a + b; break;
    case Op::fsub: r = a - b; break;
    case Op::fmult: r = a * b; break;
    case Op::fdiv:
        if (b == 0)
            return sim_set_status(ERR_FLOAT_DIV_ZERO);
        r = a / b;
        break;
    case Op::fequal: return c.push_bool(a == b);
    case Op::flt: return c.push_bool(a < b);
    case Op::fgt: return c.push_bool(a > b);
    default: r = std::pow(a, b); break;
    }
    push_result(c, r, fin);
}

// Float to integer, truncated; out of range or NaN is the board's error 9.
bool float_to_int(double x, double lo, double hi, int64_t *out)
{
    double t = std::trunc(x);
    if (!(t >= lo && t <= hi)) {
        sim_set_status(ERR_FLOAT_CONVERSION);
        return false;
    }
    *out = (int64_t)t;
    return true;
}

uint16_t shift_word(uint16_t a, int16_t n)
{
    if (n >= 0)
        return n >= 16 ? 0 : (uint16_t)(a << n);
    int32_t m = -(int32_t)n;
    if (m >= 16)
        return (int16_t)a < 0 ? 0xFFFF : 0;
    return (uint16_t)((int16_t)a >> m);
}

// Array element address, or error 3 (nothing pushed, no operand read).
[[gnu::always_inline]] inline void array_ref(Cpu &c, Op op)
{
    int16_t i = c.pops();
    uint16_t x = c.pop2();
    if (i < 0 || i >= (int32_t)sim_rd2(x))
        return sim_set_status(ERR_ARRAY_BOUNDS);
    int32_t size = op == Op::aref1 ? 1 : op == Op::aref2 ? 2 : op == Op::aref4 ? 4
                                                                             : (int8_t)c.fetch1();
    c.push2((uint16_t)(x + 2 + size * i));
}

// mret: PC = return address; returning to 0 ends the process.
[[gnu::always_inline]] inline void ret(Cpu &c, uint16_t r)
{
    c.pc = r;
    if (r == 0)
        sim_end_running();
}

SIM_RARE void start_process(Cpu &c)
{
    uint16_t stack_size = c.pop2();
    uint16_t slice = c.pop2();
    uint16_t entry = c.pop2();
    uint16_t n = c.pop2();
    uint16_t frame = c.sp;
    c.sp = (uint16_t)(c.sp + n);
    c.push2(sim_start_process(stack_size, slice, entry, frame, n));
}

// Would a frame of n bytes below sp leave the stack area of the slot?
bool stack_overflows(uint16_t sp, uint16_t n, uint16_t slot)
{
    int32_t lim = sim_rd2((uint16_t)(slot + SLOT_LIM));
    int32_t org = sim_rd2((uint16_t)(slot + SLOT_ORG));
    bool in_area = sp >= lim && sp <= org + 1;  // the empty stack's SP is ORG + 1
    return in_area && (int32_t)sp - (int32_t)n < lim;
}

// Runs a rare, long operation on a copy of the loop's Cpu.
template <typename F>
void on_copy(Cpu &c, F f)
{
    Cpu t = c;
    f(t);
    c = t;
}

// The system time counts every executed instruction, low byte first.
HOT void tick_systime(uint8_t *m)
{
    if (++m[BOARD_SYSTIME + 3] == 0 && ++m[BOARD_SYSTIME + 2] == 0 &&
        ++m[BOARD_SYSTIME + 1] == 0)
        ++m[BOARD_SYSTIME];
}

// Raw big-endian access for translated blocks, which have checked the
// address beforehand (no wrap, no line that must see the write).
HOT uint16_t ld2(const uint8_t *m, uint32_t a)
{
    uint16_t v;
    memcpy(&v, m + a, 2);
    return std::endian::native == std::endian::little ? __builtin_bswap16(v) : v;
}
HOT uint32_t ld4(const uint8_t *m, uint32_t a)
{
    uint32_t v;
    memcpy(&v, m + a, 4);
    return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
}
HOT void st2(uint8_t *m, uint32_t a, uint16_t v)
{
    if (std::endian::native == std::endian::little)
        v = __builtin_bswap16(v);
    memcpy(m + a, &v, 2);
}
HOT void st4(uint8_t *m, uint32_t a, uint32_t v)
{
    if (std::endian::native == std::endian::little)
        v = __builtin_bswap32(v);
    memcpy(m + a, &v, 4);
}
HOT void systime_add(uint8_t *m, uint32_t n)
{
    st4(m, BOARD_SYSTIME, ld4(m, BOARD_SYSTIME) + n);
}
HOT float host_float(uint32_t bits) { return std::bit_cast<float>(bits); }
// The word operators of uops, a the left operand, b the right; op is a
// constant in every handler.
HOT uint16_t word_result(Op op, uint16_t a, uint16_t b)
{
    switch (op) {
    case Op::add2: return (uint16_t)(a + b);
    case Op::sub2: return (uint16_t)(a - b);
    case Op::mult2: return (uint16_t)((uint32_t)a * b);
    case Op::bitand2: return a & b;
    case Op::bitor2: return a | b;
    case Op::bitxor2: return a ^ b;
    case Op::equal2: return a == b;
    case Op::lt2: return (int16_t)a < (int16_t)b;
    case Op::gt2: return (int16_t)a > (int16_t)b;
    default: return shift_word(a, (int16_t)b);
    }
}
HOT float float_result(Op op, float fa, float fb)
{
    switch (op) {
    case Op::fadd: return fa + fb;
    case Op::fsub: return fa - fb;
    case Op::fmult: return fa * fb;
    default: return fa / fb;
    }
}
HOT uint32_t host_bits(float f) { return std::bit_cast<uint32_t>(f); }

// Brings the instruction count, the system time and the slice cell up to
// date with n more instructions of a translated block.
HOT void commit(uint8_t *m, uint32_t &count, uint32_t n)
{
    uint32_t before = count;
    count += n;
    systime_add(m, n);
    m[BOARD_SLICE_CELL] = (uint8_t)(m[BOARD_SLICE_CELL] - ((count >> 4) - (before >> 4)));
}

struct SliceState {
    uint32_t count, left, origin;
};

// The slice ends inside uop u of block b (SP was sp at its start). Slot 0
// running alone just goes on with its next slice: what the scheduler does
// between the two is done here, with the PC and SP of the instruction
// boundary where the slice ended. False, with nothing changed, otherwise:
// the rest of the slice then runs instruction by instruction.
SIM_RARE bool slice_goes_on(const SimBlock *b, const SimUop *u, uint16_t sp, SliceState &s)
{
    uint8_t *m = sim.mem;
    const uint16_t slot = sim.running;
    if (!(sim.extra_slices > 0 && slot == BOARD_PROC_TABLE && !sim.status_changed &&
          m[(uint16_t)(slot + SLOT_STAT)] == PROC_RUNNING && !(m[BOARD_CONTROL] & CONTROL_ERROR) &&
          sim_rd2((uint16_t)(slot + SLOT_NEXT)) == slot))
        return false;
    uint32_t j = s.left - u->begin;  // of its instructions, those in this slice
    int32_t tick = (int8_t)m[(uint16_t)(slot + SLOT_TICK)];
    if (!((j == 0 || u->bounds != SIM_NO_BOUNDS) && tick > 0 &&
          u->end - s.left <= 16u * (uint32_t)tick))
        return false;
    uint16_t bpc = u->pc, bsp = sp;
    if (j > 0) {
        const SimBound &bd = b->bounds[u->bounds + j - 1];
        bpc = bd.pc;
        bsp = (uint16_t)(sp + bd.sp);
    }
    commit(m, s.count, s.left - s.origin);
    sim.instructions += s.count;
    sim_wr2((uint16_t)(slot + SLOT_PC), bpc);
    sim_wr2((uint16_t)(slot + SLOT_SP), bsp);
    sim.extra_slices--;
    sim.slices_run++;
    m[BOARD_SLICE_CELL] = (uint8_t)tick;
    s.count = 0;
    s.origin = s.left;
    s.left = s.origin + 16u * (uint32_t)tick;
    return true;
}

// The same for a block's machine code, at its uop k.
bool jit_slice_end(SimJitCtx *ctx, uint32_t k)
{
    SliceState s{ctx->count, ctx->left, ctx->origin};
    if (!slice_goes_on(ctx->block, &ctx->block->uops[k], ctx->sp, s))
        return false;
    ctx->count = s.count, ctx->left = s.left, ctx->origin = s.origin;
    return true;
}

const char *trace_name(bool v26, uint8_t byte)
{
    const OpcodeInfo *e = byte & 1 ? nullptr : opcode_decode(byte / 2, v26);
    return e ? e->name : "???";
}

// The loop is threaded: every handler ends in its own copy of NEXT, which
// does the per-instruction bookkeeping and jumps straight to the handler of
// the next opcode byte, so each jump is predicted on its own.
// Label addresses are kept in tables and in translated blocks, so the loop
// must exist exactly once: never inlined, never cloned.
#if defined(__clang__)
#define SIM_ONE_COPY [[gnu::noinline]]
#else
#define SIM_ONE_COPY [[gnu::noinline, gnu::noclone]]
#endif
// Instructions a resumed slice steps before it looks for blocks as usual:
// a loop of that many gets back to its start.
constexpr uint32_t RESUME_STEPS = 64;
constexpr uint16_t RESUME_NONE = 0xFFFF;

template <bool Trace, bool Chip>
SIM_ONE_COPY void run(const Decoder &dec, bool v26)
{
    // Handler of every opcode byte, in each numbering; made on first use.
    static const void *handlers[2][256];
    static bool made = false;
    if (!made) {
        for (int n = 0; n < 2; n++) {
            for (int byte = 0; byte < 256; byte++) {
                uint8_t d = decoder(n == 1).code[byte];
                const void *t = &&L_illegal;
                if (d == D_INLINE_BYTES)
                    t = &&L_inline_bytes;
                else if (d != D_ILLEGAL)
                    switch ((Op)d) {
                        // every opcode of the table needs its handler here
#define PCODE_OP(id, ...) case Op::id: t = &&L_##id; break;
#include "pcode/opcodes.def"
#undef PCODE_OP
                    }
                handlers[n][byte] = t;
            }
        }
        made = true;
    }
    // Handler of every micro-operation kind, filled in the same way.
    static const void *uop_handlers[SIM_UOP_KINDS];
    if (!uop_handlers[0]) {
        int32_t kind = 0;
#define SIM_UOP(name, ...) uop_handlers[kind++] = &&L_u_##name;
#include "pcodesim/uops.def"
#undef SIM_UOP
    }
    const void *const *const handler = handlers[v26 ? 1 : 0];
    uint8_t *m = sim.mem;
    const uint16_t slot = sim.running;
    const uint16_t stat = (uint16_t)(slot + SLOT_STAT);
    Cpu c{m, sim_rd2((uint16_t)(slot + SLOT_PC)), sim_rd2((uint16_t)(slot + SLOT_SP))};
    uint32_t count = 0;
    uint8_t byte = 0;  // a step sets it before any handler reads it; not every compiler sees that
    uint16_t a, b, x;
    uint32_t la, lb;
    float fa, fb, fr;  // the uops' host floats
    double td;
    int64_t conv;
    const SimUop *u = nullptr;
    SimBlock *ublock = nullptr;
    uint32_t left = 0;    // the block's instruction where the slice ends
    uint32_t origin = 0;  // the block's instruction where the slice's count began
    // Off for the rest of the slice once it ends inside a block: the few
    // instructions left run one by one.
    bool blocks_on = !Trace && !Chip && sim_translating;
    // A slice that ended inside a block resumes there, mostly inside a loop
    // whose block starts elsewhere: the rest of the uop it ended in is
    // stepped, and the block goes on from its next uop in the uop
    // interpreter; otherwise the instructions up to a block are stepped
    // without counting towards translating blocks there, which would only
    // be the same loop again from another start.
    const uint32_t slot_index = (uint16_t)(slot - BOARD_PROC_TABLE) / BOARD_SLOT_SIZE % 32;
    bool &mid_block = sim.mid_block[slot_index];
    SimResume &resume = sim.resume[slot_index];
    // only where the slice ended: not after the host set the PC or SP
    uint32_t resume_steps =
        mid_block && c.pc == resume.end_pc && c.sp == resume.end_sp ? RESUME_STEPS : 0;
    SimBlock *into = nullptr;  // the block it goes on in
    uint32_t into_k = 0;
    mid_block = false;

#define RUNNABLE ((int8_t)m[BOARD_SLICE_CELL] > 0 && m[stat] == PROC_RUNNING)
// Fetches the next opcode byte and jumps to its handler.
#define STEP                                                                       \
    do {                                                                           \
        if constexpr (Trace)                                                       \
            printf("pc: %04lX, op: %02X (%s), sp: %04lX ... ", (long)c.pc, m[c.pc],  \
                   trace_name(v26, m[c.pc]), (long)c.sp);                          \
        byte = c.fetch1();                                                         \
        goto *handler[byte];                                                       \
    } while (0)
// The next instruction, or the block that starts there, unless the slice
// is over or the process has stopped.
#define DISPATCH                                                                   \
    do {                                                                           \
        if (!RUNNABLE)                                                             \
            goto done;                                                             \
        if (blocks_on)                                                             \
            goto u_enter;                                                          \
        STEP;                                                                      \
    } while (0)
// The end of every instruction: the trace, the slice and the system time.
#define NEXT                                                                       \
    do {                                                                           \
        if constexpr (Trace)                                                       \
            printf("sp: %04lX\n", (long)c.sp);                                     \
        tick_systime(m);                                                           \
        if ((++count & 15) == 0) {                                                 \
            m[BOARD_SLICE_CELL]--;                                                 \
            if (count >= SLICE_RUNAWAY)                                            \
                goto done;                                                         \
        }                                                                          \
        DISPATCH;                                                                  \
    } while (0)

    DISPATCH;
    L_illegal:
        printf("Illegal opcode %02X\n", byte);
        NEXT;
    L_inline_bytes: {
        uint8_t n = c.fetch1();
        c.sp = (uint16_t)(c.sp - n);
        for (uint8_t i = 0; i < n; i++)
            sim_wr1((uint16_t)(c.sp + i), c.fetch1());
        NEXT;
    }
    L_add2: b = c.pop2(); a = c.pop2(); c.push2((uint16_t)(a + b)); NEXT;
    L_sub2: b = c.pop2(); a = c.pop2(); c.push2((uint16_t)(a - b)); NEXT;
    L_mult2: b = c.pop2(); a = c.pop2(); c.push2((uint16_t)((uint32_t)a * b)); NEXT;
    L_div2: {
        int16_t sb = c.pops(), sa = c.pops();
        if (sb == 0) {
            sim_set_status(ERR_INT_DIV_ZERO);
            NEXT;
        }
        c.push2(sb == -1 ? (uint16_t)(0u - (uint16_t)sa) : (uint16_t)(sa / sb));
        NEXT;
    }
    L_bitand2: b = c.pop2(); a = c.pop2(); c.push2(a & b); NEXT;
    L_bitor2: b = c.pop2(); a = c.pop2(); c.push2(a | b); NEXT;
    L_bitxor2: b = c.pop2(); a = c.pop2(); c.push2(a ^ b); NEXT;
    L_equal2: b = c.pop2(); a = c.pop2(); c.push_bool(a == b); NEXT;
    L_lt2: b = c.pop2(); a = c.pop2(); c.push_bool((int16_t)a < (int16_t)b); NEXT;
    L_gt2: b = c.pop2(); a = c.pop2(); c.push_bool((int16_t)a > (int16_t)b); NEXT;
    L_lshift: b = c.pop2(); a = c.pop2(); c.push2(shift_word(a, (int16_t)b)); NEXT;
    L_lognot2: c.push_bool(c.pop2() == 0); NEXT;
    L_logidn2: c.push_bool(c.pop2() != 0); NEXT;
    L_bitnot2: c.push2((uint16_t)~c.pop2()); NEXT;
    L_neg2: c.push2((uint16_t)(0u - c.pop2())); NEXT;
    L_add4: lb = c.pop4(); la = c.pop4(); c.push4(la + lb); NEXT;
    L_sub4: lb = c.pop4(); la = c.pop4(); c.push4(la - lb); NEXT;
    L_mult4: lb = c.pop4(); la = c.pop4(); c.push4(la * lb); NEXT;
    L_lt4: lb = c.pop4(); la = c.pop4(); c.push_bool((int32_t)la < (int32_t)lb); NEXT;
    L_gt4: lb = c.pop4(); la = c.pop4(); c.push_bool((int32_t)la > (int32_t)lb); NEXT;
    L_equal4: lb = c.pop4(); la = c.pop4(); c.push_bool(la == lb); NEXT;
    L_neg4: c.push4(0u - c.pop4()); NEXT;
    L_push2: c.push2(c.fetch2()); NEXT;
    L_push4: c.push4(c.fetch4()); NEXT;
    L_pop2: c.sp = (uint16_t)(c.sp + 2); NEXT;
    L_pop4: c.sp = (uint16_t)(c.sp + 4); NEXT;
    // Instructions run so far: with the chip on, its time at an access.
#define NOW (sim.instructions + count)
    L_peeki1: c.push2(ld1<Chip>(c.fetch2(), NOW)); NEXT;
    L_peeki2: c.push2(ld2<Chip>(c.fetch2(), NOW)); NEXT;
    L_peeki4: c.push4(ld4<Chip>(c.fetch2(), NOW)); NEXT;
    L_peek1: c.push2(ld1<Chip>(c.pop2(), NOW)); NEXT;
    L_peek2: c.push2(ld2<Chip>(c.pop2(), NOW)); NEXT;
    L_peek4: c.push4(ld4<Chip>(c.pop2(), NOW)); NEXT;
    L_speek2: x = (uint16_t)(c.sp + c.fetch1()); c.push2(sim_rd2(x)); NEXT;
    L_speek4: x = (uint16_t)(c.sp + c.fetch1()); c.push4(sim_rd4(x)); NEXT;
    L_pokei1: x = c.fetch2(); st1<Chip>(x, (uint8_t)c.pop2(), NOW); NEXT;
    L_pokei2: x = c.fetch2(); st2<Chip>(x, c.pop2(), NOW); NEXT;
    L_pokei4: x = c.fetch2(); st4<Chip>(x, c.pop4(), NOW); NEXT;
    L_poke1: a = c.pop2(); x = c.pop2(); st1<Chip>(x, (uint8_t)a, NOW); NEXT;
    L_poke2: a = c.pop2(); x = c.pop2(); st2<Chip>(x, a, NOW); NEXT;
    L_poke4: la = c.pop4(); x = c.pop2(); st4<Chip>(x, la, NOW); NEXT;
    L_poke1nopop: a = c.pop2(); x = c.pop2(); st1<Chip>(x, (uint8_t)a, NOW); c.push2(a); NEXT;
    L_poke2nopop: a = c.pop2(); x = c.pop2(); st2<Chip>(x, a, NOW); c.push2(a); NEXT;
    L_poke4nopop: la = c.pop4(); x = c.pop2(); st4<Chip>(x, la, NOW); c.push4(la); NEXT;
    L_bitset:
        a = c.pop2(); x = c.pop2(); st1<Chip>(x, ld1<Chip>(x, NOW) | (uint8_t)a, NOW); NEXT;
    L_bitclear:
        a = c.pop2(); x = c.pop2(); st1<Chip>(x, ld1<Chip>(x, NOW) & (uint8_t)~a, NOW); NEXT;
    L_spoke2:
        b = c.fetch1(); a = c.pop2();
        sim_wr2((uint16_t)(c.sp + (uint8_t)(b - 2)), a);
        NEXT;
    L_spoke4:
        b = c.fetch1(); la = c.pop4();
        sim_wr4((uint16_t)(c.sp + (uint8_t)(b - 4)), la);
        NEXT;
    L_jumpi: c.pc = c.fetch2(); NEXT;
    L_jump: c.pc = c.pop2(); NEXT;
    L_jfalse: x = c.fetch2(); if (c.pop2() == 0) c.pc = x; NEXT;
    L_jtrue: x = c.fetch2(); if (c.pop2() != 0) c.pc = x; NEXT;
    L_jpfalse:
        x = c.fetch2();
        if (c.pop2() == 0) {
            c.pc = x;
            c.push2(0);
        }
        NEXT;
    L_jptrue:
        x = c.fetch2();
        if (c.pop2() != 0) {
            c.pc = x;
            c.push2(1);
        }
        NEXT;
    L_mret0:
        c.sp = (uint16_t)(c.sp + c.fetch2());
        { ret(c, c.pop2()); NEXT; }
    L_mret2:
        b = c.fetch2(); a = c.pop2();
        c.sp = (uint16_t)(c.sp + b - 2);
        x = c.pop2();
        c.push2(a);
        { ret(c, x); NEXT; }
    L_mret4:
        b = c.fetch2(); la = c.pop4();
        c.sp = (uint16_t)(c.sp + b - 2);
        x = c.pop2();
        c.push4(la);
        { ret(c, x); NEXT; }
    L_aref1:
    L_aref2:
    L_aref4:
    L_aref_arb: { array_ref(c, (Op)dec.code[byte]); NEXT; }
    L_addsp: c.sp = (uint16_t)(c.sp + c.fetch2()); NEXT;
    L_sprel: x = c.fetch2(); c.push2((uint16_t)(c.sp + x)); NEXT;
    // A procedure's entry: a frame that would reach below the process's
    // stack area stops it, as the board does, before it overwrites what lies
    // there. A stack moved elsewhere (_init_globals builds the globals with
    // setsp) is not this process's area and is not checked.
    L_checkstack:
        x = c.fetch2();
        if (stack_overflows(c.sp, x, slot))
            sim_set_status(ERR_STACK_SPACE);
        NEXT;
    L_setsp: c.sp = c.pop2(); NEXT;
    L_fl2int:
        if (float_to_int(c.popf(), -32768.0, 32767.0, &conv))
            c.push2((uint16_t)conv);
        NEXT;
    L_int2fl: c.pushf(c.pops()); NEXT;
    L_fl2lng:
        if (float_to_int(c.popf(), -2147483648.0, 2147483647.0, &conv))
            c.push4((uint32_t)conv);
        NEXT;
    L_lng2fl: c.pushf((int32_t)c.pop4()); NEXT;
    L_fadd:
    L_fsub:
    L_fmult:
    L_fdiv:
    L_fequal:
    L_flt:
    L_fgt:
    L_fx2y:
        on_copy(c, [op = (Op)dec.code[byte]](Cpu &t) { float_binary(t, op); });
        NEXT;
    L_fneg:
    L_fsqrt:
    L_fexp:
    L_f10tx:
    L_fln:
    L_flog:
    L_fatan:
    L_fsin:
    L_fcos:
    L_ftan:
        on_copy(c, [op = (Op)dec.code[byte]](Cpu &t) { float_unary(t, op); });
        NEXT;
    L_fl2ascii: x = c.fetch2(); sim_fl2ascii(x, c.popf()); NEXT;
    L_print2: sim_print_one('x', c.pop2()); NEXT;
    L_printstr: sim_print_one('s', c.pop2()); NEXT;
    L_printchar: sim_print_one('c', c.pop2()); NEXT;
    L_printf: {
        uint16_t n = c.pop2();
        c.sp = (uint16_t)(c.sp + n);
        uint16_t cursor = c.sp;
        uint16_t s = c.pop2();
        sim_printf((uint16_t)(s + 2), cursor);
        c.push2(0);
        NEXT;
    }
    L_startproc: { on_copy(c, start_process); NEXT; }
    L_haltnotify: { sim_set_status(PROC_HALTED); NEXT; }
    L_killproc: c.push2(sim_kill_process(c.pop2())); NEXT;
    // The firmware gives up the processor: the slice ends here.
    L_defer: sim_wr1(BOARD_SLICE_CELL, 0); NEXT;
    L_systime: c.push4(sim_rd4(BOARD_SYSTIME)); NEXT;
    L_loadreg: x = c.fetch1(); sim.regs[x] = c.pop2(); NEXT;
    L_fetchreg: c.push2(sim.regs[c.fetch1()]); NEXT;
    L_bench: c.push2(1000); NEXT;
    L_callml:
        if constexpr (Chip) {
            a = c.pop2();
            x = c.pop2();
            if (!sim_chip_callml(x, a, NOW, b))
                sim_set_status(PCODESIM_CHIP_ERROR);
            c.push2(b);
            NEXT;
        }
        c.pop2(); c.pop2(); c.push2(0); NEXT;
#undef NOW
    L_initint: NEXT;

    // Translated blocks. The instruction count, the system time and the
    // slice cell are brought up to date when a block is left.
#define COMMIT(instructions) commit(m, count, (instructions))
// Instructions left before the slice ends (the slice cell is above 0).
#define SLICE_LEFT                                                                 \
    do {                                                                           \
        left = (count & ~15u) + 16u * (uint32_t)(int8_t)m[BOARD_SLICE_CELL] - count; \
        if (left > SLICE_RUNAWAY - count)                                          \
            left = SLICE_RUNAWAY - count;                                          \
    } while (0)
#define UOP(name) L_u_##name: if (u->end > left) goto u_slice_end;
#define UNEXT do { u++; goto *u->handler; } while (0)
#define UEXIT(target) do { c.pc = (target); COMMIT(u->end - origin); goto u_left; } while (0)
#define S c.sp
#define RCHK(a, size) if ((a) < 64u || (a) > 65536u - (size)) goto u_bail;
#define WCHK(a, size)                                                              \
    if ((a) > 65536u - (size) ||                                                   \
        (sim_line_flags[(a) >> SIM_LINE_SHIFT] | sim_line_flags[((a) + (size) - 1) >> SIM_LINE_SHIFT])) \
        goto u_bail;

u_enter: {
    SimBlock *b = sim_block_at[c.pc];
    if (!b) [[unlikely]] {
        if (resume_steps > 0) {
            // past the rest of the uop the slice ended in, the next uop
            resume_steps--;
            if (c.pc == resume.pc && c.sp == resume.sp) {
                into = sim_block_at[resume.start];
                into_k = resume.k;
                if (into && into_k < into->uops.size() && into->uops[into_k].pc == c.pc)
                    goto u_into;
            }
            STEP;
        }
        // code runs a few times before it is worth translating
        if (++sim_visits[c.pc] < SIM_VISITS_TO_TRANSLATE)
            STEP;
        b = sim_translate(c.pc, uop_handlers);
    }
    resume_steps = 0;
    // blocks that keep being entered get machine code
    if (!b->code && b->entries < SIM_ENTRIES_TO_COMPILE) [[unlikely]] {
        if (++b->entries == SIM_ENTRIES_TO_COMPILE && b->uops[0].kind != U_step)
            sim_jit_compile(b, jit_slice_end);
    }
    int32_t lo = c.sp + b->sp_lo, hi = c.sp + b->sp_hi;
    if (lo < 0 || hi > 65536 ||
        (hi > lo && sim_line_prefix[((hi - 1) >> SIM_LINE_SHIFT) + 1] !=
                        sim_line_prefix[lo >> SIM_LINE_SHIFT]))
        STEP;
    SLICE_LEFT;
    ublock = b;
    origin = 0;
    u = b->uops.data();
    if (b->code)
        goto u_code;
    goto *u->handler;
}
    // A slice that ended inside a block goes on there in the uop
    // interpreter, up to the block's end or the next time round its loop.
u_into: {
    const SimUop *iu = &into->uops[into_k];
    int32_t entry = c.sp - iu->sp;
    int32_t lo = entry + into->sp_lo, hi = entry + into->sp_hi;
    if (lo < 0 || hi > 65536 ||
        (hi > lo && sim_line_prefix[((hi - 1) >> SIM_LINE_SHIFT) + 1] !=
                        sim_line_prefix[lo >> SIM_LINE_SHIFT]))
        STEP;
    resume_steps = 0;
    SLICE_LEFT;
    origin = iu->begin;
    left += origin;
    ublock = into;
    u = iu;
    goto *u->handler;
}
    // The block's machine code, up to the uop it leaves to the handlers.
u_code: {
    SimJitCtx ctx{left, count, origin, c.sp, stat, ublock, 0};
    uint32_t k = ((SimJitCode)ublock->code)(m, &ctx);
    c.sp = ctx.sp, count = ctx.count, left = ctx.left, origin = ctx.origin;
    ublock = const_cast<SimBlock *>(ctx.block);  // the code may have gone on into other blocks
    if (k >= SIM_JIT_LEFT) {
        if (k == SIM_JIT_LOOPED)
            goto u_looped;
        c.pc = (uint16_t)k;
        goto u_left;
    }
    u = ublock->uops.data() + k;
    goto *u->handler;
}
    // The slice ends inside this uop. Slot 0 running alone just goes on with
    // its next slice: what the scheduler does between the two is done here,
    // with the PC and SP of the instruction boundary where the slice ended.
    // Otherwise the rest of the slice runs instruction by instruction.
u_slice_end: {
    SliceState s{count, left, origin};
    if (slice_goes_on(ublock, u, c.sp, s)) {
        count = s.count, left = s.left, origin = s.origin;
        goto *u->handler;
    }
    // where the next uop starts: the next slice goes on there
    size_t next = (size_t)(u - ublock->uops.data()) + 1;
    resume.k = RESUME_NONE;
    if (next < ublock->uops.size()) {
        resume.start = ublock->start;
        resume.k = (uint16_t)next;
        resume.pc = ublock->uops[next].pc;
        resume.sp = (uint16_t)(c.sp + ublock->uops[next].sp - u->sp);
    }
}
    blocks_on = false;
u_bail:
    c.pc = u->pc;
    COMMIT(u->begin - origin);
    if (count >= SLICE_RUNAWAY || !RUNNABLE)
        goto done;
    STEP;
u_left:
    if (count >= SLICE_RUNAWAY)
        goto done;
    DISPATCH;

L_u_end:
    c.pc = u->pc;
    if (u->begin == origin)
        STEP;
    COMMIT(u->begin - origin);
    goto u_left;
L_u_loop:
    if (u->end > left)
        goto u_slice_end;
    COMMIT(u->end - origin);
u_looped:
    c.pc = ublock->start;
    if (count >= SLICE_RUNAWAY || !RUNNABLE)
        goto done;
    SLICE_LEFT;
    origin = 0;
    u = ublock->uops.data();
    if (ublock->code)
        goto u_code;
    // a loop's times round count as entries
    if (++ublock->entries == SIM_ENTRIES_TO_COMPILE) [[unlikely]] {
        sim_jit_compile(ublock, jit_slice_end);
        if (ublock->code)
            goto u_code;
    }
    goto *u->handler;
UOP(nop) UNEXT;
L_u_step:
    STEP;

#include "pcodesim/uop_handlers.inc"
#undef WCHK
#undef RCHK
#undef S
#undef UEXIT
#undef UNEXT
#undef UOP
#undef SLICE_LEFT
#undef COMMIT

done:
    mid_block = !blocks_on && !Trace && !Chip && sim_translating;
    resume.end_pc = c.pc;
    resume.end_sp = c.sp;
    sim.instructions += count;
    sim_wr2((uint16_t)(slot + SLOT_PC), c.pc);
    sim_wr2((uint16_t)(slot + SLOT_SP), c.sp);
    // Slot 0 alone in the ring, still running: its next slice follows at
    // once, as the scheduler would give it, without leaving the loop.
    if constexpr (!Trace) {
        if (sim.extra_slices > 0 && slot == BOARD_PROC_TABLE && !sim.status_changed &&
            m[stat] == PROC_RUNNING && !(m[BOARD_CONTROL] & CONTROL_ERROR) &&
            sim_rd2((uint16_t)(slot + SLOT_NEXT)) == slot) {
            sim.extra_slices--;
            sim.slices_run++;
            sim_wr1(BOARD_SLICE_CELL, sim_rd1((uint16_t)(slot + SLOT_TICK)));
            count = 0;
            blocks_on = !Chip && sim_translating;
            resume_steps = mid_block ? RESUME_STEPS : 0;
            mid_block = false;
            DISPATCH;
        }
    }
#undef NEXT
#undef DISPATCH
#undef STEP
#undef RUNNABLE
}

} // namespace

void pcodesim_set_v26(bool v26)
{
    if (v26 != sim.v26)
        sim_translations_flush();
    sim.v26 = v26;
}

void sim_execute_slice()
{
    const Decoder &dec = decoder(sim.v26);
    if (sim_chip_on) [[unlikely]] {
        if (pcodesim_debug)
            run<true, true>(dec, sim.v26);
        else
            run<false, true>(dec, sim.v26);
    } else if (pcodesim_debug) {
        run<true, false>(dec, sim.v26);
    } else {
        run<false, false>(dec, sim.v26);
    }
}
