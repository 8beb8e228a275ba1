// The serial binding: the command protocol of the board's pcode firmware.
//
// Every command is one retry loop: send the frame (resending the letter
// until it is echoed), send any data, read the reply and the prompt; when
// the reply or the prompt fails, resynchronise and send the whole command
// again. Synchronisation is itself one loop that ends only with the prompt.
//
// On a bad line: a download that fails a block goes on in smaller blocks
// and grows back after successes; writes to the process table are read
// back; a command that failed may have been stored at a wrong address, and
// wherever that could have been over code, a statement or the process
// table, those bytes are stored again; and the end of a statement is taken
// only once slot 0 is seen to have stopped, whatever byte announced it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "boardlink/board.h"
#include "boardlink/landing.h"
#include "pcode/board_map.h"
#include "boardlink/link_internal.h"
#include "hostio/iob.h"

namespace {

constexpr int32_t ECHO_TIMEOUT_MS = 300;
constexpr int32_t PROMPT_TIMEOUT_MS = 2000;
constexpr int32_t SYNC_REPLY_TIMEOUT_MS = 200;
constexpr int32_t READ_REPLY_TIMEOUT_MS = 50;
constexpr int32_t BLOCK_REPLY_TIMEOUT_MS = 1000;
constexpr int32_t LOOPBACK_TIMEOUT_MS = 50;
// Bytes skipped while looking for the answer to 's' before the attempt
// counts as unanswered (so a babbling line still lets Ctrl-C through).
constexpr int32_t SYNC_SKIP_LIMIT = 256;
constexpr int32_t BLOCK_MAX = 100;
// The answer to a block is due once its data has crossed the line: the
// time-outs follow the block's size (10 bits a byte at 9600 baud) instead
// of the fixed second, so a failure costs little more than the block.
constexpr int32_t BLOCK_ANSWER_MARGIN_MS = 60;
// The prompt follows the reply byte at once; without the reply it would
// have come by then too.
constexpr int32_t BLOCK_PROMPT_AFTER_REPLY_MS = 200;
constexpr int32_t BLOCK_PROMPT_NO_REPLY_MS = 40;
constexpr int32_t READBACK_TRIES = 4;
// The prompt ends a command a few byte times after its frame: waiting the
// full two seconds for one that was lost made every lost byte cost that.
constexpr int32_t COMMAND_PROMPT_TIMEOUT_MS = 300;
// A wait looks at the board after this long without a byte, and soon
// again when an answer was passed over (it may have been the end byte).
constexpr int32_t WAIT_PROBE_MS = 1500;
constexpr int32_t WAIT_RECHECK_MS = 100;
// Looks that got no proper answer are made again soon this many times (on
// a bad line a look is many bytes that must all get through).
constexpr int32_t WAIT_QUICK_RELOOKS = 5;

// Answers are awaited for a multiple of this board's measured answer time
// plus the wire time of the bytes awaited, never less than the floor (a USB
// adapter holds received bytes up to its latency timer, 16 ms on FTDI parts,
// but that is part of what is measured; the floor covers scheduling jitter).
// Until a time is measured, and after FALLBACK_AFTER failed waits in a row,
// the full time-outs hold, so a slow board still gets its answers through.
constexpr int32_t ANSWER_FLOOR_MS = 10;
constexpr int32_t ANSWER_FACTOR = 3;
constexpr int32_t FALLBACK_AFTER = 3;
// The smoothing weight of a new answer time, out of 8.
constexpr int32_t ANSWER_NEW_WEIGHT = 1;
// Block sizes follow the loss seen: its estimate forgets old attempts at
// this rate (per mille kept per attempt), and a failure is reckoned to
// cost about this many byte times besides the attempt itself.
constexpr int32_t LOSS_MEMORY_PERMILLE = 970;
constexpr int32_t FAILURE_COST_BYTES = 80;
constexpr int32_t BLOCK_FLOOR = 4;
// A line counts as losing bytes while this many recent answers went
// missing; each answer that comes keeps this share of the count, so one
// miss holds for about seventy answers (some twenty commands).
constexpr double BAD_LINE_MISSES = 0.5;
constexpr double MISSED_KEPT = 0.99;
// Bytes around a block's data that must get through too: the letter, its
// echo, the two words, the reply byte and the prompt.
constexpr int32_t BLOCK_FRAME_BYTES = 8;

constexpr uint16_t SLOT0_PC = BOARD_PROC_TABLE + SLOT_PC;
constexpr uint16_t SLOT0_SP = BOARD_PROC_TABLE + SLOT_SP;
constexpr uint16_t SLOT0_STAT = BOARD_PROC_TABLE + SLOT_STAT;

constexpr int32_t PROMPT = '>';

int32_t answer_time_ms = -1;   // smoothed answer time of this board; -1: not yet known
int32_t missed_waits = 0;      // failed waits in a row
// The next answer to 's' is awaited in full: the board may be taking the
// 's' bytes for the words of a command whose echo was lost, until it gives
// the command up.
bool sync_waits_in_full = false;

// What went out since the current frame's words began: after a failure it
// tells where the board may have stored the frame (landing.h).
constexpr size_t SENT_LOG_MAX = 0x11000;   // a count taken from the wrong bytes may swallow much
std::vector<uint8_t> sent_log;

// Board memory as velk stored it where it stays put: program code and
// statements, and the process table while only velk's own statements run.
// Places a failed command may have written over are checked against it.
uint8_t shadow[0x10000];
bool shadow_known[0x10000];
bool table_guarded = false;
// Bytes still to be stored from the shadow: a download's, and repairs.
bool pending[0x10000];
int32_t pending_count = 0;
bool storing = false;   // store_pending is at work

// Slot 0's PC, SP, ORG, LIM, TICK, STAT and PID change as statements run.
constexpr uint16_t TABLE_GUARD_FROM = BOARD_PROC_TABLE + SLOT_PREV;

bool table_cell(uint16_t addr)
{
    return addr >= TABLE_GUARD_FROM && addr <= BOARD_PROC_TABLE_END;
}

// Cells a write makes known: the statement's end byte, slot 0's PC and SP
// until it runs, and the guarded table.
bool stays_put(uint16_t addr)
{
    if (addr >= BOARD_STATEMENT_AREA && addr <= BOARD_STATEMENT_LAST)
        return true;
    if (addr >= BOARD_PROC_TABLE + SLOT_PC && addr < BOARD_PROC_TABLE + SLOT_SP + 2)
        return true;
    return table_guarded && table_cell(addr);
}

void set_pending(uint16_t addr, bool on)
{
    if (pending[addr] != on)
        pending_count += on ? 1 : -1;
    pending[addr] = on;
}

int32_t wire_ms(int32_t bytes)
{
    return bytes * 10000 / 9600 + 1;
}

// The board's answer time is known and holds.
bool answers_known()
{
    return answer_time_ms >= 0 && missed_waits < FALLBACK_AFTER;
}

// Short waits pay only where bytes are being lost: on a line where answers
// went missing lately. On a clean line a board that is slow for a moment
// (busy, or a loaded host) gets the full time-outs and no resync.
double missed_lately = 0;   // missed answers, old ones slowly forgotten

bool answers_adaptive()
{
    return answers_known() && missed_lately > BAD_LINE_MISSES;
}

// The wait for an answer once `bytes` bytes have crossed the line.
int32_t answer_timeout(int32_t bytes, int32_t specified_ms)
{
    if (!answers_adaptive())
        return specified_ms;
    int32_t base = ANSWER_FACTOR * answer_time_ms;
    int32_t t = (base > ANSWER_FLOOR_MS ? base : ANSWER_FLOOR_MS) + wire_ms(bytes);
    return t < specified_ms ? t : specified_ms;
}

int32_t read_answer(int32_t bytes, int32_t specified_ms, bool full = false);

} // namespace

int32_t link_read_answer(int32_t bytes, int32_t specified_ms)
{
    // A firmware busy with a statement does not answer a quiet look: that
    // says nothing about the line.
    double kept = missed_lately;
    int32_t c = read_answer(bytes, specified_ms);
    if (c < 0)
        missed_lately = kept;
    return c;
}

namespace {

// A board slower than measured raises the time at once; a faster one
// lowers it gradually.
void note_answer_time(int32_t ms)
{
    if (ms < 0)
        ms = 0;
    if (answer_time_ms < 0 || ms > answer_time_ms)
        answer_time_ms = ms;
    else
        answer_time_ms = (answer_time_ms * (8 - ANSWER_NEW_WEIGHT) + ms * ANSWER_NEW_WEIGHT) / 8;
}

// Reads one answer byte, due once `bytes` bytes have crossed the line.
int32_t read_answer(int32_t bytes, int32_t specified_ms, bool full)
{
    int64_t start = iob_now_ms();
    int32_t wait = full || specified_ms == 0 ? specified_ms : answer_timeout(bytes, specified_ms);
    int32_t c = board_read_byte(wait);
    if (c < 0) {
        missed_waits++;
        missed_lately += 1;
        return c;
    }
    missed_lately *= MISSED_KEPT;
    if (c == PROMPT)
        missed_waits = 0;   // a command has been answered to its end
    note_answer_time((int32_t)(iob_now_ms() - start) - wire_ms(bytes) + wire_ms(2));
    return c;
}

// Reads the prompt once, due after `bytes` bytes; reports what came instead.
bool prompt_once(int32_t bytes = 1, int32_t timeout_ms = PROMPT_TIMEOUT_MS)
{
    int32_t c = read_answer(bytes, timeout_ms);
    if (c == PROMPT)
        return true;
    if (c < 0)
        printf("Board not responding\n");
    else
        printf("Board sync error: looking for prompt, got %ld\n", (long)c);
    return false;
}

// Did the board answer 's' with 's'? Other bytes are skipped.
bool answered_sync()
{
    for (int32_t skipped = 0; skipped < SYNC_SKIP_LIMIT; skipped++) {
        bool full = sync_waits_in_full;
        sync_waits_in_full = false;
        int32_t c = read_answer(2, SYNC_REPLY_TIMEOUT_MS, full);
        if (c == 's')
            return true;
        if (c < 0)
            return false;
    }
    return false;
}

// Input that has ended can never press Ctrl-C or type the next line.
bool console_ended()
{
    return link_console && iob_at_end(link_console);
}

// Nothing more will come from the user and the board is not answering:
// velk ends as it does at the end of input at the prompt.
[[noreturn]] void sync_give_up()
{
    printf("End of input: velk stops waiting for the board\n");
    printf("Bye!\n");
    exit(0);
}

// One attempt while the device is gone: a try to open it again, and if it
// is not back, the attempt's time spent in one wait on the console, so that
// Ctrl-C or the end of input is seen at once and an idle velk sleeps.
bool sync_reopened(bool *deaf)
{
    if (iob_reopen(link_board))
        return true;
    int64_t until = iob_now_ms() + SYNC_REPLY_TIMEOUT_MS;
    for (int64_t left; (left = until - iob_now_ms()) > 0;) {
        if (*deaf || !link_console_watchable()) {
            iob_wait_ms((int32_t)left);
            break;
        }
        if (iob_wait_ready(&link_console, 1, (int32_t)left) < 0)
            continue;
        if (link_console_key(deaf) == KEY_CTRL_C)
            exit(0);
    }
    return false;
}

void serial_sync()
{
    for (;;) {
        printf("Synchronizing with board\n");
        iob_flush(link_board);
        iob_drain(link_board);
        bool deaf = false;
        for (int32_t attempt = 1;; attempt++) {
            if (attempt % 10 == 0) {
                printf("Board disconnected or not responding, retrying.\n");
                link_sync_notice();
            }
            if (attempt >= 10 && console_ended())
                sync_give_up();
            if (iob_lost(link_board) && !sync_reopened(&deaf))
                continue;
            board_send_byte('s');
            iob_flush(link_board);
            if (answered_sync())
                break;
            if (!deaf && link_console_key(&deaf) == KEY_CTRL_C)
                exit(0);
        }
        if (prompt_once())
            return;
    }
}

void send_block_data(int32_t n, const uint8_t *bytes)
{
    if (board_debug)
        printf("[");
    for (int32_t i = 0; i < n; i++) {
        if (board_debug)
            printf("%02X ", bytes[i]);
        board_send_byte(bytes[i]);
    }
    if (board_debug)
        printf("]\n");
}

void check_landings(int32_t letter, uint16_t frame_addr, int32_t frame_len);
void store_pending(uint16_t addr, int32_t n, bool verbose);

// A write or change the board confirmed: the shadow follows it where it
// holds the byte, and takes up the process table's cells while guarded.
void note_stored(int32_t letter, int32_t w1, uint16_t addr)
{
    uint8_t keep = letter == 'c' ? (uint8_t)(w1 >> 8) : 0;
    if (letter == 'w' && addr == SLOT0_STAT && (w1 & 0xFF) == PROC_RUNNING)
        for (uint16_t a = SLOT0_PC; a < SLOT0_PC + 4; a++)
            shadow_known[a] = false;   // slot 0's PC and SP move once it runs
    if (!shadow_known[addr] && (keep != 0 || !stays_put(addr)))
        return;
    shadow[addr] = (uint8_t)((shadow[addr] & keep) | (w1 & 0xFF));
    shadow_known[addr] = true;
}

// One whole command ("r", "w" or "c"), repeated until its reply and prompt
// arrive. Returns the reply byte of "r".
int32_t transact(int32_t letter, int32_t w1, int32_t w2)
{
    int32_t reply = 0;
    for (;;) {
        board_command(letter, w1, w2);
        reply = 0;
        if (letter == 'r')
            reply = read_answer(5, READ_REPLY_TIMEOUT_MS);
        if (prompt_once(letter == 'r' ? 1 : 5, COMMAND_PROMPT_TIMEOUT_MS)) {
            if (reply >= 0)
                break;
            printf("Board not responding\n");   // the prompt, but no data
        } else if (reply < 0 && missed_waits > 1) {
            missed_waits--;   // one failure, though both waits missed
        }
        serial_sync();
        if (letter != 'r')
            check_landings(letter, (uint16_t)w2, 1);
    }
    if (letter != 'r')
        note_stored(letter, w1, (uint16_t)w2);
    if (pending_count > 0 && !storing)
        store_pending(0, 0, false);
    return letter == 'r' ? reply : 0;
}

int32_t serial_peek_byte(uint16_t addr)
{
    // Slot 0's SP as velk last wrote it holds until slot 0 runs again.
    bool cached = addr >= SLOT0_SP && addr < SLOT0_SP + 2 && shadow_known[addr];
    int32_t v = cached ? shadow[addr] : transact('r', addr, addr);
    if (board_debug)
        printf("read from %04lX is %02lX\n", (long)addr, (long)v);
    return v;
}

int32_t serial_peek_word(uint16_t addr)
{
    int32_t high = serial_peek_byte(addr);
    return high * 256 + serial_peek_byte((uint16_t)(addr + 1));
}

int32_t serial_peek_long(uint16_t addr)
{
    uint32_t high = (uint32_t)serial_peek_word(addr);
    return (int32_t)(high << 16 | (uint32_t)serial_peek_word((uint16_t)(addr + 2)));
}

// The PC the host last wrote to slot 0, byte by byte (-1: not yet).
int32_t slot0_pc_bytes[2] = {-1, -1};

int32_t slot0_start_pc()
{
    if (slot0_pc_bytes[0] < 0 || slot0_pc_bytes[1] < 0)
        return -1;
    return slot0_pc_bytes[0] * 256 + slot0_pc_bytes[1];
}

// A changed argument byte silently writes a wrong value or a wrong cell;
// in the process table that starts or stops the wrong code, so those
// writes are read back. Slot 0's status is the exception: written 0 it
// starts the statement, which may be over before a read.
bool wants_readback(uint16_t addr)
{
    return addr >= BOARD_PROC_TABLE && addr <= BOARD_PROC_TABLE_END && addr != SLOT0_STAT;
}

// Slot 0's start goes once. Made again after a lost prompt, it could run
// the statement a second time, or, once the firmware holds slot 0 again
// after the end, mark it running where it never runs, and the wait would
// never end. The wait looks at slot 0 instead and makes a lost start again.
void start_slot0()
{
    note_stored('w', PROC_RUNNING, SLOT0_STAT);
    board_command('w', PROC_RUNNING, SLOT0_STAT);
    if (prompt_once(5, COMMAND_PROMPT_TIMEOUT_MS))
        return;
    serial_sync();
    check_landings('w', SLOT0_STAT, 1);
    if (pending_count > 0 && !storing)
        store_pending(0, 0, false);
}

void serial_poke_byte(uint16_t addr, int32_t value)
{
    if (board_debug)
        printf("write %02lX to %04lX\n", (long)(value & 0xFF), (long)addr);
    if (addr == SLOT0_PC || addr == SLOT0_PC + 1)
        slot0_pc_bytes[addr - SLOT0_PC] = value & 0xFF;
    if (addr == SLOT0_STAT && (value & 0xFF) == PROC_RUNNING) {
        start_slot0();
        return;
    }
    transact('w', value & 0xFF, addr);
    if (!wants_readback(addr))
        return;
    for (int32_t i = 0; i < READBACK_TRIES && transact('r', addr, addr) != (value & 0xFF); i++)
        transact('w', value & 0xFF, addr);
}

void serial_poke_word(uint16_t addr, int32_t value)
{
    serial_poke_byte(addr, (value >> 8) & 0xFF);
    serial_poke_byte((uint16_t)(addr + 1), value & 0xFF);
}

// The bits of a control-byte change that can be read back: the firmware
// itself sets the hold bit again once it has taken a start.
int32_t control_checked_bits(uint16_t addr, int32_t mask, int32_t value)
{
    return addr == BOARD_CONTROL ? (mask | value) & 0xFF & ~CONTROL_HOLD : 0;
}

// A changed argument byte can leave the control byte's error bit set, which
// holds every process: control-byte changes are read back and made again.
void serial_modify_byte(uint16_t addr, int32_t mask, int32_t value)
{
    int32_t word = ((~mask) & 0xFF) * 256 + (value & 0xFF);
    transact('c', word, addr);
    int32_t checked = control_checked_bits(addr, mask, value);
    if (checked == 0)
        return;
    for (int32_t i = 0; i < READBACK_TRIES && (transact('r', addr, addr) & checked) != (value & checked);
         i++)
        transact('c', word, addr);
}

// A prompt came without the byte before it: either that byte was lost, or
// the prompt was a stray and the board still waits for data, which would
// take an 's' as data and not answer it.
bool board_idle()
{
    board_send_byte('s');
    iob_flush(link_board);
    return read_answer(2, SYNC_REPLY_TIMEOUT_MS) == 's' && read_answer(1, COMMAND_PROMPT_TIMEOUT_MS) == PROMPT;
}

// More bytes the board may have missed further on: they shift what a
// landing holds by up to this many places.
constexpr size_t LANDING_SHIFT = 3;

// The landings of the frame that just failed, where they cover what velk
// stored. A landing's place is sure once its loss is given, but what it
// holds depends on bytes lost further on: at each place it holds one of
// the next few bytes of its stream. A read where none of them is what velk
// stored there tells whether the landing happened; where every place could
// hold velk's byte anyway (repeated data), it is stored again outright.
// Places still pending are left alone: they are stored anyway.
void check_landings(int32_t letter, uint16_t frame_addr, int32_t frame_len)
{
    std::vector<Landing> maybe = landing_candidates(letter, sent_log.data(), (int32_t)sent_log.size());
    for (const Landing &l : maybe) {
        int32_t telling = -1;
        bool covers = false;
        for (size_t i = 0; i < l.bytes.size(); i++) {
            uint16_t a = (uint16_t)(l.addr + i);
            bool own = (uint16_t)(a - frame_addr) < (uint32_t)frame_len;
            if (!shadow_known[a] || pending[a] || own)
                continue;
            covers = true;
            bool could_match = false;
            for (size_t k = i; k < l.bytes.size() && k <= i + LANDING_SHIFT; k++)
                could_match = could_match || (uint8_t)((shadow[a] & l.keep) | l.bytes[k]) == shadow[a];
            if (telling < 0 && !could_match)
                telling = a;
        }
        if (!covers)
            continue;
        if (telling >= 0 && serial_peek_byte((uint16_t)telling) == shadow[telling])
            continue;
        if (board_debug)
            printf("storing %04lX again: a failed command may have written there\n", (long)l.addr);
        for (size_t i = 0; i < l.bytes.size(); i++) {
            uint16_t a = (uint16_t)(l.addr + i);
            if (shadow_known[a])
                set_pending(a, true);
        }
    }
}

// One "b" command, confirmed by the echo, the byte after the data and the
// prompt; on failure the link is resynchronised and false returned. A
// prompt without the reply byte still means every byte arrived: a board
// short of data would still be waiting for it, and velk sends nothing more
// until the prompt.
bool block_once(uint16_t addr, int32_t n, const uint8_t *bytes)
{
    board_command('b', n, addr);
    send_block_data(n, bytes);
    int32_t timeout = BLOCK_ANSWER_MARGIN_MS + 2 * wire_ms(n + 1);
    if (timeout > BLOCK_REPLY_TIMEOUT_MS)
        timeout = BLOCK_REPLY_TIMEOUT_MS;
    int32_t reply = read_answer(n + 5, timeout);   // its value is not examined
    if (reply == PROMPT) {
        // The reply itself, or the prompt after a reply lost on the way.
        int32_t next = read_answer(1, BLOCK_PROMPT_NO_REPLY_MS);
        if (next == PROMPT)
            return true;
        if (next < 0 && board_idle())
            return true;
        if (next >= 0)
            printf("Board sync error: looking for prompt, got %ld\n", (long)next);
        serial_sync();
        return false;
    }
    // Without the reply the prompt would have come by now too: while the
    // board's answer time is known, one look for it is enough.
    int32_t prompt_wait = reply >= 0 ? BLOCK_PROMPT_AFTER_REPLY_MS
                          : answers_adaptive() ? 0 : BLOCK_PROMPT_NO_REPLY_MS;
    bool prompted = prompt_once(1, prompt_wait);
    if (reply < 0 && !prompted && missed_waits > 1)
        missed_waits--;   // one failure, though both waits missed
    if (prompted && (reply >= 0 || board_idle()))
        return true;
    serial_sync();
    return false;
}

void serial_download_block(uint16_t addr, int32_t n, const uint8_t *bytes)
{
    while (!block_once(addr, n, bytes)) {
    }
}

void show_progress(int32_t offset)
{
    char text[16];
    snprintf(text, sizeof text, "%ld", (long)offset);
    printf("%s", text);
    for (size_t i = 0; i < strlen(text); i++)
        putchar(8);
    fflush(stdout);
}

// The loss seen on this line: failed block attempts against the bytes
// they put at risk, old attempts slowly forgotten.
double loss_fails = 0, loss_bytes = 0;

void note_block_attempt(int32_t len, bool ok)
{
    loss_fails = loss_fails * LOSS_MEMORY_PERMILLE / 1000 + (ok ? 0 : 1);
    loss_bytes = loss_bytes * LOSS_MEMORY_PERMILLE / 1000 + len + BLOCK_FRAME_BYTES;
}

// The block size that moves the most data per byte time at the loss seen:
// an attempt of n bytes gets through with (1 - q) ^ (n + frame), and a
// failure costs the attempt and the resynchronisation. A clean line keeps
// blocks of 100.
int32_t block_size_for_loss()
{
    if (loss_fails <= 0 || loss_bytes <= 0)
        return BLOCK_MAX;
    double q = loss_fails / loss_bytes;
    if (q > 0.5)
        q = 0.5;
    int32_t best = BLOCK_MAX;
    double best_rate = -1;
    for (int32_t n = BLOCK_FLOOR; n <= BLOCK_MAX; n++) {
        double through = 1;
        for (int32_t i = 0; i < n + BLOCK_FRAME_BYTES; i++)
            through *= 1 - q;
        double cost = (n + BLOCK_FRAME_BYTES) + (1 - through) * FAILURE_COST_BYTES;
        double rate = n * through / cost;
        if (rate > best_rate) {
            best_rate = rate;
            best = n;
        }
    }
    return best;
}

// The next place to store: the first pending byte of the download from
// `from` on (in order, so the count shown grows), then any repair.
int32_t next_pending(uint16_t addr, int32_t n, int32_t from)
{
    for (int32_t off = from; off < n; off++)
        if (pending[(uint16_t)(addr + off)])
            return (uint16_t)(addr + off);
    for (int32_t a = 0; a < 0x10000; a++)
        if (pending[a])
            return a;
    return -1;
}

// Stores every pending byte from the shadow. Blocks of 100 while they get
// through; after a failure the same bytes go again in halves (down to
// BLOCK_FLOOR), and afterwards the size is the one the loss seen calls for,
// so a bad spell costs small blocks only. Each failure's landings are
// checked, which may add repairs.
void store_pending(uint16_t addr, int32_t n, bool verbose)
{
    int32_t size = block_size_for_loss();
    int32_t shown = 0;   // bytes of the download stored in order
    storing = true;
    while (pending_count > 0) {
        int32_t start = next_pending(addr, n, shown);
        int32_t len = 0;
        while (len < size && start + len < 0x10000 && pending[start + len])
            len++;
        int32_t off = (uint16_t)(start - addr);
        bool in_order = off == shown && off < n;
        if (in_order && len > n - off)
            len = n - off;
        bool ok = block_once((uint16_t)start, len, shadow + start);
        note_block_attempt(len, ok);
        int32_t fitting = block_size_for_loss();
        if (!ok) {
            check_landings('b', (uint16_t)start, len);
            int32_t half = len / 2 > BLOCK_FLOOR ? len / 2 : BLOCK_FLOOR;
            size = half < fitting ? half : fitting;
            continue;
        }
        for (int32_t i = 0; i < len; i++)
            set_pending((uint16_t)(start + i), false);
        if (in_order) {
            if (verbose)
                show_progress(off);
            shown = off + len;
            while (shown < n && !pending[(uint16_t)(addr + shown)])
                shown++;
        }
        size = fitting;
    }
    storing = false;
}

void remember(uint16_t addr, int32_t n, const uint8_t *bytes)
{
    for (int32_t i = 0; i < n; i++) {
        uint16_t a = (uint16_t)(addr + i);
        shadow[a] = bytes[i];
        shadow_known[a] = true;
        set_pending(a, true);
    }
}

void serial_download(uint16_t addr, int32_t n, const uint8_t *bytes, bool verbose)
{
    if (verbose)
        printf("Downloading %ld bytes (addresses %04lX-%04lX):  ", (long)n, (long)addr,
               (long)(uint16_t)(addr + n - 1));
    if (addr == BOARD_CODE_BASE)   // a program image replaces the last one
        for (int32_t a = BOARD_CODE_BASE; a < BOARD_STATEMENT_AREA; a++)
            shadow_known[a] = false;
    remember(addr, n, bytes);
    store_pending(addr, n, verbose);
    if (verbose)
        printf("%ld loaded\n", (long)n);
}

enum class Slot0 { running, stopped, unknown };

// Slot 0 halted with its PC still where the host put it never ran: the
// start was lost on the way, so it is made again (it cannot run twice).
void restart_slot0()
{
    serial_modify_byte(BOARD_CONTROL, CONTROL_HOLD, 0);
    start_slot0();
}

// A look is several exchanges that must all get through: on a bad line a
// read that got no proper answer goes again after a fresh contact.
constexpr int32_t LOOK_READ_TRIES = 3;

bool look_peek(uint16_t addr, int32_t *value, bool *skipped)
{
    for (int32_t i = 0; i < LOOK_READ_TRIES; i++) {
        if (i > 0 && !link_quiet_contact(skipped))
            continue;
        if (link_quiet_peek(addr, value, skipped))
            return true;
    }
    return false;
}

// Has the statement in slot 0 really ended? Asked only once the firmware
// answers 's' (it may take no commands while a statement runs), and
// without reports: a missing answer means "not now".
Slot0 slot0_state(bool *skipped)
{
    int32_t stat = 0, control = 0, high = 0, low = 0;
    if (!link_quiet_contact(skipped) || !look_peek(SLOT0_STAT, &stat, skipped) ||
        !look_peek(BOARD_CONTROL, &control, skipped))
        return Slot0::unknown;
    if (control & CONTROL_ERROR)
        return Slot0::stopped;   // a run-time error ends the wait, in any process
    if (stat == PROC_RUNNING)
        return Slot0::running;
    int32_t start = slot0_start_pc();
    if (start < 0)
        return Slot0::stopped;
    if (!look_peek(SLOT0_PC, &high, skipped) || !look_peek(SLOT0_PC + 1, &low, skipped))
        return Slot0::unknown;
    if (high * 256 + low != start)
        return Slot0::stopped;
    restart_slot0();
    return Slot0::running;
}

// Waits until slot 0 has stopped, or an Enter. The byte the board sends at
// the end, any other byte, and a quiet spell all lead to a look at slot 0:
// a stray byte never ends the wait, and a lost end byte costs a probe.
int32_t serial_wait_done()
{
    iob_flush(link_board);
    bool deaf = !link_console_watchable();
    int64_t next_look = iob_now_ms() + WAIT_PROBE_MS;
    link_wait_begin();
    int32_t unanswered = 0;
    for (;;) {
        if (link_board->faulted)
            return 0;   // the device is gone: nothing can end this wait
        int64_t left = next_look - iob_now_ms();
        int32_t timeout = left > 0 ? (int32_t)left : 0;
        int32_t notice = link_wait_tick();
        if (notice >= 0 && notice < timeout)
            timeout = notice;
        iob_stream *list[2] = {link_console, link_board};
        int32_t which = deaf ? (iob_wait_ready(list + 1, 1, timeout) == 0 ? 1 : -1)
                             : iob_wait_ready(list, 2, timeout);
        if (which == 0) {
            int32_t key = link_console_key(&deaf);
            if (link_is_enter(key))
                return 0;
            if (key >= 0)
                printf("Press <return> to stop\n");
            continue;
        }
        if (which < 0 && iob_now_ms() < next_look) {
            deaf = deaf || !link_console_watchable();   // the console ran dry
            continue;
        }
        iob_getc(link_board, 0);   // a sign to look, not the end itself
        bool passed = false;
        Slot0 state = slot0_state(&passed);
        if (state == Slot0::stopped) {
            if (passed)
                link_settle();   // what else came may still be coming
            return 1;
        }
        unanswered = state == Slot0::unknown ? unanswered + 1 : 0;
        bool soon = passed || (unanswered > 0 && unanswered <= WAIT_QUICK_RELOOKS);
        next_look = iob_now_ms() + (soon ? WAIT_RECHECK_MS : WAIT_PROBE_MS);
    }
}

void serial_pcode_version(int32_t *major, int32_t *minor)
{
    *major = serial_peek_byte(BOARD_VERSION_MAJOR);
    *minor = serial_peek_byte(BOARD_VERSION_MINOR);
}

} // namespace

void serial_link_init()
{
    // A new line may lead to another board: nothing learnt of the old holds.
    answer_time_ms = -1;
    missed_waits = 0;
    missed_lately = 0;
    sync_waits_in_full = false;
    loss_fails = loss_bytes = 0;
    slot0_pc_bytes[0] = slot0_pc_bytes[1] = -1;
    table_guarded = storing = false;
    pending_count = 0;
    memset(pending, 0, sizeof pending);
    memset(shadow_known, 0, sizeof shadow_known);
    sent_log.clear();
}

void board_guard_table(bool on)
{
    table_guarded = on;
    if (!on)
        for (int32_t a = TABLE_GUARD_FROM; a <= BOARD_PROC_TABLE_END; a++)
            shadow_known[a] = false;
}

void board_send_byte(int32_t byte)
{
    if (loopback)
        iob_getc(link_board, 0);   // a stale echo
    iob_putc(link_board, byte & 0xFF);
    if (sent_log.size() < SENT_LOG_MAX)
        sent_log.push_back(uint8_t(byte));
    if (loopback) {
        iob_flush(link_board);
        iob_getc(link_board, LOOPBACK_TIMEOUT_MS);
    }
}

void board_send_word(int32_t word)
{
    board_send_byte((word >> 8) & 0xFF);
    board_send_byte(word & 0xFF);
}

int32_t board_read_byte(int32_t timeout_ms)
{
    iob_flush(link_board);
    return iob_getc(link_board, timeout_ms);
}

namespace {

// The echo may be what was lost, with the board waiting for the words: for
// "r" and "b" zero words make a harmless command of it (a read of 0000, a
// block of no bytes), which an idle board ignores, so the resync's 's' is
// not taken for words. A lost byte among them still leaves zero words.
// "w" and "c" have no harmless form: their resync waits in full.
void fill_lost_echo(int32_t letter)
{
    if (!answers_known())
        return;   // the specified resync, as for a board not known yet
    if (letter != 'r' && letter != 'b') {
        sync_waits_in_full = true;
        return;
    }
    for (int32_t i = 0; i < 8; i++)
        board_send_byte(0);
    iob_flush(link_board);
}

} // namespace

void board_command(int32_t letter, int32_t w1, int32_t w2)
{
    iob_flush(link_board);
    iob_drain(link_board);
    for (;;) {
        board_send_byte(letter);
        iob_flush(link_board);
        sent_log.clear();
        int32_t c = read_answer(1, ECHO_TIMEOUT_MS);
        if (c == letter)
            break;
        if (c < 0)
        {
            printf("Board not responding to %ld (%c) command\n", (long)letter, (int)letter);
            fill_lost_echo(letter);
        } else
            printf("Board synchronization error: sent %ld, received %ld\n", (long)letter, (long)c);
        serial_sync();
        // The board may have taken the letter, and what followed for words.
        if (letter != 'r')
            check_landings(letter, 0, 0);
    }
    sent_log.clear();
    board_send_word(w1);
    board_send_word(w2);
    iob_flush(link_board);
}

bool board_wait_prompt()
{
    if (prompt_once())
        return true;
    serial_sync();
    return false;
}

const BoardOps board_serial_ops = {
    serial_sync,       serial_peek_byte,     serial_peek_word,     serial_peek_long,
    serial_poke_byte,  serial_poke_word,     serial_modify_byte,   serial_download_block,
    serial_download,   serial_wait_done,     serial_pcode_version, 2,
};
