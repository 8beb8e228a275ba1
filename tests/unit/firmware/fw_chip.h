// The firmware's S19 on the emulated chip with its board memory, and the
// simulator beside it: one piece of pcode run in slot 0 on both, from an
// empty stack, to its haltnotify or its run-time error.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "hc11/chip.h"
#include "pcode/board_map.h"
#include "pcode/opcodes.h"
#include "pcodesim/pcodesim.h"

namespace fwtest {

constexpr uint16_t STACK_BASE = 0xFE00;
constexpr uint16_t SLOT0 = BOARD_PROC_TABLE;
constexpr uint16_t LCD_DATA = 0x1061;

// What a run left: the status, and the stack from SP up to its base.
struct Outcome {
    uint8_t status;
    uint16_t sp;
    std::vector<uint8_t> stack;
    bool operator==(const Outcome &) const = default;
};

inline std::vector<uint8_t> op(Op o) { return {(uint8_t)(opcode_number_in(o, false) * 2)}; }
inline std::vector<uint8_t> push4(uint32_t v)
{
    return {(uint8_t)(opcode_number_in(Op::push4, false) * 2), (uint8_t)(v >> 24),
            (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
}
inline std::vector<uint8_t> push2(uint16_t v)
{
    return {(uint8_t)(opcode_number_in(Op::push2, false) * 2), (uint8_t)(v >> 8), (uint8_t)v};
}
inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct FirmwareChip {
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000, 0);
    std::string display;  // what was written to the character display
    Hc11Chip chip{};
    bool loaded = false;

    static uint8_t rd(void *ctx, uint16_t a) { return static_cast<FirmwareChip *>(ctx)->mem[a]; }
    static void wr(void *ctx, uint16_t a, uint8_t v)
    {
        auto *f = static_cast<FirmwareChip *>(ctx);
        if (a == LCD_DATA)
            f->display += (char)v;
        else if (a != LCD_DATA - 1)
            f->mem[a] = v;
    }

    explicit FirmwareChip(const char *s19)
    {
        std::ifstream f(s19);
        std::string line;
        while (std::getline(f, line)) {
            if (line.size() < 10 || line.compare(0, 2, "S1") != 0)
                continue;
            auto hex = [&](size_t at) { return (int)std::stoul(line.substr(at, 2), nullptr, 16); };
            int n = hex(2), addr = hex(4) << 8 | hex(6);
            for (int i = 0; i < n - 3; i++)
                mem[(uint16_t)(addr + i)] = (uint8_t)hex(8 + 2 * (size_t)i);
            loaded = true;
        }
        hc11_chip_init(chip, Hc11Mode::expanded, Hc11Memory{this, rd, wr});
        hc11_chip_run_until(chip, 100000);  // start-up
    }

    void poke(uint16_t addr, const std::vector<uint8_t> &bytes)
    {
        for (uint8_t b : bytes)
            mem[addr++] = b;
    }
    uint8_t peek(uint16_t addr) const { return mem[addr]; }

    // Slot 0 runs code (and the haltnotify behind it) until it stops.
    Outcome run(const std::vector<uint8_t> &code)
    {
        uint16_t at = BOARD_STATEMENT_AREA;
        for (uint8_t b : code)
            mem[at++] = b;
        mem[at] = op(Op::haltnotify)[0];
        mem[SLOT0 + SLOT_PC] = BOARD_STATEMENT_AREA >> 8;
        mem[SLOT0 + SLOT_PC + 1] = 0;
        mem[SLOT0 + SLOT_SP] = STACK_BASE >> 8;
        mem[SLOT0 + SLOT_SP + 1] = 0;
        mem[SLOT0 + SLOT_STAT] = PROC_RUNNING;
        chip.ram[BOARD_CONTROL] &= (uint8_t)~(CONTROL_HOLD | CONTROL_ERROR);
        uint64_t limit = chip.now + 20000000;  // 10 s of the board
        while (mem[SLOT0 + SLOT_STAT] == PROC_RUNNING && chip.now < limit)
            hc11_chip_step(chip);
        hc11_chip_run_until(chip, chip.now + 2000);  // the slot's PC and SP saved behind the status
        return outcome([&](uint16_t a) { return mem[a]; });
    }

    template <typename Peek>
    static Outcome outcome(Peek peek)
    {
        Outcome o{peek(SLOT0 + SLOT_STAT), (uint16_t)(peek(SLOT0 + SLOT_SP) << 8 | peek(SLOT0 + SLOT_SP + 1)), {}};
        for (uint32_t a = o.sp; a < STACK_BASE; a++)
            o.stack.push_back(peek((uint16_t)a));
        return o;
    }
};

// The simulator playing the board: its float format, the same start.
struct SimBoard {
    std::string printed;
    static void sink(void *ctx, const char *text, size_t n)
    {
        static_cast<SimBoard *>(ctx)->printed.append(text, n);
    }
    SimBoard()
    {
        pcodesim_init();
        pcodesim_set_float_format(2);
        pcodesim_reset();
        pcodesim_set_sink(sink, this);
    }
    void poke(uint16_t addr, const std::vector<uint8_t> &bytes)
    {
        for (uint8_t b : bytes)
            pcodesim_poke_byte(addr++, b);
    }
    uint8_t peek(uint16_t addr) const { return pcodesim_peek_byte(addr); }

    Outcome run(const std::vector<uint8_t> &code)
    {
        uint16_t at = BOARD_STATEMENT_AREA;
        for (uint8_t b : code)
            pcodesim_poke_byte(at++, b);
        pcodesim_poke_byte(at, op(Op::haltnotify)[0]);
        pcodesim_poke_word(SLOT0 + SLOT_PC, BOARD_STATEMENT_AREA);
        pcodesim_poke_word(SLOT0 + SLOT_SP, STACK_BASE);
        pcodesim_poke_byte(SLOT0 + SLOT_STAT, PROC_RUNNING);
        pcodesim_poke_byte(BOARD_CONTROL, 0);
        pcodesim_select_first();
        for (int i = 0; i < 100000 && pcodesim_peek_byte(SLOT0 + SLOT_STAT) == PROC_RUNNING; i++)
            pcodesim_run_slice();
        return FirmwareChip::outcome(pcodesim_peek_byte);
    }
};

}  // namespace fwtest
