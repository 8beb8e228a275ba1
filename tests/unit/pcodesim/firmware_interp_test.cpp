// The interpreter's opcode table run on velk's own firmware: each case goes
// into the statement area of the emulated chip (hc11/) running velk-fw.s19
// in expanded mode, slot 0 is started as the host starts it, and the stack,
// memory, status and error bit must be the simulator's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "hc11/chip.h"
#include "op_cases.h"

using namespace simtest;

namespace {

struct Board {
    Hc11Chip chip;
    uint8_t mem[0x10000];
};

uint8_t board_read(void *ctx, uint16_t a) { return static_cast<Board *>(ctx)->mem[a]; }
void board_write(void *ctx, uint16_t a, uint8_t v) { static_cast<Board *>(ctx)->mem[a] = v; }

int hex_at(const char *s, int digits)
{
    int v = 0;
    for (int i = 0; i < digits; i++) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// The S1 records of the firmware into the board's RAM.
bool load_firmware(Board &b)
{
    FILE *f = fopen(FIRMWARE_S19, "r");
    if (!f)
        return false;
    char line[600];
    int records = 0;
    while (fgets(line, sizeof line, f)) {
        if (line[0] != 'S' || line[1] != '1')
            continue;
        int count = hex_at(line + 2, 2), addr = hex_at(line + 4, 4);
        for (int i = 0; i < count - 3; i++)
            b.mem[(addr + i) & 0xFFFF] = (uint8_t)hex_at(line + 8 + 2 * i, 2);
        records++;
    }
    fclose(f);
    return records > 0;
}

void poke(Board &b, uint16_t a, uint8_t v) { hc11_chip_write(b.chip, a, v); }
void poke_word(Board &b, uint16_t a, uint16_t v)
{
    poke(b, a, (uint8_t)(v >> 8));
    poke(b, (uint16_t)(a + 1), (uint8_t)v);
}
uint8_t peek(Board &b, uint16_t a) { return hc11_chip_peek(b.chip, a); }
uint16_t peek_word(Board &b, uint16_t a) { return (uint16_t)(peek(b, a) << 8 | peek(b, (uint16_t)(a + 1))); }

// Power-up and the firmware's start-up: slot 0 waits for the host.
std::unique_ptr<Board> fresh_chip()
{
    auto b = std::make_unique<Board>();
    memset(b->mem, 0, sizeof b->mem);
    if (!load_firmware(*b))
        return nullptr;
    hc11_chip_init(b->chip, Hc11Mode::expanded, Hc11Memory{b.get(), board_read, board_write}, 0x0C,
                   2000000);
    hc11_chip_run_until(b->chip, 100000);
    return b;
}

// What the host does to run a statement, then the chip runs until slot 0
// stops (a second of board time at most); returns its status.
uint8_t run_on_chip(Board &b, const OpCase &c)
{
    std::vector<uint8_t> code = assemble(c.code, false);
    code.push_back((uint8_t)(opcode_number_in(Op::haltnotify, false) * 2));
    for (size_t i = 0; i < code.size(); i++)
        poke(b, (uint16_t)(BOARD_STATEMENT_AREA + i), code[i]);
    uint16_t sp = STACK_BASE;
    for (uint16_t w : c.stack) {
        sp -= 2;
        poke_word(b, sp, w);
    }
    poke_word(b, SLOT0 + SLOT_PC, BOARD_STATEMENT_AREA);
    poke_word(b, SLOT0 + SLOT_SP, sp);
    poke(b, BOARD_CONTROL, (uint8_t)(peek(b, BOARD_CONTROL) & ~CONTROL_HOLD));
    poke(b, SLOT0 + SLOT_STAT, PROC_RUNNING);
    uint64_t limit = b.chip.now + 2000000;
    while (peek(b, SLOT0 + SLOT_STAT) == PROC_RUNNING && b.chip.now < limit)
        hc11_chip_step(b.chip);
    // The status is stored first; the slice's end saves PC and SP after it.
    hc11_chip_run_until(b.chip, b.chip.now + 20000);
    return peek(b, SLOT0 + SLOT_STAT);
}

Words chip_stack(Board &b)
{
    Words w;
    uint16_t sp = peek_word(b, SLOT0 + SLOT_SP);
    for (uint16_t a = (uint16_t)(STACK_BASE - 2); a >= sp && a < STACK_BASE; a -= 2)
        w.push_back(peek_word(b, a));
    return w;
}

std::string words_text(const Words &w)
{
    std::string s;
    for (uint16_t v : w)
        s += " " + std::to_string(v);
    return s;
}

// Cases whose result is the board's by nature.
const char *differs_on_a_board(const std::string &what)
{
    if (what == "callml")
        return "callml runs the machine code at its address on the chip";
    if (what == "systime")
        return "the board's clock has counted milliseconds since start-up";
    return nullptr;
}

TEST(FirmwareInterp, OpcodesAsOnTheSimulator)
{
    for (const OpCase &c : cases()) {
        if (differs_on_a_board(c.what))
            continue;
        SCOPED_TRACE(c.what);
        std::unique_ptr<Board> b = fresh_chip();
        ASSERT_TRUE(b) << "cannot read " << FIRMWARE_S19;
        for (const Mem &m : c.before)
            for (size_t i = 0; i < m.bytes.size(); i++)
                poke(*b, (uint16_t)(m.addr + i), m.bytes[i]);
        EXPECT_EQ(run_on_chip(*b, c), c.status);
        if (c.status == PROC_HALTED) {
            EXPECT_EQ(words_text(chip_stack(*b)), words_text(c.expect));
        }
        for (const Mem &m : c.after)
            for (size_t i = 0; i < m.bytes.size(); i++)
                EXPECT_EQ(peek(*b, (uint16_t)(m.addr + i)), m.bytes[i]) << "at " << std::hex << m.addr + i;
        EXPECT_EQ((peek(*b, BOARD_CONTROL) & CONTROL_ERROR) != 0, proc_status_is_error(c.status));
    }
}

}  // namespace
