// State and pieces shared by the two bindings of the board link; nothing
// outside boardlink/ includes this.
#pragma once
#include <cstdint>
#include <cstdio>

struct iob_stream;

// The operations that differ between the bindings.
struct BoardOps {
    void (*sync)();
    int32_t (*peek_byte)(uint16_t addr);
    int32_t (*peek_word)(uint16_t addr);
    int32_t (*peek_long)(uint16_t addr);
    void (*poke_byte)(uint16_t addr, int32_t value);
    void (*poke_word)(uint16_t addr, int32_t value);
    void (*modify_byte)(uint16_t addr, int32_t mask, int32_t value);
    void (*download_block)(uint16_t addr, int32_t n, const uint8_t *bytes);
    void (*download)(uint16_t addr, int32_t n, const uint8_t *bytes, bool verbose);
    int32_t (*wait_done)();
    void (*pcode_version)(int32_t *major, int32_t *minor);
    int32_t float_format;
};

extern const BoardOps board_serial_ops;
extern const BoardOps board_sim_ops;

// The simulator binding's set-up: a board just switched on, and where its
// printing goes. Every call into the simulator lives in board_sim.cpp.
void sim_link_init();
// The serial binding's set-up: a line whose board is not known yet.
void serial_link_init();
void sim_link_set_output(FILE *file);

// The link's streams: the board's serial stream (null when simulated) and
// the console watched while waiting.
extern iob_stream *link_board;
extern iob_stream *link_console;

// One look at the console during a wait: the key taken, or -1. From a
// script only an Enter is taken; any other byte stays queued for the prompt
// and sets *deaf, as does the end of input, so the wait stops looking.
int32_t link_console_key(bool *deaf);
// Whether the console is worth watching at all.
bool link_console_watchable();

// Serial exchanges that report nothing and never resynchronise: each is
// tried once and false means no proper answer came (the firmware may be
// busy running a statement). Bytes passed over on the way set *skipped.
bool link_quiet_contact(bool *skipped);
// Reads one answer byte, due once `bytes` bytes have crossed the line: the
// wait follows this board's measured answer time, or is `specified_ms`
// while that is not known or answers keep failing.
int32_t link_read_answer(int32_t bytes, int32_t specified_ms);
bool link_quiet_peek(uint16_t addr, int32_t *value, bool *skipped);
// Drops what the board still sends, until the line has been quiet a moment.
void link_settle();
// A wait for a statement begins; link_wait_tick then gives the notice once
// it is due and returns the milliseconds until then (-1: given already).
void link_wait_begin();
int32_t link_wait_tick();
// Gives the synchronisation notice, the first time only.
void link_sync_notice();

constexpr int32_t KEY_CTRL_C = 3;
inline bool link_is_enter(int32_t key) { return key == 10 || key == 13; }
