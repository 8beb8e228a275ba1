// State of the simulated board shared by its modules (board, scheduler,
// interpreter, printing); nothing outside pcodesim/ includes this.
#pragma once
#include <bit>
#include <cfloat>
#include <cstdint>

#include "pcodesim/pcodesim.h"
#include "pcodesim/translate.h"

// The interpreter's rare paths stay out of its loop even when the linker
// could inline them: the loop runs fastest with few registers taken.
#define SIM_RARE [[gnu::noinline]]
// Memory access and float conversion: always inline in the interpreter.
#define SIM_HOT [[gnu::always_inline]] inline

// Where a slice that ended inside a block goes on: uop k of the block at
// start, which begins at pc with SP sp; and the PC and SP the slice ended
// with (another start of the process forgets the rest).
struct SimResume {
    uint16_t start;
    uint16_t k;
    uint16_t pc;
    uint16_t sp;
    uint16_t end_pc;
    uint16_t end_sp;
};

struct SimState {
    uint8_t mem[65536];          // the board image
    uint16_t regs[256];          // loadreg/fetchreg registers
    uint16_t running;            // slot of the running process
    uint16_t pid_counter;        // last process id given
    bool status_changed;         // raised by sim_set_status
    bool v26;                    // numbering decoded
    int32_t float_format;        // 2: the board's float encoding, else IEEE
    uint64_t instructions;       // executed since init
    uint32_t extra_slices;       // more slices a lone slot 0 may run in one call
    uint32_t slices_run;         // slices the current call has run
    bool mid_block[32];          // by slot: its last slice ended inside a block
    SimResume resume[32];        // by slot: where
    PcodesimSink sink;
    void *sink_context;
};

extern SimState sim;

SIM_HOT uint8_t sim_rd1(uint16_t a) { return sim.mem[a]; }
SIM_HOT uint16_t sim_rd2(uint16_t a)
{
    return (uint16_t)(sim.mem[a] << 8 | sim.mem[(uint16_t)(a + 1)]);
}
SIM_HOT uint32_t sim_rd4(uint16_t a)
{
    return (uint32_t)sim_rd2(a) << 16 | sim_rd2((uint16_t)(a + 2));
}
// Every write outside translated blocks goes through here, so that a block
// built from the written bytes is dropped.
SIM_HOT void sim_wr1(uint16_t a, uint8_t v)
{
    sim.mem[a] = v;
    if (sim_line_flags[a >> SIM_LINE_SHIFT] & SIM_LINE_CODE) [[unlikely]]
        sim_code_written(a, a + 1u);
}
SIM_HOT void sim_wr2(uint16_t a, uint16_t v)
{
    sim_wr1(a, (uint8_t)(v >> 8));
    sim_wr1((uint16_t)(a + 1), (uint8_t)v);
}
SIM_HOT void sim_wr4(uint16_t a, uint32_t v)
{
    sim_wr2(a, (uint16_t)(v >> 16));
    sim_wr2((uint16_t)(a + 2), (uint16_t)v);
}

// Sets the running process's status; an error number also sets the error
// bit of the control byte, as the firmware does.
SIM_RARE void sim_set_status(uint8_t status);

// Scheduler operations the interpreter calls. `frame` is the board address
// of the n bytes of the new process's initial frame.
SIM_RARE uint16_t sim_start_process(uint16_t stack_size, uint16_t slice, uint16_t entry,
                           uint16_t frame, uint16_t n);
SIM_RARE uint16_t sim_kill_process(uint16_t pid);
// The running process returned to address 0.
SIM_RARE void sim_end_running();

// x rounded to single precision without undefined conversions: beyond the
// float range gives an infinity.
SIM_RARE float sim_big_single(double x);
SIM_HOT float sim_to_single(double x)
{
    // The common case inline: float loops spend their time here.
    if (!(x > FLT_MAX || x < -FLT_MAX))
        return (float)x;
    return sim_big_single(x);
}

// Floats in board memory as the host computes with them, and back, in the
// selected float format (the host's IEEE single inline, the board's own
// encoding out of line).
SIM_RARE double sim_board_float_value(uint32_t bits);
SIM_RARE uint32_t sim_board_float_bits(double x);
constexpr int32_t SIM_FLOAT_BOARD = 2;
SIM_HOT double sim_float_value(uint32_t bits)
{
    if (sim.float_format == SIM_FLOAT_BOARD)
        return sim_board_float_value(bits);
    return std::bit_cast<float>(bits);
}
SIM_HOT uint32_t sim_float_bits(double x)
{
    if (sim.float_format == SIM_FLOAT_BOARD)
        return sim_board_float_bits(x);
    return std::bit_cast<uint32_t>(sim_to_single(x));
}

// Printing routines, on the caller's sink.
SIM_RARE void sim_printf(uint16_t format_text, uint16_t arg_cursor);
SIM_RARE void sim_print_one(char conversion, uint32_t value);
// "%f" of x cut to 13 characters, NUL-terminated at addr.
SIM_RARE void sim_fl2ascii(uint16_t addr, double x);

// The chip beside the interpreter (pcodesim/chip_link.h); `instructions`
// is the pcode instruction count at the access, which sets the chip's time.
extern bool sim_chip_on;
SIM_HOT bool sim_chip_reg(uint16_t a) { return (a & 0xFFC0) == 0x1000; }
SIM_RARE uint8_t sim_chip_rd1(uint16_t addr, uint64_t instructions);
SIM_RARE void sim_chip_wr1(uint16_t addr, uint8_t value, uint64_t instructions);
// What a register holds, without a read's side effects (the host's peeks).
SIM_RARE uint8_t sim_chip_peek(uint16_t addr);
// Runs the routine at addr with arg in D; false when it did not return
// within the budget.
SIM_RARE bool sim_chip_callml(uint16_t addr, uint16_t arg, uint64_t instructions,
                              uint16_t &result);
