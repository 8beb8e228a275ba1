// The firmware's float opcodes on the emulated chip against the simulator
// playing the board (float format 2): the same pcode, the same status, SP
// and stack, bit for bit, for arithmetic, comparisons and conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

#include "tests/unit/firmware/fw_chip.h"

namespace {

using namespace fwtest;

FirmwareChip &chip()
{
    static auto c = std::make_unique<FirmwareChip>(FIRMWARE_S19);
    return *c;
}

// The board's encoding of x (rounded half up, exponent field modulo 256).
uint32_t bits(double x)
{
    if (x == 0)
        return 0;
    int e2;
    std::frexp(std::fabs(x), &e2);
    int e = e2 - 1;
    double t = std::floor(std::ldexp(std::fabs(x), 23 - e) + 0.5);
    if (t >= 16777216.0)
        e++, t = 8388608.0;
    return (x < 0 ? 0x80000000u : 0) | (uint32_t)((e + 127) & 0xFF) << 23 | ((uint32_t)t & 0x7FFFFF);
}

std::string show(const Outcome &o)
{
    std::string s = "status " + std::to_string(o.status) + " sp " + std::to_string(o.sp) + " [";
    char b[4];
    for (uint8_t v : o.stack)
        snprintf(b, sizeof b, "%02X", v), s += b;
    return s + "]";
}

void expect_same(const std::vector<uint8_t> &code, const std::string &what)
{
    SimBoard sim;
    Outcome want = sim.run(code);
    Outcome got = chip().run(code);
    EXPECT_EQ(show(got), show(want)) << what;
}

const Op binary_ops[] = {Op::fadd, Op::fsub, Op::fmult, Op::fdiv, Op::fequal, Op::flt, Op::fgt};

void expect_binary(uint32_t a, uint32_t b)
{
    for (Op o : binary_ops) {
        char what[80];
        snprintf(what, sizeof what, "%s %08X %08X", opcode_info(o).name, a, b);
        expect_same(cat({push4(a), push4(b), op(o)}), what);
    }
}

const Op unary_ops[] = {Op::fneg, Op::fsqrt, Op::fl2int, Op::fl2lng};

void expect_unary(uint32_t a)
{
    for (Op o : unary_ops) {
        char what[80];
        snprintf(what, sizeof what, "%s %08X", opcode_info(o).name, a);
        expect_same(cat({push4(a), op(o)}), what);
    }
}

TEST(FirmwareFloat, ChipIsLoaded) { ASSERT_TRUE(chip().loaded) << FIRMWARE_S19; }

TEST(FirmwareFloat, ArithmeticEdgesAsTheSimulator)
{
    const uint32_t one = 0x3F800000, two = 0x40000000, max = 0x7F7FFFFF;
    struct Case { uint32_t a, b; const char *why; } cases[] = {
        {one, bits(std::ldexp(1, -24)), "a tie: 1 + half an ulp rounds up"},
        {one, bits(std::ldexp(1, -25)), "below the tie"},
        {one, bits(3 * std::ldexp(1, -25)), "above the tie"},
        {0x4B800000, one, "2^24 + 1: its tie rounds up"},
        {0x4B7FFFFF, bits(0.5), "into the next binade"},
        {0x3FFFFFFF, bits(std::ldexp(1, -23)), "up to 2.0"},
        {one, 0x3F800001, "cancellation to one ulp"},
        {0x3F800001, 0x3F7FFFFF, "cancellation across a binade"},
        {0x4B000000, 0x3F000001, "a difference with lost bits"},
        {one, bits(std::ldexp(1, -40)), "a far smaller operand"},
        {one, bits(-std::ldexp(1, -40)), "a far smaller one taken away"},
        {max, max, "overflow"},
        {max, bits(std::ldexp(1, 103)), "the overflow tie"},
        {max, bits(std::ldexp(1, 103) - std::ldexp(1, 79)), "just below it"},
        {0x7F800000, 0, "exponent field 255 from a constant"},
        {0x7FFFFFFF, 0xFF7FFFFF, "the largest patterns"},
        {0x00000001, 0x00800000, "exponent field 0 is a number"},
        {0x00400000, 0x00400000, "below the normal range: the field wraps"},
        {0x80000000, 0, "negative zero"},
        {0, 0x80000000, "zero and negative zero"},
        {two, 0, "zero divisor"},
        {0, two, "zero dividend"},
        {bits(1.0 / 3), bits(3.0), "a third times three"},
        {bits(-7.5), bits(0.1), "signs"},
        {bits(1e30), bits(1e-30), "wide exponents"},
        {bits(1e-30), bits(1e30), "and back"},
        {bits(1e20), bits(1e20), "a product over the range"},
        {bits(1e-20), bits(1e-20), "a product under it"},
        {bits(16777215), bits(16777215), "the widest product"},
        {bits(-3), bits(-3), "equal"},
        {bits(-3), bits(3), "opposite"},
        {bits(1e-38), bits(-1e-38), "tiny opposite"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        expect_binary(c.a, c.b);
        expect_binary(c.b, c.a);
    }
}

TEST(FirmwareFloat, RandomOperandsAsTheSimulator)
{
    std::mt19937 rng(20270104);
    std::uniform_int_distribution<uint32_t> any;
    std::uniform_real_distribution<double> frac(-1, 1);
    for (int i = 0; i < 150; i++) {
        // Whole bit patterns, then values near each other and of everyday size.
        expect_binary(any(rng), any(rng));
        double a = frac(rng) * std::ldexp(1, (int)(any(rng) % 40) - 20);
        double b = a * (1 + frac(rng) * std::ldexp(1, -(int)(any(rng) % 26)));
        expect_binary(bits(a), bits(b));
    }
}

TEST(FirmwareFloat, UnaryAndConversionsAsTheSimulator)
{
    const double values[] = {
        0, 1, -1, 0.5, -0.5, 0.999999, 2, 4, 9, 10, 1e-10, 1e10, 3.0e38, -2.7, 2.7,
        32767, 32767.99, 32768, -32768, -32768.9, -32769, 65535, 2147483520.0, 2147483648.0,
        -2147483648.0, -2147483904.0, 123456.789, -0.0001, 16777215, 16777217,
    };
    for (double v : values) {
        SCOPED_TRACE(v);
        expect_unary(bits(v));
    }
    const uint32_t patterns[] = {0x80000000, 0x00000001, 0x007FFFFF, 0x7F800000, 0xFF800000,
                                 0x7FFFFFFF, 0x3F800001, 0x40000001, 0x40800001};
    for (uint32_t p : patterns) {
        SCOPED_TRACE(p);
        expect_unary(p);
    }
    std::mt19937 rng(4242);
    std::uniform_int_distribution<uint32_t> any;
    for (int i = 0; i < 150; i++) {
        uint32_t p = any(rng);
        expect_unary(p);
        expect_unary((p & 0x807FFFFF) | (uint32_t)(120 + p % 40) << 23);
    }
}

TEST(FirmwareFloat, IntegersToFloatsAsTheSimulator)
{
    const int32_t longs[] = {0, 1, -1, 16777216, 16777217, -16777217, 16777219, 33554435,
                             2147483647, (int32_t)0x80000000, 123456789, -987654321, 0x7FFFFFC0,
                             0x7FFFFF80, 255, -256};
    for (int32_t v : longs)
        expect_same(cat({push4((uint32_t)v), op(Op::lng2fl)}), "lng2fl " + std::to_string(v));
    const int16_t words[] = {0, 1, -1, 32767, -32768, 1000, -12345};
    for (int16_t w : words)
        expect_same(cat({push2((uint16_t)w), op(Op::int2fl)}), "int2fl " + std::to_string(w));
    std::mt19937 rng(77);
    std::uniform_int_distribution<uint32_t> any;
    for (int i = 0; i < 100; i++) {
        uint32_t v = any(rng) >> (any(rng) % 32);
        expect_same(cat({push4(v), op(Op::lng2fl)}), "lng2fl " + std::to_string(v));
        expect_same(cat({push2((uint16_t)v), op(Op::int2fl)}), "int2fl " + std::to_string(v));
    }
}

}  // namespace

namespace {

// Values whose "%f" text shows the rounding, the padding and the length.
std::vector<uint32_t> text_cases()
{
    std::vector<uint32_t> v;
    const double values[] = {
        0, 1, -1, 0.5, 0.1, -0.1, 0.0078125, 0.0234375, 0.0000005, 0.0000015, 0.00000049,
        2.5e-7, -1e-9, 1e-30, 123456.789, -98765.4321, 1234567.0, 16777216, 3.0e38, -3.4e38,
        1e10, 4294967296.0, 0.9999995, 9.9999995, 999999.94, 2.675, 1.0 / 3,
    };
    for (double d : values)
        v.push_back(bits(d));
    const uint32_t patterns[] = {0x80000000, 0x00000001, 0x7F800000, 0xFFFFFFFF, 0x7FFFFFFF};
    v.insert(v.end(), std::begin(patterns), std::end(patterns));
    std::mt19937 rng(1303);
    std::uniform_int_distribution<uint32_t> any;
    for (int i = 0; i < 120; i++) {
        uint32_t p = any(rng);
        v.push_back(p);
        v.push_back((p & 0x807FFFFF) | (uint32_t)(100 + p % 70) << 23);
    }
    return v;
}

std::vector<uint8_t> text_area(uint16_t at, bool chip_side, SimBoard *sim)
{
    std::vector<uint8_t> out;
    for (uint16_t a = at; a < at + 16; a++)
        out.push_back(chip_side ? chip().peek(a) : sim->peek(a));
    return out;
}

TEST(FirmwareFloat, Fl2asciiWritesTheSimulatorsText)
{
    // The 16 bytes at the address: the text, its NUL, and nothing beyond.
    const uint16_t at = 0x9000;
    const std::vector<uint8_t> fill(16, 0xAA);
    for (uint32_t v : text_cases()) {
        SimBoard sim;
        sim.poke(at, fill);
        chip().poke(at, fill);
        std::vector<uint8_t> code = cat({push4(v), op(Op::fl2ascii), {(uint8_t)(at >> 8), (uint8_t)at}});
        Outcome want = sim.run(code);
        Outcome got = chip().run(code);
        char what[40];
        snprintf(what, sizeof what, "fl2ascii %08X", v);
        EXPECT_EQ(show(got), show(want)) << what;
        EXPECT_EQ(text_area(at, true, nullptr), text_area(at, false, &sim)) << what;
    }
}

TEST(FirmwareFloat, PrintfPrintsFloatsAsTheSimulator)
{
    // A float between two words, as printf takes its arguments.
    const uint16_t fmt = 0x9100;
    const char text[] = "<%d|%f|%x>";
    std::vector<uint8_t> array = {0, (uint8_t)sizeof text};
    array.insert(array.end(), text, text + sizeof text);
    for (uint32_t v : text_cases()) {
        SimBoard sim;
        sim.poke(fmt, array);
        chip().poke(fmt, array);
        chip().display.clear();
        std::vector<uint8_t> code = cat({push2(fmt), push2(0xFFF9), push4(v), push2(0xBEEF), push2(6),
                                         op(Op::printf)});
        Outcome want = sim.run(code);
        Outcome got = chip().run(code);
        char what[40];
        snprintf(what, sizeof what, "printf %08X", v);
        EXPECT_EQ(show(got), show(want)) << what;
        EXPECT_EQ(chip().display, sim.printed) << what;
    }
}

}  // namespace

namespace {

double value(uint32_t b)
{
    if ((b & 0x7FFFFFFF) == 0)
        return 0;
    double v = std::ldexp(8388608.0 + (b & 0x7FFFFF), (int)(b >> 23 & 0xFF) - 150);
    return b & 0x80000000u ? -v : v;
}

// Units in the last place between two results of the same binade or the
// next: the distance of their magnitudes' bit patterns.
int64_t ulps(uint32_t a, uint32_t b)
{
    auto key = [](uint32_t v) {
        int64_t m = v & 0x7FFFFFFF;
        return v & 0x80000000u ? -m : m;
    };
    return std::llabs(key(a) - key(b));
}

struct Result { uint8_t status; uint32_t bits; };

Result run_chip(const std::vector<uint8_t> &code)
{
    Outcome o = chip().run(code);
    uint32_t b = 0;
    if (o.stack.size() == 4)
        b = (uint32_t)o.stack[0] << 24 | o.stack[1] << 16 | o.stack[2] << 8 | o.stack[3];
    return {o.status, b};
}

struct Function {
    Op op;
    double (*host)(double, double);
    int64_t bound;  // ulps
};

// The bounds the firmware keeps over the arguments below, in units in the
// last place of libm's result rounded to the board's format (sin, cos and
// tan over the whole range).
const Function functions[] = {
    {Op::fexp, [](double x, double) { return std::exp(x); }, 1},
    {Op::f10tx, [](double x, double) { return std::pow(10.0, x); }, 1},
    {Op::fln, [](double x, double) { return std::log(x); }, 1},
    {Op::flog, [](double x, double) { return std::log10(x); }, 1},
    {Op::fatan, [](double x, double) { return std::atan(x); }, 1},
    {Op::fsin, [](double x, double) { return std::sin(x); }, 1},
    {Op::fcos, [](double x, double) { return std::cos(x); }, 1},
    {Op::ftan, [](double x, double) { return std::tan(x); }, 1},
    {Op::fx2y, [](double x, double y) { return std::pow(x, y); }, 2},
};

// Arguments (a, b) for each function, from the ranges it is used on.
std::vector<std::pair<double, double>> arguments(Op o, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::pair<double, double>> v;
    auto add = [&](double a, double b = 0) { v.push_back({value(bits(a)), value(bits(b))}); };
    for (int i = 0; i < 150; i++) {
        double t = u(rng);
        switch (o) {
        case Op::fexp: add(-87 + 175 * t); add(std::ldexp(t - 0.5, -(int)(30 * u(rng)))); break;
        case Op::f10tx: add(-37 + 75 * t); add(std::ldexp(t - 0.5, -(int)(30 * u(rng)))); break;
        case Op::fln:
        case Op::flog: add(std::ldexp(0.5 + t, (int)(250 * u(rng)) - 125)); add(1 + (t - 0.5) / 64); break;
        case Op::fatan: add(std::ldexp(t - 0.5, (int)(60 * u(rng)) - 30)); add(4 * t - 2); break;
        case Op::fsin:
        case Op::fcos:
        case Op::ftan:
            add(20 * t - 10);
            add((t - 0.5) * std::ldexp(1, (int)(18 * u(rng))));
            add((t - 0.5) * std::ldexp(1, 17 + (int)(111 * u(rng))));
            break;
        default: {
            double x = std::ldexp(0.5 + t, (int)(16 * u(rng)) - 8), y = 40 * u(rng) - 20;
            double r = std::pow(value(bits(x)), value(bits(y)));
            if (r > 1e-37 && r < 1e37) {
                add(x, y);
                add(-value(bits(x)), std::round(y));
            }
        }
        }
    }
    const double special[] = {0,         1,         -1,        0.5,     2,     10,   0.1,
                              3.14159265, 1.5707963, 0.7853982, 100,     1e-6,  65536, 65535.996,
                              1e10,      3e38,      -2.5e20,   8388608, 1e-30};
    for (double s : special) {
        if (((o == Op::fln || o == Op::flog) && s <= 0) || ((o == Op::fexp || o == Op::f10tx) && std::fabs(s) > 50) ||
            (o == Op::fx2y && std::fabs(s) > 1e6))
            continue;
        add(s, 2.5);
    }
    return v;
}

TEST(FirmwareFloat, FunctionsStayWithinTheirBoundOfLibm)
{
    std::mt19937 rng(31337);
    for (const Function &f : functions) {
        bool binary = f.op == Op::fx2y;
        for (auto [a, b] : arguments(f.op, rng)) {
            std::vector<uint8_t> code = binary ? cat({push4(bits(a)), push4(bits(b)), op(f.op)})
                                               : cat({push4(bits(a)), op(f.op)});
            double r = f.host(a, b);
            uint32_t want = std::isnan(r) ? 0 : bits(r);
            Result got = run_chip(code);
            char what[120];
            snprintf(what, sizeof what, "%s(%.9g, %.9g): %08X, libm %08X (%.9g)", opcode_info(f.op).name, a, b,
                     got.bits, want, r);
            ASSERT_EQ(got.status, PROC_HALTED) << what;
            EXPECT_LE(ulps(got.bits, want), f.bound) << what;
        }
    }
}

TEST(FirmwareFloat, FunctionErrorsAndEdgesAsTheSimulator)
{
    struct Case { Op op; double a, b; } cases[] = {
        {Op::fexp, 0, 0}, {Op::fexp, 89, 0}, {Op::fexp, 3000, 0}, {Op::fexp, -3000, 0},
        {Op::fexp, -746, 0}, {Op::f10tx, 39, 0}, {Op::f10tx, 0, 0}, {Op::f10tx, -400, 0},
        {Op::fln, 0, 0}, {Op::fln, -1, 0}, {Op::fln, 1, 0}, {Op::flog, 0, 0}, {Op::flog, -5, 0},
        {Op::flog, 1, 0}, {Op::fx2y, 0, -1}, {Op::fx2y, 0, 0}, {Op::fx2y, 0, 2}, {Op::fx2y, 5, 0},
        {Op::fx2y, -8, 1.0 / 3}, {Op::fx2y, -2, 0.5}, {Op::fx2y, 2, 200}, {Op::fx2y, 1, 1e30},
        {Op::fx2y, -1, 3e9}, {Op::fsin, 0, 0}, {Op::fcos, 0, 0}, {Op::ftan, 0, 0}, {Op::fatan, 0, 0},
        {Op::fx2y, 10, 39},
    };
    for (const Case &c : cases) {
        bool binary = c.op == Op::fx2y;
        std::vector<uint8_t> code = binary ? cat({push4(bits(c.a)), push4(bits(c.b)), op(c.op)})
                                           : cat({push4(bits(c.a)), op(c.op)});
        char what[80];
        snprintf(what, sizeof what, "%s %g %g", opcode_info(c.op).name, c.a, c.b);
        expect_same(code, what);
    }
    // An argument whose exponent field is 255 (a constant of 2^128 or more).
    expect_same(cat({push4(0x7F800000), op(Op::fexp)}), "exp of 2^128");
    expect_same(cat({push4(0xFF800000), op(Op::fexp)}), "exp of -2^128");
    expect_same(cat({push4(0x7F800000), op(Op::fln)}), "ln of 2^128");
}

}  // namespace
