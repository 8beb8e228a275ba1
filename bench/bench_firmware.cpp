// velk's firmware on the emulated 2 MHz chip: pcode instructions per second
// and E cycles per pcode instruction for each program's main(), with the
// ten most frequent opcodes, their counts and where their cycles go.
//
//   bench_firmware FIRMWARE.s19 FIRMWARE.map PROGRAM.c ...
//
// Each program is built by velk for the simulator and main() is run there
// once (the count of its whole run); the same image (code, globals, the
// statement) then runs on the chip from slot 0. An instruction is counted
// each time the chip enters the handler the firmware's table gives for the
// opcode at Y; its cycles run to the next one and are split into its
// handler (up to the count at its end), the count and the table jump, the
// interrupts, and slice ends with the command loop and scheduler.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "boardlink/board.h"
#include "codegen/spew.h"
#include "hc11/chip.h"
#include "modules/build.h"
#include "modules/download.h"
#include "modules/registry.h"
#include "modules/statement.h"
#include "pcode/opcodes.h"
#include "pcodesim/pcodesim.h"

namespace {

// Each program runs at most this long on the board (the bench programs
// take minutes there): the figures are over what ran.
constexpr uint64_t board_cycles = 20ull * 2000000;

std::vector<uint8_t> g_fw(0x10000, 0);
std::vector<uint8_t> g_mem(0x10000, 0);

uint8_t mem_read(void *, uint16_t a) { return a == 0x1060 ? 0 : g_mem[a]; }  // display never busy
void mem_write(void *, uint16_t a, uint8_t v) { g_mem[a] = v; }

int hex(const std::string &s, size_t at)
{
    return (int)strtol(s.substr(at, 2).c_str(), nullptr, 16);
}

bool load_s19(const char *path)
{
    std::ifstream f(path);
    std::string line;
    bool any = false;
    while (std::getline(f, line)) {
        if (line.size() < 10 || line[0] != 'S' || line[1] != '1')
            continue;
        int n = hex(line, 2), addr = hex(line, 4) << 8 | hex(line, 6);
        for (int i = 0; i < n - 3; i++)
            g_fw[(uint16_t)(addr + i)] = (uint8_t)hex(line, 8 + 2 * (size_t)i);
        any = true;
    }
    return any;
}

uint16_t map_symbol(const char *path, const char *name)
{
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        size_t at = line.find(name);
        if (at != std::string::npos && at + strlen(name) == line.size() && line.find("0x") != std::string::npos)
            return (uint16_t)strtoul(line.substr(line.find("0x")).c_str(), nullptr, 16);
    }
    return 0;
}

FILE *quiet;
int saved = -1;
void hush() { fflush(stdout); saved = dup(1); dup2(fileno(quiet), 1); }
void unhush() { fflush(stdout); dup2(saved, 1); close(saved); }

// Builds path and runs main() on the simulator; the image the chip is to
// run (before main changed the globals) and the simulator's count.
bool sim_image(const char *path, std::vector<uint8_t> &image, uint64_t &count)
{
    hush();
    while (Module *m = module_first())
        module_unload(std::string(m->name).c_str());
    bool ok = load_file(path) && link_program();
    if (ok) {
        const uint8_t *m = pcodesim_memory();
        image.assign(m, m + 0x10000);
        uint64_t before = pcodesim_instructions();
        ok = run_statement("__vk_statement main();", 0) == StatementResult::done;
        count = pcodesim_instructions() - before;
        memcpy(&image[0xC200], pcodesim_memory() + 0xC200, 0x100);
    }
    unhush();
    return ok;
}

// The firmware's labels the split needs (from its map).
struct FwMap {
    uint16_t optable, isr_begin, isr_end, sched_end;
};

enum Part { HANDLER, DISPATCH, INTERRUPTS, SCHEDULER, PARTS };
const char *const part_names[PARTS] = {"handler", "dispatch", "interrupts", "slice ends"};

struct OpCount {
    uint64_t n = 0;
    uint64_t cycles[PARTS] = {};
    uint64_t longest = 0;  // one instruction's handler and dispatch, at most
    uint64_t total() const { return cycles[0] + cycles[1] + cycles[2] + cycles[3]; }
};

// The count at the end of every instruction: DEC ICOUNT (extended, 0x002C).
bool at_count(uint16_t pc) { return g_mem[pc] == 0x7A && g_mem[(uint16_t)(pc + 1)] == 0x00 && g_mem[(uint16_t)(pc + 2)] == 0x2C; }

void run_chip(const char *name, const std::vector<uint8_t> &image, uint64_t sim_count,
              const FwMap &fw, std::vector<OpCount> &all)
{
    g_mem = g_fw;
    Hc11Chip chip{};
    hc11_chip_init(chip, Hc11Mode::expanded, Hc11Memory{nullptr, mem_read, mem_write}, 0x0C, 2000000);
    hc11_chip_run_until(chip, 100000);  // start-up
    memcpy(&g_mem[0x8000], &image[0x8000], 0xC300 - 0x8000);
    g_mem[0xC300] = 0xC2, g_mem[0xC301] = 0x00;  // slot 0: PC, SP, running
    g_mem[0xC302] = 0xFE, g_mem[0xC303] = 0x01;
    g_mem[0xC309] = 0;
    chip.ram[0x0B] &= (uint8_t)~4;  // let slot 0 go
    std::vector<OpCount> ops(256);
    uint64_t start = chip.now, count = 0;
    int op = -1;
    bool in_handler = false;  // between an entry and the count at its end
    auto in = [](uint16_t pc, uint16_t lo, uint16_t hi) { return pc >= lo && pc < hi; };
    uint64_t masked_from = 0, masked_most = 0, this_one = 0;  // interrupts masked outside their handlers
    while (g_mem[0xC309] == 0 && chip.now - start < board_cycles) {
        uint16_t pc = chip.cpu.pc;
        uint16_t y = chip.cpu.y;
        uint16_t entry = (uint16_t)(g_mem[(uint16_t)(fw.optable + 2 * g_mem[y])] << 8 |
                                    g_mem[(uint16_t)(fw.optable + 2 * g_mem[y] + 1)]);
        if (!in_handler && pc == entry) {
            if (op >= 0)
                ops[op].longest = std::max(ops[op].longest, this_one);
            this_one = 0;
            op = g_mem[y];
            ops[op].n++;
            count++;
            in_handler = true;
        } else if (in_handler && at_count(pc)) {
            in_handler = false;
        }
        uint64_t before = chip.now;
        bool masked = (chip.cpu.ccr & 0x10) && !in(pc, fw.isr_begin, fw.isr_end);
        if (masked && !masked_from)
            masked_from = before;
        else if (!masked && masked_from) {
            masked_most = std::max(masked_most, before - masked_from);
            masked_from = 0;
        }
        hc11_chip_step(chip);
        Part part = in_handler ? HANDLER : DISPATCH;
        if (in(pc, fw.isr_begin, fw.isr_end) || in(chip.cpu.pc, fw.isr_begin, fw.isr_end))
            part = INTERRUPTS;  // the entry's stacking too
        else if (in(pc, fw.isr_end, fw.sched_end)) {
            part = SCHEDULER;
            in_handler = false;  // a slice begins with a fetch
        }
        if (op >= 0)
            ops[op].cycles[part] += chip.now - before;
        if (part == HANDLER || part == DISPATCH)
            this_one += chip.now - before;
    }
    uint64_t cycles = chip.now - start;
    printf("%-10s %10llu pcode instructions (main: %llu), %11llu E cycles, %6.1f s of the board:"
           " %7.0f instructions/s, %5.1f cycles per instruction%s\n",
           name, (unsigned long long)count, (unsigned long long)sim_count, (unsigned long long)cycles,
           cycles / 2e6, count / (cycles / 2e6), (double)cycles / (double)count,
           g_mem[0xC309] == 0x40 ? "" : "  (its first 20 s)");
    printf("%-10s longest stretch with interrupts masked: %llu E cycles\n", name,
           (unsigned long long)masked_most);
    for (int i = 0; i < 256; i++) {
        all[i].n += ops[i].n;
        all[i].longest = std::max(all[i].longest, ops[i].longest);
        for (int p = 0; p < PARTS; p++)
            all[i].cycles[p] += ops[i].cycles[p];
    }
}

// Cycles per instruction of c's parts, and the largest part's name.
void print_parts(const OpCount &c)
{
    int most = 0;
    for (int p = 0; p < PARTS; p++) {
        printf(" %8.1f", (double)c.cycles[p] / (double)c.n);
        if (c.cycles[p] > c.cycles[most])
            most = p;
    }
    printf("   %s %.0f %%\n", part_names[most], 100.0 * (double)c.cycles[most] / (double)c.total());
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: bench_firmware FIRMWARE.s19 FIRMWARE.map PROGRAM.c ...\n");
        return 2;
    }
    FwMap fw{map_symbol(argv[2], "optable"), map_symbol(argv[2], "sci_isr"),
             map_symbol(argv[2], "isr_end"), map_symbol(argv[2], "sched_end")};
    if (!load_s19(argv[1]) || !fw.optable || !fw.isr_begin || !fw.isr_end || !fw.sched_end) {
        fprintf(stderr, "bench_firmware: cannot read %s or find optable, sci_isr, isr_end and sched_end in %s\n",
                argv[1], argv[2]);
        return 1;
    }
    quiet = fopen("/dev/null", "w");
    build_on_simulator(quiet);
    std::vector<OpCount> all(256);
    for (int i = 3; i < argc; i++) {
        std::vector<uint8_t> image;
        uint64_t n = 0;
        if (!sim_image(argv[i], image, n)) {
            fprintf(stderr, "bench_firmware: %s does not build or run\n", argv[i]);
            return 1;
        }
        const char *slash = strrchr(argv[i], '/');
        run_chip(slash ? slash + 1 : argv[i], image, n, fw, all);
    }
    OpCount mix;
    std::vector<int> order;
    for (int i = 0; i < 256; i++) {
        mix.n += all[i].n;
        for (int p = 0; p < PARTS; p++)
            mix.cycles[p] += all[i].cycles[p];
        if (all[i].n)
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) { return all[a].n > all[b].n; });
    printf("mix: %.1f E cycles per pcode instruction, %.0f instructions/s at 2 MHz\n",
           (double)mix.total() / (double)mix.n, mix.n / (mix.total() / 2e6));
    printf("E cycles per instruction:     count   share    all  handler dispatch interrupts slice ends   largest\n");
    printf("  %-10s %15llu %6.1f %% %6.1f", "all", (unsigned long long)mix.n, 100.0,
           (double)mix.total() / (double)mix.n);
    print_parts(mix);
    printf("the ten most frequent opcodes:\n");
    for (size_t k = 0; k < order.size() && k < 10; k++) {
        const OpCount &c = all[order[k]];
        int number = order[k] >> 1;
        const char *name = order[k] & 1 || number >= opcode_no_operator() ? "(illegal)"
                           : number == 0x18                             ? "(inline)"
                                                                        : opcode_name(number);
        printf("  %-10s %15llu %6.1f %% %6.1f", name, (unsigned long long)c.n,
               100.0 * (double)c.n / (double)mix.n, (double)c.total() / (double)c.n);
        print_parts(c);
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) { return all[a].longest > all[b].longest; });
    printf("the longest instructions (handler and dispatch, windows included, E cycles):");
    for (size_t k = 0; k < order.size() && k < 12; k++) {
        int number = order[k] >> 1;
        const char *name = order[k] & 1 || number >= opcode_no_operator() ? "(illegal)"
                           : number == 0x18                             ? "(inline)"
                                                                        : opcode_name(number);
        printf(" %s %llu", name, (unsigned long long)all[order[k]].longest);
    }
    printf("\n");
    return 0;
}
