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

#include "boardlink/board.h"
#include "codegen/spew.h"
#include "hc11/chip.h"
#include "modules/build.h"
#include "modules/download.h"
#include "modules/registry.h"
#include "modules/statement.h"
#include "pcode/opcodes.h"
#include "pcodesim/pcodesim.h"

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
    static bool linked = false;
    if (!linked) {
        board_link_init(nullptr, nullptr);
        board_sync();
        spew_set_float_format(board_float_format());
        opcodes_set_v26(0);
        linked = true;
    }
    build_reset_compiler();
    while (Module *m = module_first())
        module_unload(std::string(m->name).c_str());
    Runs r;
    if (!load_file(path.c_str()) || !link_program())
        return r;
    const uint8_t *m = pcodesim_memory();
    r.start.assign(m, m + 0x10000);
    StatementResult ran = run_statement("__vk_statement main();", 0);
    r.ok = ran == StatementResult::done || ran == StatementResult::run_error;
    r.sim.assign(pcodesim_memory(), pcodesim_memory() + 0x10000);
    memcpy(&r.start[0xC200], &r.sim[0xC200], 0x100);  // the statement that ran
    return r;
}

// Runs the same image's statement from slot 0 on the chip under the
// firmware until slot 0 stops; its status, 0 if it did not in time.
uint8_t run_on_chip(const std::vector<uint8_t> &image)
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
    uint64_t start = chip.now;
    while (g_mem[SLOT0 + STAT] == 0 && chip.now - start < LIMIT_CYCLES)
        hc11_chip_run_until(chip, chip.now + 20000);
    return g_mem[SLOT0 + STAT];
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

} // namespace
