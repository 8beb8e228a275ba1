// The board link's entry points: the binding chosen at start-up, the console
// look of the waits and the operations built the same way on both bindings.
#include "boardlink/board.h"

#include "pcode/board_map.h"
#include "boardlink/link_internal.h"
#include "hostio/iob.h"

int32_t board_debug = 0;
int32_t loopback = 0;

iob_stream *link_board = nullptr;
iob_stream *link_console = nullptr;

// The binding, chosen once by board_link_init.
static const BoardOps *ops = &board_sim_ops;

int32_t board_link_init(iob_stream *serial, iob_stream *console)
{
    link_board = serial;
    link_console = console;
    if (serial) {
        iob_configure(serial, 9600);
        serial_link_init();
        ops = &board_serial_ops;
    } else {
        sim_link_init();
        ops = &board_sim_ops;
    }
    return 1;
}

bool board_is_simulated() { return ops == &board_sim_ops; }

void board_set_sim_output(FILE *file) { sim_link_set_output(file); }

bool link_console_watchable()
{
    return link_console && !iob_at_end(link_console);
}

int32_t link_console_key(bool *deaf)
{
    if (!link_console_watchable()) {
        *deaf = true;
        return -1;
    }
    if (iob_is_terminal(link_console))
        return iob_getc(link_console, 0);
    int32_t next = iob_peek(link_console, 0);
    if (link_is_enter(next))
        return iob_getc(link_console, 0);
    if (next >= 0 || iob_at_end(link_console))
        *deaf = true;    // a line of the script: it belongs to the prompt
    return -1;
}

// The long-wait notice: who gives it, when the wait began, and whether it was given.
static void (*wait_notice)() = nullptr;
static int64_t wait_began = 0;
static bool wait_noticed = true;
static constexpr int64_t WAIT_NOTICE_MS = 1000;

void board_set_wait_notice(void (*notice)()) { wait_notice = notice; }

static void (*sync_notice)() = nullptr;

void board_set_sync_notice(void (*notice)()) { sync_notice = notice; }

void link_sync_notice()
{
    void (*notice)() = sync_notice;
    sync_notice = nullptr; // once per run
    if (notice)
        notice();
}

void link_wait_begin()
{
    wait_began = iob_now_ms();
    wait_noticed = wait_notice == nullptr;
}

int32_t link_wait_tick()
{
    if (wait_noticed)
        return -1;
    int64_t left = wait_began + WAIT_NOTICE_MS - iob_now_ms();
    if (left > 0)
        return (int32_t)left;
    wait_noticed = true;
    wait_notice();
    return -1;
}

void board_sync() { ops->sync(); }
int32_t board_peek_byte(uint16_t addr) { return ops->peek_byte(addr); }
int32_t board_peek_word(uint16_t addr) { return ops->peek_word(addr); }
int32_t board_peek_long(uint16_t addr) { return ops->peek_long(addr); }
void board_poke_byte(uint16_t addr, int32_t value) { ops->poke_byte(addr, value); }
void board_poke_word(uint16_t addr, int32_t value) { ops->poke_word(addr, value); }
void board_modify_byte(uint16_t addr, int32_t mask, int32_t value)
{
    ops->modify_byte(addr, mask, value);
}
void board_download_block(uint16_t addr, int32_t n, const uint8_t *bytes)
{
    ops->download_block(addr, n, bytes);
}
void board_download(uint16_t addr, int32_t n, const uint8_t *bytes, bool verbose)
{
    ops->download(addr, n, bytes, verbose);
}
int32_t board_wait_done() { return ops->wait_done(); }
void board_pcode_version(int32_t *major, int32_t *minor) { ops->pcode_version(major, minor); }
int32_t board_byte_order() { return 1; }
int32_t board_float_format() { return ops->float_format; }

void board_kill_all()
{
    // The firmware leaves the table alone while the error bit is held.
    board_modify_byte(BOARD_CONTROL, 0, CONTROL_ERROR);
    for (int32_t i = 1; i < BOARD_PROC_SLOTS; i++)
        board_poke_byte((uint16_t)(board_slot(i) + SLOT_STAT), PROC_FREE);
    board_poke_word(BOARD_PROC_TABLE + SLOT_PREV, BOARD_PROC_TABLE);
    board_poke_word(BOARD_PROC_TABLE + SLOT_NEXT, BOARD_PROC_TABLE);
    board_modify_byte(BOARD_CONTROL, CONTROL_ERROR, 0);
}
