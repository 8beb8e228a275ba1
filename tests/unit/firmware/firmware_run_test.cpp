// The firmware on the emulated 2 MHz chip runs compiled programs as the
// simulator does: each program's main() runs on both from the same image,
// and the program's memory (code, globals) must end byte for byte the same.
// The programs use no system time, which counts instructions on the
// simulator and milliseconds on the board.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hc11/chip.h"
#include "hc11/sci.h"
#include "modules/download.h"
#include "modules/registry.h"
#include "modules/statement.h"
#include "pcode/opcodes.h"
#include "pcodesim/pcodesim.h"
#include "tests/support/sim_board.h"

namespace {

constexpr uint16_t PROGRAM_BEGIN = 0x8000, PROGRAM_END = 0xC000;  // code, then globals below 0xBFC0
constexpr uint16_t SLOT0 = 0xC300, STAT = 9;
constexpr uint64_t LIMIT_CYCLES = 200ull * 2000000;  // 200 s of the board

std::vector<uint8_t> g_mem(0x10000, 0);

uint8_t mem_read(void *, uint16_t a) { return a == 0x1060 ? 0 : g_mem[a]; }  // display never busy
void mem_write(void *, uint16_t a, uint8_t v) { g_mem[a] = v; }

std::string source_dir()
{
    const char *d = getenv("VELK_SOURCE_DIR");
    return d ? d : ".";
}

int hex(const std::string &s, size_t at) { return (int)strtol(s.substr(at, 2).c_str(), nullptr, 16); }

std::vector<uint8_t> load_s19(const char *path)
{
    std::vector<uint8_t> image(0x10000, 0);
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        if (line.size() < 10 || line[0] != 'S' || line[1] != '1')
            continue;
        int n = hex(line, 2), addr = hex(line, 4) << 8 | hex(line, 6);
        for (int i = 0; i < n - 3; i++)
            image[(uint16_t)(addr + i)] = (uint8_t)hex(line, 8 + 2 * (size_t)i);
    }
    return image;
}

struct Runs {
    std::vector<uint8_t> start;  // before main(): the image both run
    std::vector<uint8_t> sim;    // the simulator's memory after it
    bool ok = false;  // it ran to its end or stopped on a run-time error
};

// Builds the program and runs main() on the simulator.
Runs run_on_simulator(const std::string &path)
{
    sim_board_setup(0);
    Runs r;
    if (!load_file(path.c_str()) || !link_program())
        return r;
    const uint8_t *m = pcodesim_memory();
    r.start.assign(m, m + 0x10000);
    StatementResult ran = run_statement("__vk_statement main();", 0);
    r.ok = ran == StatementResult::done || ran == StatementResult::run_error;
    r.sim.assign(pcodesim_memory(), pcodesim_memory() + 0x10000);
    memcpy(&r.start[0xC200], &r.sim[0xC200], 0x100);  // the statement that ran
    sim_board_unload_all();
    return r;
}

// Runs the same image's statement from slot 0 on the chip under the
// firmware until slot 0 stops; its status, 0 if it did not in time. The
// host sends `line` meanwhile, back to back at 9600 baud; what the chip
// sends back (until the line has been quiet for 20 ms) goes to *replies.
uint8_t run_on_chip(const std::vector<uint8_t> &image, const std::vector<uint8_t> &line = {},
                    std::string *replies = nullptr)
{
    g_mem = load_s19(VELK_FIRMWARE_S19);
    Hc11Chip chip{};
    hc11_chip_init(chip, Hc11Mode::expanded, Hc11Memory{nullptr, mem_read, mem_write}, 0x0C, 2000000);
    hc11_chip_run_until(chip, 100000);  // start-up
    memcpy(&g_mem[PROGRAM_BEGIN], &image[PROGRAM_BEGIN], 0xC300 - PROGRAM_BEGIN);
    g_mem[SLOT0 + 0] = 0xC2, g_mem[SLOT0 + 1] = 0x00;  // PC, SP, running
    g_mem[SLOT0 + 2] = 0xFE, g_mem[SLOT0 + 3] = 0x01;
    g_mem[SLOT0 + STAT] = 0;
    chip.ram[0x0B] &= (uint8_t)~4;  // the host lets slot 0 go
    for (uint8_t b : line)
        hc11_sci_host_send(chip, b, 9600);
    uint64_t start = chip.now;
    while (g_mem[SLOT0 + STAT] == 0 && chip.now - start < LIMIT_CYCLES)
        hc11_chip_run_until(chip, chip.now + 20000);
    uint8_t status = g_mem[SLOT0 + STAT];
    if (replies) {
        hc11_chip_run_until(chip, (uint64_t)hc11_sci_host_line_free(chip) + 40000);
        for (Hc11TxByte t; hc11_sci_host_take(chip, t);)
            *replies += (char)t.value;
    }
    return status;
}

// The first differing address of the program's memory, and both bytes.
std::string first_difference(const std::vector<uint8_t> &sim)
{
    for (uint32_t a = PROGRAM_BEGIN; a < PROGRAM_END; a++)
        if (sim[a] != g_mem[a]) {
            char text[80];
            snprintf(text, sizeof text, "%04X: simulator %02X, firmware %02X", a, sim[a], g_mem[a]);
            return text;
        }
    return "";
}

class FirmwareRuns : public ::testing::TestWithParam<const char *> {};

TEST_P(FirmwareRuns, AsOnTheSimulator)
{
    Runs r = run_on_simulator(source_dir() + "/tests/unit/firmware/files/" + GetParam());
    ASSERT_TRUE(r.ok) << GetParam() << " does not build or run on the simulator";
    ASSERT_NE(r.sim, r.start) << "main() changes nothing";
    EXPECT_EQ((int)run_on_chip(r.start), (int)r.sim[SLOT0 + STAT]) << "slot 0's status";
    EXPECT_EQ(first_difference(r.sim), "");
}

// slices.c: where process switches fall (the slice cell, its units of 16,
// slices of 0 and above 127); ops.c: each handler with its operands; the
// bounds programs stop on an array index at either end.
INSTANTIATE_TEST_SUITE_P(Programs, FirmwareRuns,
                         ::testing::Values("slices.c", "ops.c", "bounds.c", "bounds_neg.c"),
                         [](const auto &info) {
                             std::string s = info.param;
                             return s.substr(0, s.find('.'));
                         });

// Pcode assembled by hand, for the handlers velk's code generator does not
// emit (spoke, pokei, jtrue, inline bytes, ...): a word per opcode name,
// then its operand bytes; labels patched in afterwards.
struct Code {
    std::vector<uint8_t> bytes;
    Code &op(const char *name)
    {
        bytes.push_back((uint8_t)(2 * opcode_lookup(name)));
        return *this;
    }
    Code &b(int v)
    {
        bytes.push_back((uint8_t)v);
        return *this;
    }
    Code &w(int v) { return b(v >> 8).b(v); }
    uint16_t here() const { return (uint16_t)(0xC200 + bytes.size()); }
    void patch(size_t at, uint16_t v) { bytes[at] = (uint8_t)(v >> 8), bytes[at + 1] = (uint8_t)v; }
};

// The code run by slot 0 from 0xC200 (SP 0xFE01) on the simulator, at most
// `slices` slices, after the words given are poked.
Runs run_code_on_simulator(const Code &c, int slices, std::initializer_list<std::pair<uint16_t, uint16_t>> words = {})
{
    pcodesim_reset();
    pcodesim_load(0xC200, c.bytes.data(), c.bytes.size());
    for (const auto &w : words)
        pcodesim_poke_word(w.first, w.second);
    pcodesim_poke_word(SLOT0 + 0, 0xC200);
    pcodesim_poke_word(SLOT0 + 2, 0xFE01);
    pcodesim_poke_byte(SLOT0 + STAT, 0);
    Runs r;
    r.start.assign(pcodesim_memory(), pcodesim_memory() + 0x10000);
    pcodesim_select_first();
    for (int i = 0; i < slices && pcodesim_peek_byte(SLOT0 + STAT) == 0; i++)
        pcodesim_run_slice();
    r.sim.assign(pcodesim_memory(), pcodesim_memory() + 0x10000);
    r.ok = r.sim[SLOT0 + STAT] == 32;
    return r;
}

TEST(FirmwareRunsPcode, TheHandlersNoProgramUsesAsOnTheSimulator)
{
    sim_board_setup(0);
    Code c;
    c.op("push2").w(0x1234).op("pokei2").w(0x8000);
    c.op("push2").w(0x00AB).op("pokei1").w(0x8002);
    c.op("push4").w(0x89AB).w(0xCDEF).op("pokei4").w(0x8004);
    c.op("peeki1").w(0x8005).op("pokei2").w(0x8008);
    // spoke2 over the deepest of three words; spoke4 over the deeper long
    c.op("push2").w(0x1111).op("push2").w(0x2222).op("push2").w(0x3333).op("spoke2").b(4);
    c.op("pokei2").w(0x800A).op("pokei2").w(0x800C);
    c.op("push4").w(0x0102).w(0x0304).op("push4").w(0x0506).w(0x0708).op("spoke4").b(4);
    c.op("pokei4").w(0x8010);
    c.op("push4").w(0x1122).w(0x3344).op("push2").w(0x5566).op("speek4").b(2);
    c.op("pokei4").w(0x8014).op("pop2").op("pop4");
    // jtrue taken and not; jptrue and jpfalse taken (their word stays) and not
    c.op("push2").w(1).op("jtrue");
    size_t l1 = c.bytes.size();
    c.w(0).op("push2").w(0xDEAD).op("pokei2").w(0x8018);
    c.patch(l1, c.here());
    c.op("push2").w(0).op("jtrue");
    size_t l2 = c.bytes.size();
    c.w(0).op("push2").w(0xBEEF).op("pokei2").w(0x801A);
    c.patch(l2, c.here());
    c.op("push2").w(5).op("jptrue");
    size_t l3 = c.bytes.size();
    c.w(0).op("push2").w(0xDEAD);
    c.patch(l3, c.here());
    c.op("pokei2").w(0x801C);
    c.op("push2").w(0).op("jpfalse");
    size_t l4 = c.bytes.size();
    c.w(0).op("push2").w(0xDEAD);
    c.patch(l4, c.here());
    c.op("pokei2").w(0x801E);
    c.op("push2").w(7).op("jpfalse").w(0xC200).op("push2").w(9).op("jptrue").w(c.here() + 2);
    c.op("pokei2").w(0x8030);
    // bits, shifts both ways, the inline bytes, registers, bench, addsp, sprel
    c.op("push2").w(0x8002).op("push2").w(0x0F).op("bitset");
    c.op("push2").w(0x8002).op("push2").w(0x03).b(2 * opcode_lookup("bitset") + 2);  // bitclear
    c.op("push2").w(0xFFF8).op("push2").w(0xFFFF).op("lshift").op("pokei2").w(0x8020);
    c.op("push2").w(1).op("push2").w(15).op("lshift").op("pokei2").w(0x8022);
    c.b(0x30).b(2).b(0xAB).b(0xCD).op("pokei2").w(0x8024);
    c.op("push2").w(0x4242).op("loadreg").b(3).op("fetchreg").b(3).op("pokei2").w(0x8026);
    c.op("bench").op("pokei2").w(0x8028);
    c.op("push2").w(1).op("push2").w(2).op("addsp").w(4);
    c.op("sprel").w(0).op("pokei2").w(0x802A);
    c.op("haltnotify");

    Runs r = run_code_on_simulator(c, 100);
    const std::vector<uint8_t> &start = r.start, &sim = r.sim;
    ASSERT_EQ(sim[SLOT0 + STAT], 32) << "the code does not reach its haltnotify";
    ASSERT_EQ(sim[0x8010], 0x05);  // spoke4 wrote over the deeper long
    ASSERT_EQ(sim[0x8014], 0x11);  // speek4 read the long, not the word
    EXPECT_EQ((int)run_on_chip(start), 32) << "slot 0's status";
    EXPECT_EQ(first_difference(sim), "");
}

// Words below SP stay as they are while interrupts come: four words pushed
// (below room for the loop's own) and stepped back over with addsp, then a loop of a second of the board
// (a thousand clock interrupts) while the host sends a sync and two bytes
// of line noise back to back, then the words read back through sprel and
// by stepping down over them again. Every sync is answered.
TEST(FirmwareRunsPcode, DataBelowSPOutlastsInterrupts)
{
    sim_board_setup(0);
    Code c;
    c.op("push2").w(0).op("push2").w(0).op("push2").w(0);  // room for the loop's own words
    c.op("push2").w(0x1111).op("push2").w(0x2222).op("push2").w(0x3333).op("push2").w(0x4444);
    c.op("addsp").w(14);
    uint16_t loop = c.here();
    c.op("push2").w(0x8000).op("peeki2").w(0x8000).op("push2").w(1).op("sub2").op("poke2nopop");
    c.op("jtrue").w(loop);
    c.op("sprel").w(-14).op("peek2").op("pokei2").w(0x8002);
    c.op("sprel").w(-8).op("peek2").op("pokei2").w(0x8004);
    c.op("addsp").w(-14);
    for (uint16_t at = 0x8006; at <= 0x800C; at += 2)
        c.op("pokei2").w(at);
    c.op("pop2").op("pop2").op("pop2");
    c.op("haltnotify");

    Runs r = run_code_on_simulator(c, 1000, {{0x8000, 6000}});
    const std::vector<uint8_t> &start = r.start, &sim = r.sim;
    ASSERT_EQ(sim[SLOT0 + STAT], 32) << "the code does not reach its haltnotify";
    ASSERT_EQ(pcodesim_peek_word(0x8002), 0x4444);
    ASSERT_EQ(pcodesim_peek_word(0x8004), 0x1111);
    ASSERT_EQ(pcodesim_peek_word(0x800C), 0x1111);

    std::vector<uint8_t> line;
    std::string answers;
    for (int i = 0; i < 150; i++) {
        line.insert(line.end(), {'s', 0x00, 0xFF});
        answers += "s>";
    }
    std::string replies;
    EXPECT_EQ((int)run_on_chip(start, line, &replies), 32) << "slot 0's status";
    EXPECT_EQ(first_difference(sim), "");
    EXPECT_EQ(replies, answers + "H") << "a byte from the host was lost";
}

// The handlers that use the chip's stack for themselves (calls, saved
// registers) do it elsewhere: with the pcode stack moved into the memory
// compared, what lies below SP after each of them is what the simulator
// leaves there, the popped operands.
TEST(FirmwareRunsPcode, HandlersWriteNothingBelowSP)
{
    sim_board_setup(0);
    Code c;
    c.op("push2").w(0xB000).op("setsp");
    c.op("push4").w(0x0001).w(0x0002).op("push4").w(0x0003).w(0x0004).op("mult4").op("pokei4").w(0x8000);
    c.op("push2").w(-7).op("push2").w(2).op("div2").op("pokei2").w(0x8004);
    c.op("push2").w(0x9000).op("push2").w(2).op("aref_arb").b(0xFA).op("pokei2").w(0x8006);
    c.op("push2").w(0x00F0).op("push2").w(-4).op("lshift").op("pokei2").w(0x8008);
    c.op("push4").w(5).w(6).op("push4").w(5).w(7).op("lt4").op("pokei2").w(0x800A);
    c.op("push2").w(300).op("push2").w(300).op("mult2").op("pokei2").w(0x800C);
    c.op("haltnotify");

    // 0x9000: a 3-element array
    Runs r = run_code_on_simulator(c, 100, {{0x9000, 3}});
    const std::vector<uint8_t> &start = r.start, &sim = r.sim;
    ASSERT_EQ(sim[SLOT0 + STAT], 32) << "the code does not reach its haltnotify";
    ASSERT_EQ(pcodesim_peek_word(0x8004), (uint16_t)-3);
    EXPECT_EQ((int)run_on_chip(start), 32) << "slot 0's status";
    EXPECT_EQ(first_difference(sim), "");
}

// Bytes that are no opcode the firmware runs (odd ones, those past the
// list) stop the process with 0x7F,
// its PC just past the byte; the simulator prints them and goes on, so
// this is the firmware's own rule.
TEST(FirmwareRunsPcode, ABytePastTheHandlersStopsTheProcess)
{
    sim_board_setup(0);  // the opcode numbering
    for (int byte : {0x01, 0x31, 0xCB, 0xCC, 0xFE, 0xFF}) {
        std::vector<uint8_t> image(0x10000, 0);
        image[0xC200] = (uint8_t)(2 * opcode_lookup("push2"));  // one instruction first
        image[0xC203] = (uint8_t)byte;
        EXPECT_EQ((int)run_on_chip(image), 0x7F) << "byte " << byte;
        EXPECT_EQ(g_mem[SLOT0 + 0] << 8 | g_mem[SLOT0 + 1], 0xC204) << "byte " << byte;
        EXPECT_EQ(g_mem[SLOT0 + 2] << 8 | g_mem[SLOT0 + 3], 0xFDFF) << "byte " << byte;
    }
}

} // namespace
