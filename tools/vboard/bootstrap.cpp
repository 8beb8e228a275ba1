#include "tools/vboard/bootstrap.h"

#include "tools/vboard/args.h"
#include "tools/vboard/chip_firmware.h"

#include "hc11/chip.h"
#include "hc11/pace.h"
#include "mvload/monitor_code.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

static constexpr uint32_t bootstrap_e_hz = 2000000;
static constexpr int bootstrap_slice_ms = 2;  // how often the chip catches up with the clock

// What the host has said so far, followed for the log, the dump and the
// fault options; the chip itself only sees the bytes.
enum class Stage { WaitStart, Upload, Monitor };

// A host byte on its way to the chip's receiver.
struct HostByte {
    uint8_t value;
    double rate;     // the host's bits/s
    double sampled;  // E cycle of its stop bit's middle: when the receiver takes it
};

struct Board {
    const BootstrapOptions* options = nullptr;
    Hc11Chip chip;
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000, 0);
    std::vector<bool> stored = std::vector<bool>(0x10000, false);
    // What a stored address held when reset changed the chip's map (the
    // board keeps it, the bootstrap map may hide it); until it is stored again.
    std::vector<bool> held = std::vector<bool>(0x10000, false);
    std::vector<uint8_t> held_value = std::vector<uint8_t>(0x10000, 0);
    Hc11Pace pace{};
    bool fast = false;            // programming steps run at --eeprom-ms
    bool host_open = false;
    uint64_t reset_due = 0;       // the user presses reset once the line is quiet (0: not)
    uint64_t closed_at = 0;       // the host has closed; its last byte is off the line here (0: not)
    std::deque<HostByte> line;    // followed when the chip takes them, at the chip's BAUD then
    Stage stage = Stage::WaitStart;
    std::array<uint8_t, 256> upload{};
    int upload_count = 0;
    int echo_count = 0;           // upload echoes the chip has sent
    bool monitor_used = false;    // has served a command since it started
    bool downloaded = false;      // the monitor has stored data outside the registers
    bool expanded = false;        // reset with the mode pins at expanded: the program runs
    uint8_t command = 0;          // 0: waiting for a command byte
    uint8_t header[4]{};
    int header_len = 0;
    uint16_t addr = 0;
    uint32_t remaining = 0;
    std::deque<int> replies;      // what each reply owed answers: -1 for "<", else a "}" address
    std::vector<uint8_t> out;     // bytes for the host
    bool stopping = false;        // the cable is pulled: nothing goes back
    std::vector<bool> weak = std::vector<bool>(0x10000, false);  // --weak-eeprom
    uint32_t pulse_cycles = 0;    // the chip's own pulse time
};

static uint8_t bootstrap_mem_read(void* ctx, uint16_t addr) { return static_cast<Board*>(ctx)->mem[addr]; }
static void bootstrap_mem_write(void* ctx, uint16_t addr, uint8_t v) { static_cast<Board*>(ctx)->mem[addr] = v; }

static double bootstrap_host_rate(const Pty& pty, const Board& b)
{
    int host = pty_host_baud(pty);
    return host > 0 ? double(host) : hc11_sci_baud(b.chip);
}

static void bootstrap_power_up(Board& b)
{
    hc11_chip_init(b.chip, Hc11Mode::bootstrap, Hc11Memory{&b, bootstrap_mem_read, bootstrap_mem_write},
                   uint8_t(b.options->config), bootstrap_e_hz);
    hc11_pace_start(b.pace, b.chip.now, bootstrap_e_hz);
    b.pulse_cycles = b.chip.eeprom.pulse_cycles;
    for (int a : b.options->weak_eeprom)
        b.weak[size_t(a)] = true;
}

// The user presses reset: the chip starts over in bootstrap mode, CONFIG as
// last programmed.
static void bootstrap_reset(Board& b)
{
    for (uint32_t a = 0; a < 0x10000; a++)
        if (b.stored[a] && !b.held[a]) {
            b.held[a] = true;
            b.held_value[a] = hc11_chip_peek(b.chip, uint16_t(a));
        }
    hc11_sci_host_hangup(b.chip);
    b.line.clear();
    b.closed_at = 0;
    hc11_chip_reset(b.chip, Hc11Mode::bootstrap);
    b.stage = Stage::WaitStart;
    b.upload_count = 0;
    b.echo_count = 0;
    b.monitor_used = false;
    b.command = 0;
    b.header_len = 0;
    b.remaining = 0;
    b.replies.clear();
}

static void bootstrap_follow_upload(Board& b, uint8_t byte)
{
    b.upload[size_t(b.upload_count++)] = byte;
    if (b.upload_count < 256)
        return;
    b.stage = Stage::Monitor;
    if (b.upload == monitor_code)
        fprintf(stderr, "vboard: monitor running\n");
    else
        fprintf(stderr, "vboard: the uploaded program is not the monitor; running it anyway\n");
}

static void bootstrap_follow_header(Board& b)
{
    b.addr = uint16_t(b.header[0] << 8 | b.header[1]);
    // One line per command, so a test (or a curious user) sees the runs.
    if (b.command == '<') {
        fprintf(stderr, "vboard: < %04X\n", b.addr);
        b.replies.push_back(-1);
        b.command = 0;
        return;
    }
    fprintf(stderr, "vboard: %c %04X %04X\n", b.command, b.addr, b.header[2] << 8 | b.header[3]);
    b.remaining = uint32_t(b.header[2] << 8 | b.header[3]);
    if (b.remaining == 0)
        b.command = 0;
}

static void bootstrap_follow_monitor(Board& b, uint8_t byte)
{
    if (b.command == 0) {
        if (byte != '>' && byte != '}' && byte != '<')
            return;
        b.command = byte;
        b.header_len = 0;
        b.monitor_used = true;
        return;
    }
    int header_size = b.command == '<' ? 2 : 4;
    if (b.header_len < header_size) {
        b.header[b.header_len++] = byte;
        if (b.header_len == header_size)
            bootstrap_follow_header(b);
        return;
    }
    b.stored[b.addr] = true;
    b.held[b.addr] = false;
    if (b.addr < 0x1000 || b.addr >= 0x1040)
        b.downloaded = true;
    if (b.command == '}')
        b.replies.push_back(b.addr);
    b.addr++;
    if (--b.remaining == 0)
        b.command = 0;
}

static void bootstrap_host_byte(const Pty& pty, Board& b, uint8_t byte)
{
    if (b.options->not_bootstrap)
        return;
    double rate = bootstrap_host_rate(pty, b);
    double start = hc11_sci_host_line_free(b.chip);
    hc11_sci_host_send(b.chip, byte, rate);
    b.line.push_back({byte, rate, start + 9.5 * double(bootstrap_e_hz) / rate});
}

// A host byte the chip's receiver takes now.
static void bootstrap_follow_byte(Board& b, const HostByte& h)
{
    if (!vboard_rates_match(h.rate, hc11_sci_baud(b.chip)))
        return;  // garbage to the chip: it answers nothing we could follow
    uint8_t byte = h.value;
    switch (b.stage) {
    case Stage::WaitStart:
        if (byte == 0xFF)
            b.stage = Stage::Upload;
        break;
    case Stage::Upload:
        bootstrap_follow_upload(b, byte);
        break;
    case Stage::Monitor:
        bootstrap_follow_monitor(b, byte);
        break;
    }
}

// A frame the chip sent: the faults apply, and the host gets it if its end
// is open at the frame's rate.
static void bootstrap_chip_byte(const Pty& pty, Board& b, const Hc11TxByte& t)
{
    uint8_t v = t.value;
    if (b.stage != Stage::WaitStart && b.echo_count < 256) {
        if (b.echo_count++ == b.options->bad_echo_at)
            v = uint8_t(~v);
    } else if (!b.replies.empty()) {
        int owed = b.replies.front();
        b.replies.pop_front();
        if (owed >= 0 && owed == b.options->burn_fail_at)
            v = uint8_t(~v);
    }
    if (t.garbled || !b.host_open)
        return;
    int host = pty_host_baud(pty);
    if (host > 0 && !vboard_rates_match(t.baud, host))
        return;
    b.out.push_back(v);
}

// Programming steps at --eeprom-ms instead of their 10 ms: the clock runs
// faster while PPROG is in use (0: at once).
static void bootstrap_choose_speed(Board& b)
{
    bool fast = b.options->eeprom_ms != 10 && hc11_eeprom_busy(b.chip);
    if (fast == b.fast)
        return;
    b.fast = fast;
    uint32_t rate = bootstrap_e_hz;
    if (fast && b.options->eeprom_ms > 0)
        rate = uint32_t(uint64_t(bootstrap_e_hz) * 10 / unsigned(b.options->eeprom_ms));
    hc11_pace_start(b.pace, b.chip.now, rate);
}

// A weak cell's pulse lasts four times the chip's: the monitor's 10 ms
// leaves it as it was. Set while its address is latched, through the
// EEPROM's public state.
static void bootstrap_weaken(Board& b)
{
    Hc11Eeprom& e = b.chip.eeprom;
    bool weak = e.latched && b.weak[e.addr];
    e.pulse_cycles = weak ? b.pulse_cycles * 4 : b.pulse_cycles;
}

static void bootstrap_follow_line(Board& b);

static void bootstrap_run_chip(const Pty& pty, Board& b, uint64_t until)
{
    while (b.chip.now < until) {
        hc11_chip_step(b.chip);
        bootstrap_weaken(b);
        bootstrap_follow_line(b);
        Hc11TxByte t;
        while (hc11_sci_host_take(b.chip, t))
            bootstrap_chip_byte(pty, b, t);
        bool was_fast = b.fast;
        bootstrap_choose_speed(b);
        if (b.fast != was_fast)
            return;  // the target changes with the speed
    }
}

// The chip catches up with the wall clock (or runs a programming step at once).
static void bootstrap_catch_up(const Pty& pty, Board& b)
{
    for (int round = 0; round < 4; round++) {
        bootstrap_choose_speed(b);
        bool at_once = b.fast && b.options->eeprom_ms == 0;
        uint64_t until = at_once ? b.chip.now + bootstrap_e_hz : hc11_pace_cycle_now(b.pace);
        bootstrap_run_chip(pty, b, until);
        if (at_once)
            hc11_pace_start(b.pace, b.chip.now, bootstrap_e_hz);
        if (b.chip.now >= until)
            break;
    }
}

static bool bootstrap_flush(Pty& pty, Board& b)
{
    bool ok = b.stopping || b.out.empty() || pty_write(pty, b.out.data(), b.out.size());
    b.out.clear();
    return ok;
}

// The host closing its port ends an operation; the user would now press
// reset, once the bytes already on the line have been taken in: what the
// operation was is known once the chip has taken them (bootstrap_follow_line).
static void bootstrap_host_closed(Board& b)
{
    b.host_open = false;
    b.closed_at = std::max<uint64_t>(1, uint64_t(std::ceil(hc11_sci_host_line_free(b.chip))));
}

static void bootstrap_after_close(Board& b)
{
    b.closed_at = 0;
    bool between_upload_and_monitor = b.stage == Stage::Monitor && !b.monitor_used;
    if (b.stage == Stage::WaitStart || between_upload_and_monitor)
        return;
    if (b.stage == Stage::Monitor && b.command != 0)
        fprintf(stderr, "vboard: host closed the line inside a '%c' command, %u data bytes short\n",
                b.command, unsigned(b.remaining));
    b.reset_due = b.chip.now + bootstrap_e_hz / 50;
}

// The host bytes the receiver has taken by now, and the close behind them.
static void bootstrap_follow_line(Board& b)
{
    while (!b.line.empty() && b.line.front().sampled <= double(b.chip.now)) {
        HostByte h = b.line.front();
        b.line.pop_front();
        bootstrap_follow_byte(b, h);
    }
    if (b.closed_at && b.line.empty() && b.chip.now >= b.closed_at)
        bootstrap_after_close(b);
}

static void bootstrap_reset_when_due(Board& b, bool now)
{
    if (!b.reset_due)
        return;
    bool quiet = b.chip.now >= b.reset_due && !hc11_eeprom_busy(b.chip);
    if (!quiet && !now)
        return;
    b.reset_due = 0;
    if (b.options->then_expanded && b.downloaded) {
        // The chip is handed over as it stands; bootstrap_run resets it.
        b.expanded = true;
        return;
    }
    bootstrap_reset(b);
    fprintf(stderr, "vboard: host closed the line; board reset into bootstrap mode\n");
}

// What the chip holds at an address the host stored to (CONFIG: its cell).
static uint8_t bootstrap_stored_value(const Board& b, uint32_t a)
{
    if (b.held[a])
        return b.held_value[a];
    return hc11_chip_peek(b.chip, uint16_t(a));
}

static void bootstrap_s1_record(FILE* f, uint16_t addr, const uint8_t* data, int n)
{
    unsigned sum = unsigned(n + 3) + (addr >> 8) + (addr & 0xFF);
    fprintf(f, "S1%02X%04X", n + 3, addr);
    for (int i = 0; i < n; i++) {
        fprintf(f, "%02X", data[i]);
        sum += data[i];
    }
    fprintf(f, "%02X\n", ~sum & 0xFF);
}

static bool bootstrap_write_dump(const Board& b, const std::string& path)
{
    FILE* f = fopen(path.c_str(), "w");
    if (!f) {
        perror(path.c_str());
        return false;
    }
    fprintf(f, "S0060000766264BD\n"); // header "vbd"
    uint32_t a = 0;
    while (a < 0x10000) {
        if (!b.stored[a]) {
            a++;
            continue;
        }
        uint8_t chunk[32];
        int n = 0;
        uint32_t start = a;
        while (a < 0x10000 && b.stored[a] && n < 32)
            chunk[n++] = bootstrap_stored_value(b, a++);
        bootstrap_s1_record(f, uint16_t(start), chunk, n);
    }
    fprintf(f, "S9030000FC\n");
    return fclose(f) == 0;
}

static void bootstrap_serve(Pty& pty, Board& b, PtyRead r, const uint8_t* buf, size_t n)
{
    if (r == PtyRead::HostClosed) {
        bootstrap_host_closed(b);
        return;
    }
    if (r == PtyRead::Data) {
        // The bytes go on the line at the clock's time, not at a lagging chip's.
        bootstrap_catch_up(pty, b);
        // A new operation has begun: the last one's bytes are in, reset pressed.
        for (bootstrap_follow_line(b); b.closed_at; bootstrap_follow_line(b))
            bootstrap_run_chip(pty, b, b.closed_at);
        bootstrap_reset_when_due(b, true);
        if (b.expanded)
            return;  // these bytes came while the chip was held in reset
        b.host_open = true;
        for (size_t i = 0; i < n; i++)
            bootstrap_host_byte(pty, b, buf[i]);
    }
    bootstrap_catch_up(pty, b);
    bootstrap_reset_when_due(b, false);
    // One write per slice, so the echoes of a burst arrive together.
    if (!bootstrap_flush(pty, b))
        b.out.clear();
}

// After the stop: the chip finishes what is on the line (burning included)
// so that the dump holds it.
static void bootstrap_finish(const Pty& pty, Board& b)
{
    uint64_t limit = b.chip.now + 20ull * bootstrap_e_hz;
    for (;;) {
        uint64_t line_free = uint64_t(hc11_sci_host_line_free(b.chip));
        uint64_t until = std::max(line_free, b.chip.now) + bootstrap_e_hz / 20;
        if (until > limit)
            until = limit;
        bootstrap_run_chip(pty, b, until);
        bool busy = hc11_eeprom_busy(b.chip) || line_free > b.chip.now;
        if (!busy || b.chip.now >= limit)
            break;
    }
}

// A stop signal stays pending while the host keeps the line busy (the waits
// return at once with its bytes): look for it too.
static bool bootstrap_stop_pending()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1;
}

// The user has set the mode pins to expanded and pressed reset: the board
// keeps its RAM, the chip its EEPROM and internal RAM, and the program in
// the board's RAM starts from the reset vector.
static int bootstrap_into_expanded(Pty& pty, Board& b, int status)
{
    if (!b.options->dump.empty() && !bootstrap_write_dump(b, b.options->dump))
        status = 1;
    ChipKept kept;
    kept.mem = b.mem;
    kept.eeprom = b.chip.eeprom;
    std::copy(std::begin(b.chip.ram), std::end(b.chip.ram), kept.ram.begin());
    fprintf(stderr, "vboard: host closed the line; board reset into expanded mode, reset vector %04X\n",
            unsigned(b.mem[0xFFFE] << 8 | b.mem[0xFFFF]));
    int served = chip_firmware_after_reset(pty, kept, b.options->output);
    return status ? status : served;
}

int bootstrap_run(Pty& pty, const BootstrapOptions& options)
{
    auto b = std::make_unique<Board>();
    b->options = &options;
    bootstrap_power_up(*b);
    int status = 0;
    uint8_t buf[512];
    while (!pty_stop_requested() && !bootstrap_stop_pending() && !b->expanded) {
        size_t n = 0;
        PtyRead r = pty_read(pty, buf, sizeof buf, &n, bootstrap_slice_ms);
        if (r == PtyRead::Error) {
            perror("vboard: reading the pseudo-terminal");
            status = 1;
            break;
        }
        bootstrap_serve(pty, *b, r, buf, n);
    }
    if (b->expanded)
        return bootstrap_into_expanded(pty, *b, status);
    // Bytes the host wrote just before the stop are still on the line: take
    // them, so the dump holds everything the host sent, but answer nothing.
    b->stopping = true;
    for (;;) {
        size_t n = 0;
        PtyRead r = pty_read(pty, buf, sizeof buf, &n, 50);
        if (r != PtyRead::Data && r != PtyRead::Interrupted)
            break;
        bootstrap_serve(pty, *b, r, buf, n);
    }
    bootstrap_finish(pty, *b);
    if (!options.dump.empty() && !bootstrap_write_dump(*b, options.dump))
        status = 1;
    return status;
}
