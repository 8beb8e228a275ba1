// vboard: a virtual Morvane Board on a pseudo-terminal. It prints the device
// path the host must open as its first line on stdout, then serves until
// SIGTERM or SIGINT.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vboard/bootstrap.h"
#include "tools/vboard/chip_firmware.h"
#include "tools/vboard/pty.h"
#ifdef VBOARD_HAVE_FIRMWARE
#include "tools/vboard/firmware.h"
#endif

static const char vboard_usage[] =
    "usage: vboard --bootstrap [--baud N] [--config HH] [--eeprom-ms N] [--dump FILE]\n"
    "              [--monitor-start-ms N] [--not-bootstrap] [--bad-echo-at K]\n"
    "              [--burn-fail-at ADDR] [--weak-eeprom ADDR[,ADDR...]]\n"
    "              [--then-expanded [--output FILE]]\n"
    "       vboard --version\n"
    "  --bootstrap        play the 68HC11 bootstrap ROM and mvload's download monitor\n"
    "  --baud N           send each byte at the pace of an N baud line (default: at once)\n"
    "  --config HH        CONFIG register at power-up, hexadecimal (default 0C)\n"
    "  --eeprom-ms N      wall-clock time of each 10 ms programming step (default 10)\n"
    "  --monitor-start-ms N  accepted and ignored: the monitor's own code clears RAM\n"
    "  --dump FILE        on exit (or at the reset into expanded mode), write every\n"
    "                     byte stored by the host as S19\n"
    "  --not-bootstrap    the board is in another mode and never answers\n"
    "  --bad-echo-at K    echo upload byte K (0-255) wrongly\n"
    "  --burn-fail-at A   echo the byte burnt at address A (hexadecimal) wrongly\n"
    "  --weak-eeprom A,B  EEPROM cells (hexadecimal) that need a longer pulse than\n"
    "                     the monitor gives: they keep their old value\n"
    "  --then-expanded    once a download has stored into the board, its mode pins\n"
    "                     are set to expanded: the reset after it starts the program\n"
    "                     from its reset vector (the firmware's protocol, as --firmware)\n"
    "  --output FILE      the display of that program (default: stdout)\n"
    "The board is reset into bootstrap mode whenever the host closes the line\n"
    "after an operation (with --then-expanded, after the first download into\n"
    "expanded mode, for good).\n";

static bool vboard_number(const char* text, int base, long lo, long hi, int* out)
{
    char* end = nullptr;
    long v = strtol(text, &end, base);
    if (!*text || *end || v < lo || v > hi)
        return false;
    *out = int(v);
    return true;
}

static bool vboard_addresses(const char* text, std::vector<int>& out)
{
    std::string list = text;
    size_t at = 0;
    do {
        size_t comma = list.find(',', at);
        std::string one = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        int a = 0;
        if (!vboard_number(one.c_str(), 16, 0, 0xFFFF, &a))
            return false;
        out.push_back(a);
        at = comma == std::string::npos ? std::string::npos : comma + 1;
    } while (at != std::string::npos);
    return true;
}

static bool vboard_wants_bootstrap(int argc, char** argv)
{
    for (int i = 1; i < argc; i++)
        if (!strcmp(argv[i], "--bootstrap"))
            return true;
    return false;
}

int main(int argc, char** argv)
{
    if (argc == 2 && !strcmp(argv[1], "--version")) {
        printf("vboard %s\n", VELK_VERSION);
        return 0;
    }
    // The chip running a firmware file (--firmware FILE) has options of its own.
    for (int i = 1; i < argc; i++)
        if (!strcmp(argv[i], "--firmware"))
            return chip_firmware_main(argc, argv);
    // The firmware mode has options of its own: hand it the whole line.
    if (!vboard_wants_bootstrap(argc, argv)) {
#ifdef VBOARD_HAVE_FIRMWARE
        return firmware_main(argc, argv, 1);
#else
        if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
            fputs(vboard_usage, stdout);
            return 0;
        }
        fprintf(stderr, "vboard: only --bootstrap is available yet\n");
        return 2;
#endif
    }
    int baud = 0;
    BootstrapOptions opt;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (!strcmp(a, "--bootstrap"))
            continue;
        if (!strcmp(a, "--not-bootstrap"))
            opt.not_bootstrap = true;
        else if (!strcmp(a, "--then-expanded"))
            opt.then_expanded = true;
        else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            fputs(vboard_usage, stdout);
            return 0;
        } else if (!v)
            ok = false;
        else if (!strcmp(a, "--baud"))
            ok = vboard_number(v, 10, 1, 4000000, &baud), i++;
        else if (!strcmp(a, "--config"))
            ok = vboard_number(v, 16, 0, 0xFF, &opt.config), i++;
        else if (!strcmp(a, "--eeprom-ms"))
            ok = vboard_number(v, 10, 0, 10000, &opt.eeprom_ms), i++;
        else if (!strcmp(a, "--monitor-start-ms"))
            ok = vboard_number(v, 10, 0, 10000, &opt.monitor_start_ms), i++;
        else if (!strcmp(a, "--dump"))
            opt.dump = v, i++;
        else if (!strcmp(a, "--output"))
            opt.output = v, i++;
        else if (!strcmp(a, "--bad-echo-at"))
            ok = vboard_number(v, 0, 0, 255, &opt.bad_echo_at), i++;
        else if (!strcmp(a, "--weak-eeprom"))
            ok = vboard_addresses(v, opt.weak_eeprom), i++;
        else if (!strcmp(a, "--burn-fail-at"))
            ok = vboard_number(v, 16, 0, 0xFFFF, &opt.burn_fail_at), i++;
        else
            ok = false;
        if (!ok) {
            fprintf(stderr, "vboard: bad option or value: %s\n%s", a, vboard_usage);
            return 2;
        }
    }
    Pty pty;
    pty.pace_baud = baud;
    std::string error;
    if (!pty_open(pty, error)) {
        fprintf(stderr, "vboard: %s\n", error.c_str());
        return 1;
    }
    pty_catch_signals();
    pty_print_path(pty);
    int status = bootstrap_run(pty, opt);
    pty_close(pty);
    return status;
}
