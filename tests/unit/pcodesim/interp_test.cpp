// Every opcode's effect on the stack, memory and status, in both numberings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "op_cases.h"
#include "sim_fixture.h"

using namespace simtest;

namespace {

std::string words_text(const Words &w)
{
    std::string s;
    for (uint16_t v : w)
        s += " " + std::to_string(v);
    return s;
}

void run_case(const OpCase &c, bool v26)
{
    SCOPED_TRACE(std::string(c.what) + (v26 ? " (2.6)" : " (current)"));
    fresh_board(v26);
    for (const Mem &m : c.before)
        for (size_t i = 0; i < m.bytes.size(); i++)
            pcodesim_poke_byte((uint16_t)(m.addr + i), m.bytes[i]);
    start_statement(assemble(c.code, v26), c.stack, v26);
    EXPECT_EQ(run_statement(), c.status);
    if (c.status == PROC_HALTED) {
        EXPECT_EQ(words_text(stack_words()), words_text(c.expect));
    }
    for (const Mem &m : c.after)
        for (size_t i = 0; i < m.bytes.size(); i++)
            EXPECT_EQ(pcodesim_peek_byte((uint16_t)(m.addr + i)), m.bytes[i])
                << "at " << std::hex << m.addr + i;
    // An error number, and only an error, raises the control byte's error bit.
    EXPECT_EQ((pcodesim_peek_byte(BOARD_CONTROL) & CONTROL_ERROR) != 0,
              proc_status_is_error(c.status));
}

TEST(Interp, EveryOpcodeInBothNumberings)
{
    for (const OpCase &c : cases()) {
        run_case(c, false);
        if (!c.current_only)
            run_case(c, true);
    }
}

TEST(Interp, EveryNamedOpcodeHasACase)
{
    std::vector<bool> covered(OPCODE_ENTRIES);
    for (const OpCase &c : cases())
        for (const Item &i : c.code)
            if (i.is_op)
                covered[(int)i.op] = true;
    // The printing and process opcodes are pinned by their own tests.
    for (Op op : {Op::print2, Op::printf, Op::printstr, Op::printchar, Op::startproc,
                  Op::killproc, Op::defer, Op::haltnotify})
        covered[(int)op] = true;
    for (const OpcodeInfo &e : opcode_table())
        EXPECT_TRUE(covered[(int)e.op]) << e.name;
}

// The translator takes each instruction's stack effect from the opcode
// table: every one-instruction case that falls through must move SP by what
// the table says.
TEST(Interp, TableStackEffectsMatchTheInterpreter)
{
    std::vector<bool> checked(OPCODE_ENTRIES);
    for (const OpCase &c : cases()) {
        Op op = c.code[0].op;
        bool one = c.code[0].is_op;
        for (size_t i = 1; i < c.code.size(); i++)
            one &= !c.code[i].is_op;
        const OpcodeInfo &e = opcode_info(op);
        bool branch = op == Op::jumpi || op == Op::jump || op == Op::jfalse || op == Op::jtrue ||
                      op == Op::jpfalse || op == Op::jptrue;
        if (!one || branch || c.status != PROC_HALTED || !opcode_fixed_effect(op))
            continue;
        SCOPED_TRACE(c.what);
        fresh_board(false);
        for (const Mem &m : c.before)
            for (size_t i = 0; i < m.bytes.size(); i++)
                pcodesim_poke_byte((uint16_t)(m.addr + i), m.bytes[i]);
        start_statement(assemble(c.code, false), c.stack, false);
        ASSERT_EQ(run_statement(), PROC_HALTED);
        int32_t moved = 2 * ((int32_t)c.stack.size() - (int32_t)stack_words().size());
        EXPECT_EQ(moved, e.pops - e.pushes) << e.name;
        checked[(int)op] = true;
    }
    // what the translator relies on most is among them
    for (Op op : {Op::push2, Op::speek2, Op::sprel, Op::add2, Op::add4, Op::lt4, Op::peek4,
                  Op::poke4nopop, Op::int2fl, Op::fadd, Op::fequal, Op::aref2})
        EXPECT_TRUE(checked[(int)op]) << opcode_info(op).name;
}

TEST(Interp, SameByteDiffersBetweenNumberings)
{
    // 0x7A: addsp in the current numbering, sprel in 2.6.
    for (bool v26 : {false, true}) {
        fresh_board(v26);
        start_statement({0x7A, 0x00, 0x02}, {7, 8}, v26);
        ASSERT_EQ(run_statement(), PROC_HALTED);
        EXPECT_EQ(words_text(stack_words()), v26 ? words_text({7, 8, STACK_BASE - 2})
                                                 : words_text({7}));
    }
    // 0x78: aref_arb now, addsp in 2.6.
    fresh_board(true);
    start_statement({0x78, 0xFF, 0xFE}, {}, true);
    ASSERT_EQ(run_statement(), PROC_HALTED);
    EXPECT_EQ(words_text(stack_words()), words_text({0}));
}

TEST(Interp, IllegalBytesAreReportedAndSkipped)
{
    for (bool v26 : {false, true}) {
        fresh_board(v26);
        // 0xCA is initint now and no opcode in 2.6.
        start_statement({0x01, 0xCC, 0xCA, 0x2C, 0x00, 0x05}, {}, v26);
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_statement(), PROC_HALTED);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  v26 ? "Illegal opcode 01\nIllegal opcode CC\nIllegal opcode CA\n"
                      : "Illegal opcode 01\nIllegal opcode CC\n");
        EXPECT_EQ(words_text(stack_words()), words_text({5}));
    }
}

TEST(Interp, StackAndOperandsWrapAroundTheAddressSpace)
{
    fresh_board(false);
    // Code running off 0xFFFF continues at 0x0000; the stack wraps below 0.
    pcodesim_poke_byte(0xFFFE, 0x2C);   // push2 0x1234, operand split across the end
    pcodesim_poke_byte(0xFFFF, 0x12);
    pcodesim_poke_byte(0x0000, 0x34);
    pcodesim_poke_byte(0x0001, (uint8_t)(op_byte(Op::haltnotify)));
    pcodesim_poke_word(SLOT0 + SLOT_PC, 0xFFFE);
    pcodesim_poke_word(SLOT0 + SLOT_SP, 0x0001);
    pcodesim_poke_byte(SLOT0 + SLOT_STAT, PROC_RUNNING);
    ASSERT_EQ(run_statement(), PROC_HALTED);
    EXPECT_EQ(pcodesim_peek_word(SLOT0 + SLOT_SP), 0xFFFF);
    EXPECT_EQ(pcodesim_peek_byte(0xFFFF), 0x12);
    EXPECT_EQ(pcodesim_peek_byte(0x0000), 0x34);
}

TEST(Interp, TraceNamesEveryInstruction)
{
    fresh_board(false);
    start_statement({0x2C, 0x00, 0x05, 0x30, 0x00}, {}, false);
    pcodesim_debug = 1;
    testing::internal::CaptureStdout();
    run_statement();
    std::string out = testing::internal::GetCapturedStdout();
    pcodesim_debug = 0;
    EXPECT_EQ(out, "execute some\n"
                   "pc: C200, op: 2C (push2), sp: FE00 ... sp: FDFE\n"
                   "pc: C203, op: 30 (?\?\?), sp: FDFE ... sp: FDFE\n"
                   "pc: C205, op: BA (haltnotify), sp: FDFE ... set proc status to 32\n"
                   "sp: FDFE\n");
}

} // namespace

namespace {

// The board's float encoding, for a program that plays the real board.
TEST(Interp, BoardFloatFormat)
{
    struct Case {
        Words stack;
        std::vector<Item> code;
        uint32_t ieee, board;
    };
    const Case cases[] = {
        // 16777217 ties: IEEE rounds to even, the board rounds half up.
        {L(16777217), {Op::lng2fl}, 0x4B800000, 0x4B800001},
        // Exponent 255 is an infinity in IEEE, 2^128 on the board.
        {cat({L(0x7F800000), F(0.5f)}), {Op::fmult}, 0x7F800000, 0x7F000000},
        {cat({F(1.5f), F(2.25f)}), {Op::fadd}, 0x40700000, 0x40700000},
        {{(uint16_t)-5}, {Op::int2fl}, 0xC0A00000, 0xC0A00000},
    };
    for (int32_t format : {1, 2}) {
        for (const Case &c : cases) {
            fresh_board(false);
            pcodesim_set_float_format(format);
            start_statement(assemble(c.code, false), c.stack, false);
            EXPECT_EQ(run_statement(), PROC_HALTED);
            EXPECT_EQ(stack_words(), L(format == 2 ? c.board : c.ieee)) << format;
        }
    }
    // Decoding: 0x4B800001 is (2^23 + 1) * 2 on the board.
    fresh_board(false);
    pcodesim_set_float_format(2);
    start_statement(assemble({Op::fl2lng}, false), L(0x4B800001), false);
    EXPECT_EQ(run_statement(), PROC_HALTED);
    EXPECT_EQ(stack_words(), L(16777218));
    pcodesim_set_float_format(1);
}

} // namespace
