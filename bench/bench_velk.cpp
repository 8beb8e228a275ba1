// Google Benchmark over velk's own code paths, set up as start-up does on
// the simulator:
//
//   bench_velk [benchmark flags] --program=FILE.c ... --build=FILE.c ...
//
// sim/NAME   compiles FILE.c once, then each iteration runs main() as -run
//            does; the counter ips is pcode instructions per second.
// build/NAME loads FILE.c once (it is tokenised at load), then each
//            iteration is a full link_program: both passes over the stored
//            tokens and ref_link; the counter lps is source lines per second.
//
// Everything velk prints goes to /dev/null so that only the report remains.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "boardlink/board.h"
#include "pcode/opcodes.h"
#include "codegen/spew.h"
#include "modules/build.h"
#include "modules/download.h"
#include "modules/registry.h"
#include "modules/statement.h"
#include "pcodesim/pcodesim.h"

namespace {

FILE *quiet = nullptr;
int saved_stdout = -1;

// velk's messages go to standard output; hide them while velk works.
void hush()
{
    fflush(stdout);
    saved_stdout = dup(1);
    dup2(fileno(quiet), 1);
}

void unhush()
{
    fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
}

void setup_velk()
{
    quiet = fopen("/dev/null", "w");
    build_on_simulator(quiet);
}

void unload_all()
{
    while (Module *m = module_first())
        module_unload(std::string(m->name).c_str());
}

// Loads one file alone; the build's result.
int load_alone(const std::string &path)
{
    hush();
    unload_all();
    int ok = load_file(path.c_str()) ? link_program() : 0;
    unhush();
    return ok;
}

std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

int32_t count_lines(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "r");
    int32_t n = 0;
    if (!f)
        return 0;
    for (int c; (c = getc(f)) != EOF;)
        n += c == '\n';
    fclose(f);
    return n;
}

void bench_sim(benchmark::State &state, std::string path)
{
    if (!load_alone(path)) {
        state.SkipWithError(("build failed: " + path).c_str());
        return;
    }
    uint64_t instructions = 0;
    for (auto _ : state) {
        uint64_t before = pcodesim_instructions();
        hush();
        StatementResult r = run_statement("__vk_statement main();", 0);
        unhush();
        instructions += pcodesim_instructions() - before;
        if (r != StatementResult::done) {
            state.SkipWithError("main did not run to its end");
            return;
        }
    }
    state.counters["ips"] = benchmark::Counter((double)instructions, benchmark::Counter::kIsRate);
    state.counters["instructions"] =
        benchmark::Counter((double)instructions, benchmark::Counter::kAvgIterations);
}

void bench_build(benchmark::State &state, std::string path)
{
    hush();
    unload_all();
    int loaded = load_file(path.c_str());
    unhush();
    if (!loaded) {
        state.SkipWithError(("load failed: " + path).c_str());
        return;
    }
    int32_t lines = count_lines(path);
    for (auto _ : state) {
        hush();
        // A program this large does not fit the board: the build runs both
        // passes and ref_link, then stops at the size check (no download).
        link_program();
        unhush();
    }
    state.counters["lps"] =
        benchmark::Counter((double)lines * (double)state.iterations(), benchmark::Counter::kIsRate);
    hush();
    unload_all();
    unhush();
}

bool take(const char *arg, const char *flag, std::string *value)
{
    size_t n = strlen(flag);
    if (strncmp(arg, flag, n) != 0)
        return false;
    *value = arg + n;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    setup_velk();
    for (int i = 1; i < argc; i++) {
        std::string v;
        if (take(argv[i], "--program=", &v))
            benchmark::RegisterBenchmark(("sim/" + base_name(v)).c_str(), bench_sim, v)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        else if (take(argv[i], "--build=", &v))
            benchmark::RegisterBenchmark(("build/" + base_name(v)).c_str(), bench_build, v)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        else {
            fprintf(stderr, "bench_velk: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
