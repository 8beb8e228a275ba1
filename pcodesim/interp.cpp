// The pcode interpreter: one slice of the running process.
//
// PC and SP live in locals for the whole slice and are stored back to the
// process slot at its end; everything else the program can observe (the
// system time, the slice cell, statuses) is kept in board memory as it
// changes. The loop is compiled once with the trace and once without.
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "boardlink/board_map.h"
#include "codegen/opcodes.h"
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
        int32_t n = opcode_number_in(e.op, v26);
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

const char *trace_name(bool v26, uint8_t byte)
{
    const OpcodeInfo *e = byte & 1 ? nullptr : opcode_decode(byte / 2, v26);
    return e ? e->name : "???";
}

// The loop is threaded: every handler ends in its own copy of NEXT, which
// does the per-instruction bookkeeping and jumps straight to the handler of
// the next opcode byte, so each jump is predicted on its own.
template <bool Trace>
[[gnu::noinline]] void run(const Decoder &dec, bool v26)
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
                        case Op::add2: t = &&L_add2; break;
                        case Op::sub2: t = &&L_sub2; break;
                        case Op::mult2: t = &&L_mult2; break;
                        case Op::div2: t = &&L_div2; break;
                        case Op::bitand2: t = &&L_bitand2; break;
                        case Op::bitor2: t = &&L_bitor2; break;
                        case Op::bitxor2: t = &&L_bitxor2; break;
                        case Op::equal2: t = &&L_equal2; break;
                        case Op::lt2: t = &&L_lt2; break;
                        case Op::gt2: t = &&L_gt2; break;
                        case Op::lshift: t = &&L_lshift; break;
                        case Op::lognot2: t = &&L_lognot2; break;
                        case Op::logidn2: t = &&L_logidn2; break;
                        case Op::bitnot2: t = &&L_bitnot2; break;
                        case Op::neg2: t = &&L_neg2; break;
                        case Op::add4: t = &&L_add4; break;
                        case Op::sub4: t = &&L_sub4; break;
                        case Op::mult4: t = &&L_mult4; break;
                        case Op::lt4: t = &&L_lt4; break;
                        case Op::gt4: t = &&L_gt4; break;
                        case Op::equal4: t = &&L_equal4; break;
                        case Op::neg4: t = &&L_neg4; break;
                        case Op::push2: t = &&L_push2; break;
                        case Op::push4: t = &&L_push4; break;
                        case Op::pop2: t = &&L_pop2; break;
                        case Op::pop4: t = &&L_pop4; break;
                        case Op::peeki1: t = &&L_peeki1; break;
                        case Op::peeki2: t = &&L_peeki2; break;
                        case Op::peeki4: t = &&L_peeki4; break;
                        case Op::peek1: t = &&L_peek1; break;
                        case Op::peek2: t = &&L_peek2; break;
                        case Op::peek4: t = &&L_peek4; break;
                        case Op::speek2: t = &&L_speek2; break;
                        case Op::speek4: t = &&L_speek4; break;
                        case Op::pokei1: t = &&L_pokei1; break;
                        case Op::pokei2: t = &&L_pokei2; break;
                        case Op::pokei4: t = &&L_pokei4; break;
                        case Op::poke1: t = &&L_poke1; break;
                        case Op::poke2: t = &&L_poke2; break;
                        case Op::poke4: t = &&L_poke4; break;
                        case Op::poke1nopop: t = &&L_poke1nopop; break;
                        case Op::poke2nopop: t = &&L_poke2nopop; break;
                        case Op::poke4nopop: t = &&L_poke4nopop; break;
                        case Op::bitset: t = &&L_bitset; break;
                        case Op::bitclear: t = &&L_bitclear; break;
                        case Op::spoke2: t = &&L_spoke2; break;
                        case Op::spoke4: t = &&L_spoke4; break;
                        case Op::jumpi: t = &&L_jumpi; break;
                        case Op::jump: t = &&L_jump; break;
                        case Op::jfalse: t = &&L_jfalse; break;
                        case Op::jtrue: t = &&L_jtrue; break;
                        case Op::jpfalse: t = &&L_jpfalse; break;
                        case Op::jptrue: t = &&L_jptrue; break;
                        case Op::mret0: t = &&L_mret0; break;
                        case Op::mret2: t = &&L_mret2; break;
                        case Op::mret4: t = &&L_mret4; break;
                        case Op::aref1: t = &&L_aref1; break;
                        case Op::aref2: t = &&L_aref2; break;
                        case Op::aref4: t = &&L_aref4; break;
                        case Op::aref_arb: t = &&L_aref_arb; break;
                        case Op::addsp: t = &&L_addsp; break;
                        case Op::sprel: t = &&L_sprel; break;
                        case Op::checkstack: t = &&L_checkstack; break;
                        case Op::setsp: t = &&L_setsp; break;
                        case Op::fl2int: t = &&L_fl2int; break;
                        case Op::int2fl: t = &&L_int2fl; break;
                        case Op::fl2lng: t = &&L_fl2lng; break;
                        case Op::lng2fl: t = &&L_lng2fl; break;
                        case Op::fadd: t = &&L_fadd; break;
                        case Op::fsub: t = &&L_fsub; break;
                        case Op::fmult: t = &&L_fmult; break;
                        case Op::fdiv: t = &&L_fdiv; break;
                        case Op::fequal: t = &&L_fequal; break;
                        case Op::flt: t = &&L_flt; break;
                        case Op::fgt: t = &&L_fgt; break;
                        case Op::fx2y: t = &&L_fx2y; break;
                        case Op::fneg: t = &&L_fneg; break;
                        case Op::fsqrt: t = &&L_fsqrt; break;
                        case Op::fexp: t = &&L_fexp; break;
                        case Op::f10tx: t = &&L_f10tx; break;
                        case Op::fln: t = &&L_fln; break;
                        case Op::flog: t = &&L_flog; break;
                        case Op::fatan: t = &&L_fatan; break;
                        case Op::fsin: t = &&L_fsin; break;
                        case Op::fcos: t = &&L_fcos; break;
                        case Op::ftan: t = &&L_ftan; break;
                        case Op::fl2ascii: t = &&L_fl2ascii; break;
                        case Op::print2: t = &&L_print2; break;
                        case Op::printstr: t = &&L_printstr; break;
                        case Op::printchar: t = &&L_printchar; break;
                        case Op::printf: t = &&L_printf; break;
                        case Op::startproc: t = &&L_startproc; break;
                        case Op::haltnotify: t = &&L_haltnotify; break;
                        case Op::killproc: t = &&L_killproc; break;
                        case Op::defer: t = &&L_defer; break;
                        case Op::systime: t = &&L_systime; break;
                        case Op::loadreg: t = &&L_loadreg; break;
                        case Op::fetchreg: t = &&L_fetchreg; break;
                        case Op::bench: t = &&L_bench; break;
                        case Op::callml: t = &&L_callml; break;
                        case Op::initint: t = &&L_initint; break;
                    }
                handlers[n][byte] = t;
            }
        }
        made = true;
    }
    const void *const *const handler = handlers[v26 ? 1 : 0];
    uint8_t *m = sim.mem;
    const uint16_t slot = sim.running;
    const uint16_t stat = (uint16_t)(slot + SLOT_STAT);
    Cpu c{m, sim_rd2((uint16_t)(slot + SLOT_PC)), sim_rd2((uint16_t)(slot + SLOT_SP))};
    uint32_t count = 0;
    uint8_t byte;
    uint16_t a, b, x;
    uint32_t la, lb;
    int64_t conv;

// Fetches the next opcode byte and jumps to its handler, unless the slice
// is over or the process has stopped.
#define DISPATCH                                                                   \
    do {                                                                           \
        if (!((int8_t)m[BOARD_SLICE_CELL] > 0 && m[stat] == PROC_RUNNING))          \
            goto done;                                                             \
        if constexpr (Trace)                                                       \
            printf("pc: %04lX, op: %02X (%s), sp: %04lX ... ", (long)c.pc, m[c.pc],  \
                   trace_name(v26, m[c.pc]), (long)c.sp);                          \
        byte = c.fetch1();                                                         \
        goto *handler[byte];                                                       \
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
            c.m[(uint16_t)(c.sp + i)] = c.fetch1();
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
    L_peeki1: c.push2(sim_rd1(c.fetch2())); NEXT;
    L_peeki2: c.push2(sim_rd2(c.fetch2())); NEXT;
    L_peeki4: c.push4(sim_rd4(c.fetch2())); NEXT;
    L_peek1: c.push2(sim_rd1(c.pop2())); NEXT;
    L_peek2: c.push2(sim_rd2(c.pop2())); NEXT;
    L_peek4: c.push4(sim_rd4(c.pop2())); NEXT;
    L_speek2: x = (uint16_t)(c.sp + c.fetch1()); c.push2(sim_rd2(x)); NEXT;
    L_speek4: x = (uint16_t)(c.sp + c.fetch1()); c.push4(sim_rd4(x)); NEXT;
    L_pokei1: x = c.fetch2(); sim_wr1(x, (uint8_t)c.pop2()); NEXT;
    L_pokei2: x = c.fetch2(); sim_wr2(x, c.pop2()); NEXT;
    L_pokei4: x = c.fetch2(); sim_wr4(x, c.pop4()); NEXT;
    L_poke1: a = c.pop2(); x = c.pop2(); sim_wr1(x, (uint8_t)a); NEXT;
    L_poke2: a = c.pop2(); x = c.pop2(); sim_wr2(x, a); NEXT;
    L_poke4: la = c.pop4(); x = c.pop2(); sim_wr4(x, la); NEXT;
    L_poke1nopop: a = c.pop2(); x = c.pop2(); sim_wr1(x, (uint8_t)a); c.push2(a); NEXT;
    L_poke2nopop: a = c.pop2(); x = c.pop2(); sim_wr2(x, a); c.push2(a); NEXT;
    L_poke4nopop: la = c.pop4(); x = c.pop2(); sim_wr4(x, la); c.push4(la); NEXT;
    L_bitset: a = c.pop2(); x = c.pop2(); sim_wr1(x, sim_rd1(x) | (uint8_t)a); NEXT;
    L_bitclear: a = c.pop2(); x = c.pop2(); sim_wr1(x, sim_rd1(x) & (uint8_t)~a); NEXT;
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
    L_callml: c.pop2(); c.pop2(); c.push2(0); NEXT;
    L_initint: NEXT;

done:
#undef NEXT
#undef DISPATCH
    sim.instructions += count;
    sim_wr2((uint16_t)(slot + SLOT_PC), c.pc);
    sim_wr2((uint16_t)(slot + SLOT_SP), c.sp);
}

} // namespace

void pcodesim_set_v26(bool v26) { sim.v26 = v26; }

void sim_execute_slice()
{
    const Decoder &dec = decoder(sim.v26);
    if (pcodesim_debug)
        run<true>(dec, sim.v26);
    else
        run<false>(dec, sim.v26);
}
