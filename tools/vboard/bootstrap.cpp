#include "tools/vboard/bootstrap.h"

#include "mvload/monitor_code.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

// The monitor as the board expects it; an upload that differs crashes the chip.
static constexpr const std::array<uint8_t, 256> &bootstrap_monitor = monitor_code;

static constexpr uint16_t bootstrap_config_addr = 0x103F;
static constexpr int bootstrap_rom_baud = 1200;
static constexpr int bootstrap_monitor_baud = 9600;

enum class Stage { WaitStart, Upload, Monitor, Crashed };

// The whole board: what runs, its memory, and the monitor's command parser.
struct Board {
    const BootstrapOptions* options = nullptr;
    Stage stage = Stage::WaitStart;
    std::array<uint8_t, 256> upload{};
    int upload_count = 0;
    bool monitor_used = false; // has served a command since it started
    long listening_at = 0;     // ms clock: when the monitor starts reading the line
    int held = -1;             // the byte the receiver kept meanwhile
    bool overrun = false;
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000, 0);
    std::vector<bool> stored = std::vector<bool>(0x10000, false);
    uint8_t command = 0;       // 0: waiting for a command byte
    uint8_t header[4]{};
    int header_len = 0;
    uint16_t addr = 0;
    uint32_t remaining = 0;
    std::vector<uint8_t> out;  // replies not yet sent
};

static void bootstrap_sleep_ms(int ms)
{
    if (ms <= 0)
        return;
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

static long bootstrap_now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static bool bootstrap_flush(Pty& pty, Board& b)
{
    bool ok = pty_write(pty, b.out.data(), b.out.size());
    b.out.clear();
    return ok;
}

// A byte sent at another baud rate arrives as garbage the board cannot use.
static bool bootstrap_line_ok(const Pty& pty, int board_baud)
{
    int host = pty_host_baud(pty);
    if (host == 0 || host == board_baud)
        return true;
    fprintf(stderr, "vboard: host sends at %d baud, board listens at %d\n", host, board_baud);
    return false;
}

static void bootstrap_reset(Board& b)
{
    b.stage = Stage::WaitStart;
    b.upload_count = 0;
    b.monitor_used = false;
    b.command = 0;
    b.header_len = 0;
    b.remaining = 0;
}

static void bootstrap_upload_byte(Board& b, uint8_t byte)
{
    int k = b.upload_count++;
    b.upload[size_t(k)] = byte;
    b.out.push_back(k == b.options->bad_echo_at ? uint8_t(~byte) : byte);
    if (b.upload_count < 256)
        return;
    if (b.upload == bootstrap_monitor) {
        b.stage = Stage::Monitor;
        b.listening_at = bootstrap_now_ms() + b.options->monitor_start_ms;
        b.held = -1;
        b.overrun = false;
        fprintf(stderr, "vboard: monitor running\n");
    } else {
        b.stage = Stage::Crashed;
        fprintf(stderr, "vboard: the uploaded program is not the monitor; board silent\n");
    }
}

static bool bootstrap_burn_byte(Pty& pty, Board& b, uint8_t byte)
{
    // Erase, then program: the host waits for the echo of each byte.
    if (!bootstrap_flush(pty, b))
        return false;
    bootstrap_sleep_ms(2 * b.options->eeprom_ms);
    b.mem[b.addr] = byte;
    b.stored[b.addr] = true;
    b.out.push_back(int(b.addr) == b.options->burn_fail_at ? uint8_t(~byte) : byte);
    return true;
}

static bool bootstrap_monitor_byte(Pty& pty, Board& b, uint8_t byte)
{
    if (b.command == 0) {
        if (byte != '>' && byte != '}' && byte != '<')
            return true;
        if (!bootstrap_line_ok(pty, bootstrap_monitor_baud))
            return true;
        b.command = byte;
        b.header_len = 0;
        b.monitor_used = true;
        return true;
    }
    int header_size = b.command == '<' ? 2 : 4;
    if (b.header_len < header_size) {
        b.header[b.header_len++] = byte;
        if (b.header_len < header_size)
            return true;
        b.addr = uint16_t(b.header[0] << 8 | b.header[1]);
        // One line per command, so a test (or a curious user) sees the runs.
        if (b.command == '<')
            fprintf(stderr, "vboard: < %04X\n", b.addr);
        else
            fprintf(stderr, "vboard: %c %04X %04X\n", b.command, b.addr, b.header[2] << 8 | b.header[3]);
        if (b.command == '<') {
            b.out.push_back(b.mem[b.addr]);
            b.command = 0;
            return true;
        }
        b.remaining = uint32_t(b.header[2] << 8 | b.header[3]);
        if (b.remaining == 0)
            b.command = 0;
        return true;
    }
    if (b.command == '}') {
        if (!bootstrap_burn_byte(pty, b, byte))
            return false;
    } else {
        b.mem[b.addr] = byte;
        b.stored[b.addr] = true;
    }
    b.addr++;
    if (--b.remaining == 0)
        b.command = 0;
    return true;
}

static bool bootstrap_byte(Pty& pty, Board& b, uint8_t byte)
{
    if (b.options->not_bootstrap)
        return true;
    switch (b.stage) {
    case Stage::WaitStart:
        if (byte == 0xFF && bootstrap_line_ok(pty, bootstrap_rom_baud))
            b.stage = Stage::Upload;
        return true;
    case Stage::Upload:
        bootstrap_upload_byte(b, byte);
        return true;
    case Stage::Monitor:
        if (bootstrap_now_ms() < b.listening_at) {
            // still clearing RAM: one byte waits in the receiver, the rest overrun
            if (b.held < 0)
                b.held = byte;
            else if (!b.overrun) {
                b.overrun = true;
                fprintf(stderr, "vboard: bytes lost while the monitor clears RAM\n");
            }
            return true;
        }
        if (b.held >= 0) {
            uint8_t kept = uint8_t(b.held);
            b.held = -1;
            if (!bootstrap_monitor_byte(pty, b, kept))
                return false;
        }
        return bootstrap_monitor_byte(pty, b, byte);
    case Stage::Crashed:
        return true;
    }
    return true;
}

// The host closing its port ends an operation; the user would now press reset.
static void bootstrap_host_closed(Board& b)
{
    bool between_upload_and_monitor = b.stage == Stage::Monitor && !b.monitor_used;
    if (b.stage == Stage::WaitStart || between_upload_and_monitor)
        return;
    if (b.stage == Stage::Monitor && b.command != 0)
        fprintf(stderr, "vboard: host closed the line inside a '%c' command, %u data bytes short\n",
                b.command, unsigned(b.remaining));
    bootstrap_reset(b);
    fprintf(stderr, "vboard: host closed the line; board reset into bootstrap mode\n");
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
            chunk[n++] = b.mem[a++];
        bootstrap_s1_record(f, uint16_t(start), chunk, n);
    }
    fprintf(f, "S9030000FC\n");
    return fclose(f) == 0;
}

// Handles what one read brought; false when the host can no longer be answered.
static void bootstrap_serve(Pty& pty, Board& b, PtyRead r, const uint8_t* buf, size_t n)
{
    if (r == PtyRead::HostClosed) {
        b.out.clear(); // nobody listens
        bootstrap_host_closed(b);
        return;
    }
    if (r != PtyRead::Data)
        return;
    bool ok = true;
    for (size_t i = 0; i < n && ok; i++)
        ok = bootstrap_byte(pty, b, buf[i]);
    // One write per chunk, so the echoes of a burst arrive together.
    if (!ok || !bootstrap_flush(pty, b))
        b.out.clear();
}

int bootstrap_run(Pty& pty, const BootstrapOptions& options)
{
    Board b;
    b.options = &options;
    b.mem[bootstrap_config_addr] = uint8_t(options.config);
    int status = 0;
    uint8_t buf[512];
    while (!pty_stop_requested()) {
        size_t n = 0;
        PtyRead r = pty_read(pty, buf, sizeof buf, &n);
        if (r == PtyRead::Error) {
            perror("vboard: reading the pseudo-terminal");
            status = 1;
            break;
        }
        bootstrap_serve(pty, b, r, buf, n);
    }
    // Bytes the host wrote just before the stop are still on the line: take
    // them, so the dump holds everything the host sent.
    for (;;) {
        size_t n = 0;
        PtyRead r = pty_read(pty, buf, sizeof buf, &n, 50);
        if (r != PtyRead::Data && r != PtyRead::Interrupted)
            break;
        bootstrap_serve(pty, b, r, buf, n);
    }
    if (!options.dump.empty() && !bootstrap_write_dump(b, options.dump))
        status = 1;
    return status;
}
