#include "tools/vboard/chip_firmware.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hc11/chip.h"
#include "hc11/pace.h"
#include "tools/vboard/args.h"
#include "tools/vboard/firmware_line.h"
#include "tools/vboard/pty.h"

static const char chip_firmware_usage[] =
    "usage: vboard --firmware FILE [--fast N] [--seed S] [--drop PERCENT]\n"
    "              [--corrupt PERCENT] [--wrong-echo PERCENT] [--garbage PERCENT]\n"
    "              [--mute-ms N] [--mute-every K] [--silent] [--output FILE]\n"
    "  --firmware FILE    run the S19 firmware FILE on the 68HC11 in expanded mode\n"
    "  --fast N           run N times faster than the 2 MHz board (default 1)\n"
    "  --output FILE      the characters the firmware writes to the display\n"
    "                     (default: stdout)\n"
    "  the fault options are those of the simulator's firmware mode (vboard --help)\n";

static constexpr uint32_t chip_e_hz = 2000000;
static constexpr int chip_slice_ms = 2;

struct ChipOptions {
    std::string file;
    std::string output;  // where the board's display goes (none yet: created empty)
    int fast = 1;
    FaultOptions faults;
};

// The host's side of the protocol, followed to know what each byte the chip
// sends is (for the faults): the letter being served and what it still owes.
struct Follow {
    uint8_t letter = 0;
    int args = 0;
    uint8_t arg[4]{};
    uint32_t data = 0;
    std::deque<SendKind> expect;
};

struct ChipBoard {
    Hc11Chip chip;
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000, 0);
    Hc11Pace pace{};
    Faults faults;
    Follow follow;
    std::vector<uint8_t> out;
    uint32_t rate = chip_e_hz;
    FILE *display = stdout;
    bool display_dirty = false;
};

// The character display on the external bus (LCD_CMD, LCD_DATA in
// firmware/regs.inc): never busy; each character written is printed.
static constexpr uint16_t chip_lcd_cmd = 0x1060;
static constexpr uint16_t chip_lcd_data = 0x1061;

static uint8_t chip_mem_read(void *ctx, uint16_t a)
{
    return a == chip_lcd_cmd ? 0 : static_cast<ChipBoard *>(ctx)->mem[a];
}
static void chip_mem_write(void *ctx, uint16_t a, uint8_t v)
{
    auto *b = static_cast<ChipBoard *>(ctx);
    b->mem[a] = v;
    if (a == chip_lcd_data) {
        fputc(v, b->display);
        b->display_dirty = true;
    }
}

static int chip_hex(const std::string &s, size_t at, int digits)
{
    int v = 0;
    for (int i = 0; i < digits; i++) {
        char c = at + size_t(i) < s.size() ? s[at + size_t(i)] : 'x';
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
              : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// S1, S2 and S3 records into memory (addresses above 0xFFFF refused).
static bool chip_load_s19(ChipBoard &b, const std::string &path, std::string &error)
{
    FILE *f = fopen(path.c_str(), "r");
    if (!f) {
        error = path + ": " + strerror(errno);
        return false;
    }
    char buf[600];
    int line = 0;
    bool ok = true;
    while (ok && fgets(buf, sizeof buf, f)) {
        line++;
        std::string s = buf;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (s.size() < 4 || s[0] != 'S' || s[1] < '1' || s[1] > '3')
            continue;
        int alen = s[1] - '0' + 1;
        int count = chip_hex(s, 2, 2);
        ok = count > alen && s.size() >= size_t(4 + 2 * count);
        unsigned sum = unsigned(count);
        for (int i = 0; ok && i < count; i++) {
            int v = chip_hex(s, size_t(4 + 2 * i), 2);
            ok = v >= 0;
            sum += unsigned(v);
        }
        ok = ok && (sum & 0xFF) == 0xFF;
        uint32_t addr = 0;
        for (int i = 0; ok && i < alen; i++)
            addr = addr << 8 | unsigned(chip_hex(s, size_t(4 + 2 * i), 2));
        int n = count - alen - 1;
        ok = ok && addr + uint32_t(n) <= 0x10000;
        for (int i = 0; ok && i < n; i++)
            b.mem[addr + uint32_t(i)] = uint8_t(chip_hex(s, size_t(4 + 2 * (alen + i)), 2));
        if (!ok)
            error = path + ": bad S-record at line " + std::to_string(line);
    }
    fclose(f);
    return ok;
}

static void chip_follow_host(Follow &fo, uint8_t byte)
{
    if (fo.letter == 0) {
        if (byte == 's') {
            fo.expect.push_back(SendKind::SyncAnswer);
            fo.expect.push_back(SendKind::Prompt);
        } else if (byte == 'r' || byte == 'w' || byte == 'c' || byte == 'b') {
            fo.letter = byte;
            fo.args = 0;
            fo.expect.push_back(SendKind::Echo);
        }
        return;
    }
    if (fo.args < 4) {
        fo.arg[fo.args++] = byte;
        if (fo.args < 4)
            return;
        if (fo.letter == 'r')
            fo.expect.push_back(SendKind::ReadData);
        fo.data = fo.letter == 'b' ? uint32_t(fo.arg[0] << 8 | fo.arg[1]) : 0;
        if (fo.letter == 'b' && fo.data > 0)
            return;
    } else if (--fo.data > 0) {
        return;
    }
    if (fo.letter == 'b')
        fo.expect.push_back(SendKind::BlockReply);
    fo.expect.push_back(SendKind::Prompt);
    fo.letter = 0;
}

static double chip_host_rate(const Pty &pty, const ChipBoard &b)
{
    int host = pty_host_baud(pty);
    return host > 0 ? double(host) : hc11_sci_baud(b.chip);
}

static void chip_host_byte(const Pty &pty, ChipBoard &b, uint8_t byte, int64_t now)
{
    Faults &f = b.faults;
    faults_first_byte(f, now);
    if (faults_muted(f, now) || faults_drop_received(f))
        return;
    if (b.follow.letter == 0) {
        byte = faults_received_letter(f, byte);
        if ((byte == 's' || byte == 'r' || byte == 'w' || byte == 'c' || byte == 'b') &&
            faults_command_mutes(f, now))
            return;
    }
    double rate = chip_host_rate(pty, b);
    hc11_sci_host_send(b.chip, byte, rate);
    if (vboard_rates_match(rate, hc11_sci_baud(b.chip)))
        chip_follow_host(b.follow, byte);
}

static void chip_send(ChipBoard &b, SendKind kind, uint8_t v, int64_t now)
{
    if (faults_muted(b.faults, now))
        return;
    if (faults_filter_send(b.faults, kind, &v))
        b.out.push_back(v);
}

static void chip_byte_out(const Pty &pty, ChipBoard &b, const Hc11TxByte &t, int64_t now)
{
    int host = pty_host_baud(pty);
    if (t.garbled || (host > 0 && !vboard_rates_match(t.baud, host)))
        return;
    SendKind kind = SendKind::Halt;
    if (!b.follow.expect.empty()) {
        kind = b.follow.expect.front();
        b.follow.expect.pop_front();
    }
    uint8_t v = t.value;
    if (kind == SendKind::Echo) {
        int32_t wrong = faults_wrong_echo(b.faults, v);
        if (wrong >= 0)
            v = uint8_t(wrong);
    } else if (kind == SendKind::Prompt) {
        int32_t garbage = faults_garbage(b.faults);
        if (garbage >= 0)
            chip_send(b, SendKind::Garbage, uint8_t(garbage), now);
    }
    chip_send(b, kind, v, now);
}

// The chip catches up with the wall clock, a bounded stretch at a time so
// that a slow host still gets to the line.
static void chip_catch_up(const Pty &pty, ChipBoard &b)
{
    uint64_t until = hc11_pace_cycle_now(b.pace);
    uint64_t most = b.chip.now + uint64_t(b.rate) / 20;
    if (until > most) {
        until = most;
        hc11_pace_start(b.pace, most, b.rate);  // lag behind rather than race
    }
    int64_t now = line_now_us();
    while (b.chip.now < until) {
        hc11_chip_step(b.chip);
        Hc11TxByte t;
        while (hc11_sci_host_take(b.chip, t))
            chip_byte_out(pty, b, t, now);
    }
}

static bool chip_option(const char *a, const char *v, ChipOptions &o, bool *used)
{
    long n = 0;
    *used = false;
    if (!strcmp(a, "--silent"))
        return o.faults.silent = true;
    if (!v)
        return false;
    *used = true;
    if (!strcmp(a, "--firmware"))
        return o.file = v, !o.file.empty();
    if (!strcmp(a, "--output"))
        return o.output = v, !o.output.empty();
    bool good = false;
    if (vboard_fault_option(a, v, o.faults, &good))
        return good;
    if (!strcmp(a, "--fast"))
        return vboard_parse_long(v, 1, 1000, &n) && (o.fast = int(n), true);
    return false;
}

static int chip_serve(Pty &pty, ChipBoard &b)
{
    uint8_t buf[512];
    while (!pty_stop_requested()) {
        size_t n = 0;
        PtyRead r = pty_read(pty, buf, sizeof buf, &n, chip_slice_ms);
        if (r == PtyRead::Error) {
            perror("vboard: reading the pseudo-terminal");
            return 1;
        }
        int64_t now = line_now_us();
        if (r == PtyRead::Data)
            for (size_t i = 0; i < n; i++)
                chip_host_byte(pty, b, buf[i], now);
        chip_catch_up(pty, b);
        if (b.display_dirty)
            fflush(b.display);
        b.display_dirty = false;
        if (!b.out.empty() && !pty_write(pty, b.out.data(), b.out.size()))
            b.out.clear();  // no host: the bytes are lost, as on a cable
        b.out.clear();
    }
    return 0;
}

static bool chip_open_display(ChipBoard &b, const std::string &output)
{
    if (output.empty() || (b.display = fopen(output.c_str(), "w")))
        return true;
    perror(output.c_str());
    return false;
}

static int chip_serve_and_close(Pty &pty, ChipBoard &b)
{
    int status = chip_serve(pty, b);
    pty_close(pty);
    fflush(b.display);
    if (b.display != stdout)
        fclose(b.display);
    return status;
}

int chip_firmware_after_reset(Pty &pty, const ChipKept &kept, const std::string &output)
{
    auto b = std::make_unique<ChipBoard>();
    if (!chip_open_display(*b, output))
        return 1;
    b->mem = kept.mem;
    faults_init(b->faults, FaultOptions{});
    hc11_chip_init(b->chip, Hc11Mode::expanded, Hc11Memory{b.get(), chip_mem_read, chip_mem_write},
                   kept.eeprom.config_cell, chip_e_hz);
    // The same chip as before the reset: what it keeps is put back, then
    // the reset latches CONFIG from its cell and fetches the reset vector.
    b->chip.eeprom = kept.eeprom;
    std::copy(kept.ram.begin(), kept.ram.end(), b->chip.ram);
    hc11_chip_reset(b->chip, Hc11Mode::expanded);
    hc11_pace_start(b->pace, b->chip.now, b->rate);
    return chip_serve_and_close(pty, *b);
}

int chip_firmware_main(int argc, char **argv)
{
    ChipOptions o;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            fputs(chip_firmware_usage, stdout);
            return 0;
        }
        bool used = false;
        if (!chip_option(argv[i], i + 1 < argc ? argv[i + 1] : nullptr, o, &used)) {
            fprintf(stderr, "vboard: bad option or value: %s\n%s", argv[i], chip_firmware_usage);
            return 2;
        }
        i += used;
    }
    auto b = std::make_unique<ChipBoard>();
    std::string error;
    if (!chip_open_display(*b, o.output))
        return 1;
    if (!chip_load_s19(*b, o.file, error)) {
        fprintf(stderr, "vboard: %s\n", error.c_str());
        return 1;
    }
    Pty pty;
    if (!pty_open(pty, error)) {
        fprintf(stderr, "vboard: %s\n", error.c_str());
        return 1;
    }
    pty_catch_signals();
    faults_init(b->faults, o.faults);
    b->rate = chip_e_hz * uint32_t(o.fast);
    hc11_chip_init(b->chip, Hc11Mode::expanded, Hc11Memory{b.get(), chip_mem_read, chip_mem_write},
                   0x0C, chip_e_hz);
    // The board has been on for a moment when the host opens the line: the
    // firmware's start-up is over and its receiver listens.
    hc11_chip_run_until(b->chip, chip_e_hz / 20);
    hc11_pace_start(b->pace, b->chip.now, b->rate);
    pty_print_path(pty);
    return chip_serve_and_close(pty, *b);
}
