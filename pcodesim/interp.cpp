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

struct Cpu {
    uint8_t *m;
    uint16_t pc;
    uint16_t sp;

    uint8_t fetch1() { return m[pc++]; }
    uint16_t fetch2()
    {
        uint16_t v = sim_rd2(pc);
        pc = (uint16_t)(pc + 2);
        return v;
    }
    uint32_t fetch4()
    {
        uint32_t v = sim_rd4(pc);
        pc = (uint16_t)(pc + 4);
        return v;
    }
    void push2(uint16_t v)
    {
        sp = (uint16_t)(sp - 2);
        sim_wr2(sp, v);
    }
    void push4(uint32_t v)
    {
        sp = (uint16_t)(sp - 4);
        sim_wr4(sp, v);
    }
    uint16_t pop2()
    {
        uint16_t v = sim_rd2(sp);
        sp = (uint16_t)(sp + 2);
        return v;
    }
    uint32_t pop4()
    {
        uint32_t v = sim_rd4(sp);
        sp = (uint16_t)(sp + 4);
        return v;
    }
    int16_t pops() { return (int16_t)pop2(); }
    double popf() { return sim_float_value(pop4()); }
    void pushf(double x) { push4(sim_float_bits(x)); }
    void push_bool(bool b) { push2(b ? 1 : 0); }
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

void float_unary(Cpu &c, Op op)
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

void float_binary(Cpu &c, Op op)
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

void start_process(Cpu &c)
{
    uint16_t stack_size = c.pop2();
    uint16_t slice = c.pop2();
    uint16_t entry = c.pop2();
    uint16_t n = c.pop2();
    uint16_t frame = c.sp;
    c.sp = (uint16_t)(c.sp + n);
    c.push2(sim_start_process(stack_size, slice, entry, frame, n));
}

// Runs a rare, long operation on a copy of the loop's Cpu.
template <typename F>
void on_copy(Cpu &c, F f)
{
    Cpu t = c;
    f(t);
    c = t;
}

// Inlined into the slice loop: the loop's Cpu then never leaves registers.
// Long helpers get a copy (on_copy), since a Cpu whose address escapes would
// have to be reloaded after every store into board memory.
[[gnu::always_inline]] inline void execute(Cpu &c, uint8_t byte, uint8_t d)
{
    uint16_t a, b, x;
    uint32_t la, lb;
    int64_t conv;
    switch (d) {
    case D_ILLEGAL:
        printf("Illegal opcode %02X\n", byte);
        return;
    case D_INLINE_BYTES: {
        uint8_t n = c.fetch1();
        c.sp = (uint16_t)(c.sp - n);
        for (uint8_t i = 0; i < n; i++)
            c.m[(uint16_t)(c.sp + i)] = c.fetch1();
        return;
    }
    }
    switch ((Op)d) {
    case Op::add2: b = c.pop2(); a = c.pop2(); c.push2((uint16_t)(a + b)); return;
    case Op::sub2: b = c.pop2(); a = c.pop2(); c.push2((uint16_t)(a - b)); return;
    case Op::mult2: b = c.pop2(); a = c.pop2(); c.push2((uint16_t)((uint32_t)a * b)); return;
    case Op::div2: {
        int16_t sb = c.pops(), sa = c.pops();
        if (sb == 0)
            return sim_set_status(ERR_INT_DIV_ZERO);
        c.push2(sb == -1 ? (uint16_t)(0u - (uint16_t)sa) : (uint16_t)(sa / sb));
        return;
    }
    case Op::bitand2: b = c.pop2(); a = c.pop2(); c.push2(a & b); return;
    case Op::bitor2: b = c.pop2(); a = c.pop2(); c.push2(a | b); return;
    case Op::bitxor2: b = c.pop2(); a = c.pop2(); c.push2(a ^ b); return;
    case Op::equal2: b = c.pop2(); a = c.pop2(); c.push_bool(a == b); return;
    case Op::lt2: b = c.pop2(); a = c.pop2(); c.push_bool((int16_t)a < (int16_t)b); return;
    case Op::gt2: b = c.pop2(); a = c.pop2(); c.push_bool((int16_t)a > (int16_t)b); return;
    case Op::lshift: b = c.pop2(); a = c.pop2(); c.push2(shift_word(a, (int16_t)b)); return;
    case Op::lognot2: c.push_bool(c.pop2() == 0); return;
    case Op::logidn2: c.push_bool(c.pop2() != 0); return;
    case Op::bitnot2: c.push2((uint16_t)~c.pop2()); return;
    case Op::neg2: c.push2((uint16_t)(0u - c.pop2())); return;
    case Op::add4: lb = c.pop4(); la = c.pop4(); c.push4(la + lb); return;
    case Op::sub4: lb = c.pop4(); la = c.pop4(); c.push4(la - lb); return;
    case Op::mult4: lb = c.pop4(); la = c.pop4(); c.push4(la * lb); return;
    case Op::lt4: lb = c.pop4(); la = c.pop4(); c.push_bool((int32_t)la < (int32_t)lb); return;
    case Op::gt4: lb = c.pop4(); la = c.pop4(); c.push_bool((int32_t)la > (int32_t)lb); return;
    case Op::equal4: lb = c.pop4(); la = c.pop4(); c.push_bool(la == lb); return;
    case Op::neg4: c.push4(0u - c.pop4()); return;
    case Op::push2: c.push2(c.fetch2()); return;
    case Op::push4: c.push4(c.fetch4()); return;
    case Op::pop2: c.sp = (uint16_t)(c.sp + 2); return;
    case Op::pop4: c.sp = (uint16_t)(c.sp + 4); return;
    case Op::peeki1: c.push2(sim_rd1(c.fetch2())); return;
    case Op::peeki2: c.push2(sim_rd2(c.fetch2())); return;
    case Op::peeki4: c.push4(sim_rd4(c.fetch2())); return;
    case Op::peek1: c.push2(sim_rd1(c.pop2())); return;
    case Op::peek2: c.push2(sim_rd2(c.pop2())); return;
    case Op::peek4: c.push4(sim_rd4(c.pop2())); return;
    case Op::speek2: x = (uint16_t)(c.sp + c.fetch1()); c.push2(sim_rd2(x)); return;
    case Op::speek4: x = (uint16_t)(c.sp + c.fetch1()); c.push4(sim_rd4(x)); return;
    case Op::pokei1: x = c.fetch2(); sim_wr1(x, (uint8_t)c.pop2()); return;
    case Op::pokei2: x = c.fetch2(); sim_wr2(x, c.pop2()); return;
    case Op::pokei4: x = c.fetch2(); sim_wr4(x, c.pop4()); return;
    case Op::poke1: a = c.pop2(); x = c.pop2(); sim_wr1(x, (uint8_t)a); return;
    case Op::poke2: a = c.pop2(); x = c.pop2(); sim_wr2(x, a); return;
    case Op::poke4: la = c.pop4(); x = c.pop2(); sim_wr4(x, la); return;
    case Op::poke1nopop: a = c.pop2(); x = c.pop2(); sim_wr1(x, (uint8_t)a); c.push2(a); return;
    case Op::poke2nopop: a = c.pop2(); x = c.pop2(); sim_wr2(x, a); c.push2(a); return;
    case Op::poke4nopop: la = c.pop4(); x = c.pop2(); sim_wr4(x, la); c.push4(la); return;
    case Op::bitset: a = c.pop2(); x = c.pop2(); sim_wr1(x, sim_rd1(x) | (uint8_t)a); return;
    case Op::bitclear: a = c.pop2(); x = c.pop2(); sim_wr1(x, sim_rd1(x) & (uint8_t)~a); return;
    case Op::spoke2:
        b = c.fetch1(); a = c.pop2();
        sim_wr2((uint16_t)(c.sp + (uint8_t)(b - 2)), a);
        return;
    case Op::spoke4:
        b = c.fetch1(); la = c.pop4();
        sim_wr4((uint16_t)(c.sp + (uint8_t)(b - 4)), la);
        return;
    case Op::jumpi: c.pc = c.fetch2(); return;
    case Op::jump: c.pc = c.pop2(); return;
    case Op::jfalse: x = c.fetch2(); if (c.pop2() == 0) c.pc = x; return;
    case Op::jtrue: x = c.fetch2(); if (c.pop2() != 0) c.pc = x; return;
    case Op::jpfalse:
        x = c.fetch2();
        if (c.pop2() == 0) {
            c.pc = x;
            c.push2(0);
        }
        return;
    case Op::jptrue:
        x = c.fetch2();
        if (c.pop2() != 0) {
            c.pc = x;
            c.push2(1);
        }
        return;
    case Op::mret0:
        c.sp = (uint16_t)(c.sp + c.fetch2());
        return ret(c, c.pop2());
    case Op::mret2:
        b = c.fetch2(); a = c.pop2();
        c.sp = (uint16_t)(c.sp + b - 2);
        x = c.pop2();
        c.push2(a);
        return ret(c, x);
    case Op::mret4:
        b = c.fetch2(); la = c.pop4();
        c.sp = (uint16_t)(c.sp + b - 2);
        x = c.pop2();
        c.push4(la);
        return ret(c, x);
    case Op::aref1:
    case Op::aref2:
    case Op::aref4:
    case Op::aref_arb: return array_ref(c, (Op)d);
    case Op::addsp: c.sp = (uint16_t)(c.sp + c.fetch2()); return;
    case Op::sprel: x = c.fetch2(); c.push2((uint16_t)(c.sp + x)); return;
    case Op::checkstack: c.fetch2(); return;
    case Op::setsp: c.sp = c.pop2(); return;
    case Op::fl2int:
        if (float_to_int(c.popf(), -32768.0, 32767.0, &conv))
            c.push2((uint16_t)conv);
        return;
    case Op::int2fl: c.pushf(c.pops()); return;
    case Op::fl2lng:
        if (float_to_int(c.popf(), -2147483648.0, 2147483647.0, &conv))
            c.push4((uint32_t)conv);
        return;
    case Op::lng2fl: c.pushf((int32_t)c.pop4()); return;
    case Op::fadd:
    case Op::fsub:
    case Op::fmult:
    case Op::fdiv:
    case Op::fequal:
    case Op::flt:
    case Op::fgt:
    case Op::fx2y: return on_copy(c, [d](Cpu &t) { float_binary(t, (Op)d); });
    case Op::fneg:
    case Op::fsqrt:
    case Op::fexp:
    case Op::f10tx:
    case Op::fln:
    case Op::flog:
    case Op::fatan:
    case Op::fsin:
    case Op::fcos:
    case Op::ftan: return on_copy(c, [d](Cpu &t) { float_unary(t, (Op)d); });
    case Op::fl2ascii: x = c.fetch2(); sim_fl2ascii(x, c.popf()); return;
    case Op::print2: sim_print_one('x', c.pop2()); return;
    case Op::printstr: sim_print_one('s', c.pop2()); return;
    case Op::printchar: sim_print_one('c', c.pop2()); return;
    case Op::printf: {
        uint16_t n = c.pop2();
        c.sp = (uint16_t)(c.sp + n);
        uint16_t slot = c.sp;
        uint16_t s = c.pop2();
        sim_printf((uint16_t)(s + 2), slot);
        c.push2(0);
        return;
    }
    case Op::startproc: return on_copy(c, start_process);
    case Op::haltnotify: return sim_set_status(PROC_HALTED);
    case Op::killproc: c.push2(sim_kill_process(c.pop2())); return;
    // The firmware gives up the processor: the slice ends here.
    case Op::defer: sim_wr1(BOARD_SLICE_CELL, 0); return;
    case Op::systime: c.push4(sim_rd4(BOARD_SYSTIME)); return;
    case Op::loadreg: x = c.fetch1(); sim.regs[x] = c.pop2(); return;
    case Op::fetchreg: c.push2(sim.regs[c.fetch1()]); return;
    case Op::bench: c.push2(1000); return;
    case Op::callml: c.pop2(); c.pop2(); c.push2(0); return;
    case Op::initint: return;
    }
}

// The system time counts every executed instruction, low byte first.
inline void tick_systime(uint8_t *m)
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

template <bool Trace>
void run(const Decoder &dec, bool v26)
{
    uint8_t *m = sim.mem;
    const uint16_t slot = sim.running;
    const uint16_t stat = (uint16_t)(slot + SLOT_STAT);
    Cpu c{m, sim_rd2((uint16_t)(slot + SLOT_PC)), sim_rd2((uint16_t)(slot + SLOT_SP))};
    uint32_t count = 0;
    while ((int8_t)m[BOARD_SLICE_CELL] > 0 && m[stat] == PROC_RUNNING) {
        uint16_t at = c.pc;
        uint8_t byte = c.fetch1();
        if constexpr (Trace)
            printf("pc: %04lX, op: %02X (%s), sp: %04lX ... ", (long)at, byte,
                   trace_name(v26, byte), (long)c.sp);
        execute(c, byte, dec.code[byte]);
        if constexpr (Trace)
            printf("sp: %04lX\n", (long)c.sp);
        if ((++count & 15) == 0)
            m[BOARD_SLICE_CELL]--;
        tick_systime(m);
        (void)at;
    }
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
