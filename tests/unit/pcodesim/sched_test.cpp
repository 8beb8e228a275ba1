// The process ring: process start and its stack gaps, slices, ends, kills,
// the system time.
#include <gtest/gtest.h>

#include <string>

#include "sim_fixture.h"

using namespace simtest;

namespace {

constexpr uint16_t SLOT1 = BOARD_PROC_TABLE + 16;
constexpr uint16_t SLOT2 = BOARD_PROC_TABLE + 32;
constexpr uint16_t SLOT3 = BOARD_PROC_TABLE + 48;

uint16_t field(uint16_t slot, uint16_t offset) { return pcodesim_peek_word(slot + offset); }
uint8_t stat(uint16_t slot) { return pcodesim_peek_byte(slot + SLOT_STAT); }

// The code of start_process(f(), slice, stack): frame of the return address 0.
std::vector<Item> start_code(uint16_t entry, uint16_t slice, uint16_t stack)
{
    return {Op::push2, W(0), Op::push2, W(2), Op::push2, W(entry), Op::push2, W(slice),
            Op::push2, W(stack), Op::startproc};
}

std::vector<Item> join(std::vector<std::vector<Item>> parts)
{
    std::vector<Item> all;
    for (auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Runs a statement that starts processes; returns the ids it pushed.
Words start_processes(const std::vector<Item> &code)
{
    start_statement(assemble(code, false), {}, false);
    EXPECT_EQ(run_statement(), PROC_HALTED);
    return stack_words();
}

// An endless loop at 0x9000 for started processes to run.
constexpr uint16_t SPIN = 0x9000;
void put_spin()
{
    pcodesim_poke_byte(SPIN, op_byte(Op::jumpi));
    pcodesim_poke_word(SPIN + 1, SPIN);
}

std::string ring()
{
    std::string s;
    uint16_t p = BOARD_PROC_TABLE;
    for (int i = 0; i < 33; i++) {
        char buf[8];
        snprintf(buf, sizeof buf, "%04X ", p);
        s += buf;
        p = field(p, SLOT_NEXT);
        if (p == BOARD_PROC_TABLE)
            break;
    }
    return s;
}

TEST(Sched, ResetPreparesSlotZero)
{
    fresh_board(false);
    EXPECT_EQ(field(SLOT0, SLOT_PC), 0xC200);
    EXPECT_EQ(field(SLOT0, SLOT_SP), 0xFE01);
    EXPECT_EQ(field(SLOT0, SLOT_ORG), 0xFE00);
    EXPECT_EQ(field(SLOT0, SLOT_LIM), 0xFD01);
    EXPECT_EQ(field(SLOT0, SLOT_PID), 1);
    EXPECT_EQ(pcodesim_peek_byte(SLOT0 + SLOT_TICK), 10);
    for (int i = 0; i < BOARD_PROC_SLOTS; i++)
        EXPECT_EQ(stat(board_slot(i)), PROC_FREE);
    EXPECT_EQ(ring(), "C300 ");
}

TEST(Sched, StartTakesTheBestFittingGap)
{
    fresh_board(false);
    put_spin();
    Words ids = start_processes(join({start_code(SPIN, 5, 256), start_code(SPIN, 5, 256),
                                      start_code(SPIN, 5, 256)}));
    EXPECT_EQ(ids, (Words{2, 3, 4}));
    // The first takes the gap below slot 0 (0xFD01 down to 0xE400).
    EXPECT_EQ(field(SLOT1, SLOT_ORG), 0xFD00);
    EXPECT_EQ(field(SLOT1, SLOT_LIM), 0xFC01);
    EXPECT_EQ(field(SLOT1, SLOT_SP), 0xFCFE);
    EXPECT_EQ(field(SLOT1, SLOT_PC), SPIN);
    EXPECT_EQ(pcodesim_peek_byte(SLOT1 + SLOT_TICK), 5);
    EXPECT_EQ(stat(SLOT1), PROC_RUNNING);
    EXPECT_EQ(field(SLOT2, SLOT_ORG), 0xFC00);
    EXPECT_EQ(field(SLOT3, SLOT_ORG), 0xFB00);
    EXPECT_EQ(ring(), "C300 C310 C320 C330 ");
    EXPECT_EQ(field(SLOT1, SLOT_PREV), SLOT0);
    EXPECT_EQ(field(SLOT0, SLOT_PREV), SLOT3);

    // Killing the middle one leaves a 257-byte gap that a 256 stack fits best;
    // a bigger stack must go below the last process.
    Words r = start_processes(join({{Op::push2, W(3), Op::killproc}, start_code(SPIN, 5, 256),
                                    start_code(SPIN, 5, 300)}));
    EXPECT_EQ(r, (Words{0, 5, 6}));
    EXPECT_EQ(stat(SLOT2), PROC_RUNNING);   // the freed slot is reused
    EXPECT_EQ(field(SLOT2, SLOT_PID), 5);
    EXPECT_EQ(field(SLOT2, SLOT_ORG), 0xFC00);
    EXPECT_EQ(field(BOARD_PROC_TABLE + 64, SLOT_ORG), 0xFA00);
    EXPECT_EQ(ring(), "C300 C310 C320 C330 C340 ");
}

TEST(Sched, StartFailsWithoutStackOrSlot)
{
    fresh_board(false);
    start_statement(assemble(start_code(SPIN, 5, 0x2000), false), {}, false);
    EXPECT_EQ(run_statement(), ERR_NO_STACK);
    EXPECT_NE(pcodesim_peek_byte(BOARD_CONTROL) & CONTROL_ERROR, 0);

    fresh_board(false);
    put_spin();
    // 15 starts fit in one statement: 31 processes fill every slot.
    std::vector<Item> fifteen;
    for (int i = 0; i < 15; i++)
        fifteen = join({fifteen, start_code(SPIN, 5, 16)});
    start_processes(fifteen);
    start_processes(fifteen);
    start_statement(assemble(join({start_code(SPIN, 5, 16), start_code(SPIN, 5, 16)}), false), {},
                    false);
    EXPECT_EQ(run_statement(), ERR_TOO_MANY);
    EXPECT_EQ(field(board_slot(31), SLOT_PID), 32);
}

TEST(Sched, StartCopiesTheFrameToTheNewStack)
{
    fresh_board(false);
    // f(0x1111, 0x2222): return address 0 and two arguments, 6 bytes.
    Words ids = start_processes({Op::push2, W(0), Op::push2, W(0x1111), Op::push2, W(0x2222),
                                 Op::push2, W(6), Op::push2, W(SPIN), Op::push2, W(5),
                                 Op::push2, W(256), Op::startproc});
    EXPECT_EQ(ids, (Words{2}));   // the frame left the starter's stack
    EXPECT_EQ(field(SLOT1, SLOT_SP), 0xFD00 - 6);
    EXPECT_EQ(pcodesim_peek_word(0xFD00 - 2), 0);
    EXPECT_EQ(pcodesim_peek_word(0xFD00 - 4), 0x1111);
    EXPECT_EQ(pcodesim_peek_word(0xFD00 - 6), 0x2222);
}

TEST(Sched, SliceLengthsFollowTick)
{
    fresh_board(false);
    put_spin();
    start_processes(start_code(SPIN, 5, 256));
    pcodesim_poke_word(SLOT0 + SLOT_PC, SPIN);
    pcodesim_poke_byte(SLOT0 + SLOT_STAT, PROC_RUNNING);
    pcodesim_select_first();
    uint64_t before = pcodesim_instructions();
    EXPECT_FALSE(pcodesim_run_slice());
    EXPECT_EQ(pcodesim_instructions() - before, 160u);
    EXPECT_EQ(pcodesim_running(), SLOT1);
    EXPECT_EQ(pcodesim_peek_byte(BOARD_SLICE_CELL), 5);
    EXPECT_FALSE(pcodesim_run_slice());
    EXPECT_EQ(pcodesim_instructions() - before, 240u);
    EXPECT_EQ(pcodesim_running(), SLOT0);
}

TEST(Sched, ReturningToZeroEndsTheProcess)
{
    fresh_board(false);
    pcodesim_poke_byte(SPIN, op_byte(Op::mret0));
    pcodesim_poke_word(SPIN + 1, 0);
    Words ids = start_processes(start_code(SPIN, 5, 256));
    ASSERT_EQ(ids, (Words{2}));
    pcodesim_select_first();
    pcodesim_run_slice();                  // slot 0 is halted: no instructions
    EXPECT_TRUE(pcodesim_run_slice());     // the process returns to 0
    EXPECT_EQ(stat(SLOT1), PROC_FREE);
    EXPECT_EQ(ring(), "C300 ");
    EXPECT_EQ(field(SLOT0, SLOT_PREV), SLOT0);
    // An ending is not an error.
    EXPECT_EQ(pcodesim_peek_byte(BOARD_CONTROL) & CONTROL_ERROR, 0);
}

TEST(Sched, KillFreesTheSlotAndKeepsSlotZeroInTheRing)
{
    fresh_board(false);
    put_spin();
    Words r = start_processes(join({start_code(SPIN, 5, 256), start_code(SPIN, 5, 256),
                                    {Op::push2, W(2), Op::killproc},
                                    {Op::push2, W(77), Op::killproc}}));
    EXPECT_EQ(r, (Words{2, 3, 0, 1}));
    EXPECT_EQ(stat(SLOT1), PROC_FREE);     // not running, but freed all the same
    EXPECT_EQ(ring(), "C300 C320 ");

    // A process that kills slot 0 and then itself.
    const uint16_t killer = 0x9100;
    std::vector<uint8_t> code = assemble({Op::push2, W(1), Op::killproc, Op::push2, W(4),
                                          Op::killproc, Op::jumpi, W(killer)},
                                         false);
    for (size_t i = 0; i < code.size(); i++)
        pcodesim_poke_byte((uint16_t)(killer + i), code[i]);
    start_processes(start_code(killer, 5, 256));
    EXPECT_EQ(ring(), "C300 C310 C320 ");
    pcodesim_select_first();
    pcodesim_run_slice();                   // slot 0 (halted)
    uint64_t before = pcodesim_instructions();
    EXPECT_TRUE(pcodesim_run_slice());      // the killer ends its own slice
    EXPECT_EQ(pcodesim_instructions() - before, 4u);
    EXPECT_EQ(stat(SLOT0), PROC_FREE);
    EXPECT_EQ(stat(SLOT1), PROC_FREE);
    EXPECT_EQ(ring(), "C300 C320 ");
}

TEST(Sched, DeferEndsTheSliceOnly)
{
    fresh_board(false);
    start_statement(assemble({Op::defer, Op::push2, W(9)}, false), {}, false);
    pcodesim_select_first();
    EXPECT_FALSE(pcodesim_run_slice());
    EXPECT_EQ(pcodesim_instructions(), 1u);
    EXPECT_EQ(stat(SLOT0), PROC_RUNNING);
    EXPECT_EQ(run_statement(), PROC_HALTED);
    EXPECT_EQ(stack_words(), (Words{9}));
}

TEST(Sched, SystemTimeCountsEveryInstruction)
{
    fresh_board(false);
    // 4 + 4n instructions before systime: n = 17499 gives 70000.
    start_statement(assemble({Op::push2, W(17499),
                              Op::push2, W(1), Op::sub2, Op::speek2, B(0), Op::jtrue, W(0xC203),
                              Op::pop2, Op::initint, Op::initint, Op::systime},
                             false),
                    {}, false);
    EXPECT_EQ(run_statement(), PROC_HALTED);
    EXPECT_EQ(stack_words(), L(70000));
    EXPECT_EQ(pcodesim_peek_long(BOARD_SYSTIME), 70002u);
}

TEST(Sched, CorruptRingIsReportedAndSurvived)
{
    fresh_board(false);
    put_spin();
    start_processes(start_code(SPIN, 5, 256));
    pcodesim_poke_word(SLOT1 + SLOT_NEXT, SLOT1);   // the ring never closes
    start_statement(assemble(start_code(SPIN, 5, 256), false), {}, false);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_statement(), PROC_HALTED);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Corrupt process table in proc_start\n"),
              std::string::npos);
    EXPECT_EQ(stack_words(), (Words{0}));

    start_statement(assemble({Op::push2, W(99), Op::killproc}, false), {}, false);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_statement(), PROC_HALTED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Corrupt process table; did not kill process\n");
}

TEST(Sched, BrokenRingGoesOnWithSlotZero)
{
    // A link that is no slot at all (a stack run over the table writes such).
    fresh_board(false);
    put_spin();
    start_processes(start_code(SPIN, 5, 256));
    pcodesim_poke_word(SLOT1 + SLOT_NEXT, 0x0000);
    pcodesim_poke_word(SLOT0 + SLOT_PC, SPIN);
    pcodesim_poke_byte(SLOT0 + SLOT_STAT, PROC_RUNNING);
    pcodesim_select_first();
    pcodesim_run_slice();
    EXPECT_EQ(pcodesim_running(), SLOT1);
    pcodesim_run_slice();
    EXPECT_EQ(pcodesim_running(), SLOT0);

    // A loop that leaves slot 0 out: slot 0 still comes round.
    pcodesim_poke_word(SLOT1 + SLOT_NEXT, SLOT1);
    pcodesim_select_first();
    bool first_again = false;
    for (int i = 0; i < 40 && !first_again; i++) {
        pcodesim_run_slice();
        first_again = pcodesim_running() == SLOT0;
    }
    EXPECT_TRUE(first_again);
}

TEST(Sched, SliceEndsEvenIfTheProcessKeepsRefillingIt)
{
    // A process that writes its own slice cell (a stack run over low memory
    // does) still gives the host its turn.
    fresh_board(false);
    std::vector<uint8_t> loop =
        assemble({Op::push2, W(0x7F), Op::pokei1, W(BOARD_SLICE_CELL), Op::jumpi, W(0x9000)}, false);
    for (size_t i = 0; i < loop.size(); i++)
        pcodesim_poke_byte((uint16_t)(0x9000 + i), loop[i]);
    pcodesim_poke_word(SLOT0 + SLOT_PC, 0x9000);
    pcodesim_poke_byte(SLOT0 + SLOT_STAT, PROC_RUNNING);
    pcodesim_select_first();
    uint64_t before = pcodesim_instructions();
    pcodesim_run_slice();
    uint64_t ran = pcodesim_instructions() - before;
    EXPECT_GE(ran, 2048u);
    EXPECT_LE(ran, 65536u);
}

TEST(Sched, UnlinkReportsSlotsOutsideTheTable)
{
    fresh_board(false);
    put_spin();
    start_processes(start_code(SPIN, 5, 256));
    pcodesim_poke_word(SLOT1 + SLOT_PREV, 0x1234);   // a stray back link
    start_statement(assemble({Op::push2, W(2), Op::killproc}, false), {}, false);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_statement(), PROC_HALTED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Illegal process 1234\n");
    EXPECT_EQ(stack_words(), (Words{0}));
    EXPECT_EQ(stat(SLOT1), PROC_FREE);
}

} // namespace
