// The end-to-end transcripts of tests/e2e/cases, replayed over the serial
// binding: every case that runs on the simulator (-port none) is run twice,
// as written and with -port <a vboard of its own>, and the two runs must
// agree: the same dialogue, the same exit status and the same printing (the
// simulator's -outfile against vboard's --output).
//
// Lines that differ by binding are brought to one form first: the link
// lines ("Resetting simulator" / "Attempting to link ..."), the download
// line (the simulator's total against the serial progress count), and the
// PC and SP of running processes in ps (a board runs them all the time,
// the simulator only while the host waits). Float
// values where the board's format rounds differently from the host's
// single precision are listed, not failed, when they agree to 6 digits.
//
// Against velk's own firmware on the emulated chip (vboard --firmware: the
// firmware built beside this test, or the file VELK_E2E_FIRMWARE names),
// printing goes to the board's display, vboard's --output, as it does with
// the simulator's vboard; the transcripts and statements that differ by
// nature on a real chip are listed below with their reasons.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/serial/serial_fixture.h"
#include "tests/support/case_file.h"

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string cases_dir() { return source_dir() + "/tests/e2e/cases"; }

// The firmware the serial runs use, or "" for the simulator's vboard.
std::string firmware()
{
    if (const char *fw = getenv("VELK_E2E_FIRMWARE"))
        return fw;
#ifdef E2E_FIRMWARE
    return E2E_FIRMWARE;
#else
    return "";
#endif
}

struct LeftOut {
    const char *name, *reason;
};

// Against the firmware, transcripts that cannot agree by nature.
const std::vector<LeftOut> firmware_left_out = {
    {"chip_modules", "-chip: the simulator's chip model and its scenario pins; "
                     "vboard --firmware is a chip of its own with no scenario"},
    {"chip_sensor", "-chip: the simulator's chip model and its scenario pins; "
                    "vboard --firmware is a chip of its own with no scenario"},
    {"library_chip", "the chip's registers and the machine code of callml are a real chip's "
                     "on the board; on the simulator without -chip they are plain memory "
                     "and callml pushes 0"},
};

// Why the case is not run against the firmware, or nullptr.
const char *firmware_skips(const std::string &name)
{
    if (firmware().empty())
        return nullptr;
    for (const LeftOut &l : firmware_left_out)
        if (name == l.name)
            return l.reason;
    return nullptr;
}

// Cases that run on the simulator, by file name without ".case". A case that
// has its own -outfile is left out: printing goes elsewhere by binding.
std::vector<std::string> simulator_cases()
{
    std::vector<std::string> names;
    DIR *d = opendir(cases_dir().c_str());
    if (!d)
        return names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() < 6 || n.substr(n.size() - 5) != ".case")
            continue;
        CaseFile c;
        case_read(cases_dir() + "/" + n, &c);
        std::vector<std::string> args = case_split_args(case_header(c, "args"));
        bool sim = false, outfile = false;
        for (size_t i = 0; i + 1 < args.size(); i++) {
            sim |= args[i] == "-port" && args[i + 1] == "none";
            outfile |= args[i] == "-outfile";
        }
        // The chip command sets the simulator's pins, which no serial line
        // reaches: such cases run on the simulator only (the others run with
        // vboard --chip).
        bool chip_typed = false;
        CaseVars vars = case_vars(source_dir(), binary_dir(), cases_dir(), velk_exe());
        if (std::find(args.begin(), args.end(), "-chip") != args.end())
            for (const std::string &line : case_lines(case_input(c, vars)))
                chip_typed |= line.rfind("chip", 0) == 0;
        // velk's refusal of a bad -scenario at start-up is its own.
        bool scenario_refused = std::find(args.begin(), args.end(), "-scenario") != args.end() &&
                                case_header(c, "status") == "1";
        if (sim && !outfile && !chip_typed && !scenario_refused)
            names.push_back(n.substr(0, n.size() - 5));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

int synchronisations(const std::string &out)
{
    int n = 0;
    for (size_t at = 0; (at = out.find("Synchronizing with board\n", at)) != std::string::npos; at++)
        n++;
    return n;
}

// The dialogue with what differs by binding in one form.
std::string common_form(const std::string &out)
{
    static const std::regex link(
        "Resetting simulator\n|Attempting to link to board on port [^\n]*\n|"
        "Synchronizing with board\n");
    static const std::regex sim_download(
        "Downloaded ([0-9]+) bytes \\(addresses ([0-9A-F]+)-([0-9A-F]+)\\)\n");
    static const std::regex serial_download(
        "Downloading ([0-9]+) bytes \\(addresses ([0-9A-F]+)-([0-9A-F]+)\\):  [0-9\b]*[0-9]+ "
        "loaded\n");
    // A board runs its processes all the time, not only while the host
    // waits: where ps catches a running one differs by binding.
    static const std::regex running_process(
        "(\n *[0-9]+   00 )[0-9a-f]{4} [0-9a-f]{4}( [0-9a-f]{4}   )");
    std::string s = std::regex_replace(out, link, "");
    s = std::regex_replace(s, running_process, "$1.... ....$2");
    s = std::regex_replace(s, sim_download, "<download $1 $2-$3>\n");
    return std::regex_replace(s, serial_download, "<download $1 $2-$3>\n");
}

// Do two lines differ only in float values that agree to 6 digits?
bool only_float_rounding(const std::string &a, const std::string &b)
{
    static const std::regex number("-?[0-9]+\\.[0-9]+");
    if (std::regex_replace(a, number, "#") != std::regex_replace(b, number, "#"))
        return false;
    std::sregex_iterator x(a.begin(), a.end(), number), y(b.begin(), b.end(), number), end;
    for (; x != end && y != end; ++x, ++y) {
        double u = std::stod(x->str()), v = std::stod(y->str());
        if (std::fabs(u - v) > 1e-6 * std::max(1.0, std::fabs(u)))
            return false;
    }
    return true;
}

// The typed line that line i answers.
std::string typed_before(const std::vector<std::string> &lines, size_t i)
{
    while (i-- > 0)
        if (lines[i].rfind("C> ", 0) == 0)
            return lines[i];
    return "";
}

struct Differs {
    const char *name, *statement, *reason;
};

const char *const spinning =
    "how long background processes have run: a board runs them all the time, so a counter "
    "of a spinning process may even have wrapped around by the time it is read";
const char *const machine_code =
    "callml runs the module's machine code on the board; on the simulator without -chip "
    "it pushes 0";
const char *const board_clock =
    "the board's clock counts milliseconds, the host's time on the line among them; the "
    "simulator's counts instructions";

// Statements whose value differs by binding, by nature.
const std::vector<Differs> timing_dependent = {
    {"processes", "C> ticks > 0;", spinning},
    {"example_counter", "C> ticks > 0;", spinning},
};

// The same against the firmware on a real chip.
const std::vector<Differs> firmware_differs = {
    {"chip_off", "C> bump(0);", machine_code},
    {"chip_off", "C> ticks;", machine_code},
    {"library_chip_load", "C> wait_us(1000);", machine_code},
    {"library_chip_load", "C> wait_us(5);", machine_code},
    {"library_time", "C> elapsed(t0) < 700L;", board_clock},
    {"library_time", "C> elapsed(t0) < 100L;", board_clock},
};

// From these statements on the dialogue depends on when background processes
// run: a process that fails a few turns after it started has already failed
// on a board when the host reads the error bit after the statement that
// started it; in the simulator it fails during the next wait.
const std::vector<std::pair<std::string, std::string>> timing_dependent_from = {
    {"processes", "C> start_process(faulty());"},
};

bool rest_may_differ(const std::string &name, const std::vector<std::string> &lines, size_t i)
{
    for (auto &[case_name, statement] : timing_dependent_from)
        if (name == case_name && typed_before(lines, i) == statement)
            return true;
    return false;
}

// Why the result on line i may differ by binding, or nullptr.
const char *result_may_differ(const std::string &name, const std::vector<std::string> &lines,
                              size_t i)
{
    if (lines[i].rfind("Returned ", 0) != 0)
        return nullptr;
    for (const Differs &d : timing_dependent)
        if (name == d.name && typed_before(lines, i) == d.statement)
            return d.reason;
    if (!firmware().empty())
        for (const Differs &d : firmware_differs)
            if (name == d.name && typed_before(lines, i) == d.statement)
                return d.reason;
    return nullptr;
}

struct CaseRun {
    std::string out, printed;
    int status;
    bool ended;
};

// velk's -chip and -scenario FILE are the board's own over a serial line:
// vboard gets them as --chip and --scenario.
void chip_to_vboard(std::vector<std::string> &args, std::vector<std::string> &vboard_args)
{
    for (size_t i = 0; i < args.size();) {
        if (args[i] == "-chip") {
            vboard_args.push_back("--chip");
            args.erase(args.begin() + long(i));
        } else if (args[i] == "-scenario" && i + 1 < args.size()) {
            std::string file = args[i + 1];
            vboard_args.push_back("--scenario");
            vboard_args.push_back(file[0] == '/' ? file : cases_dir() + "/" + file);
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
        } else {
            i++;
        }
    }
}

// The case on the simulator (no vboard arguments), or over a vboard started
// with these arguments; "--output" is followed by the printing file here.
CaseRun run_case(const std::string &name, std::vector<std::string> vboard_args)
{
    bool serial = !vboard_args.empty();
    std::string path = cases_dir() + "/" + name + ".case";
    CaseFile c;
    case_read(path, &c);
    CaseVars vars = case_vars(source_dir(), binary_dir(), cases_dir(), velk_exe());
    std::vector<std::string> args = case_args(c, vars);
    for (size_t i = 0; i + 1 < args.size(); i++)
        if (args[i] == "-port" && args[i + 1] == "none")
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
    std::vector<std::string> env = case_env(c, vars);
    std::string input = case_input(c, vars);
    std::string printing = "/tmp/velk_e2e_serial_" + std::to_string(getpid()) + "_" + name;
    int timeout = case_timeout_seconds(c);
    CaseRun r;
    if (serial) {
        vboard_args.insert(vboard_args.begin() + 1, printing);
        chip_to_vboard(args, vboard_args);
        if (!firmware().empty())
            vboard_args.insert(vboard_args.end(), {"--firmware", firmware()});
        Vboard vb = vboard_start(vboard_args);
        Child v = velk_start(vb.path, args, input, false, cases_dir(), env);
        r.ended = child_finish(v, timeout * 2000);
        vboard_stop(vb);
        r.out = v.seen;
        r.status = v.status;
    } else {
        args.push_back("-outfile");
        args.push_back(printing);
        Child v = velk_start("none", args, input, false, cases_dir(), env);
        r.ended = child_finish(v, timeout * 1000);
        r.out = v.seen;
        r.status = v.status;
    }
    r.printed = read_file(printing);
    unlink(printing.c_str());
    return r;
}

// Must the serial run tell the same story as the simulator's?
void compare_runs(const std::string &name, const CaseRun &sim, const CaseRun &serial)
{
    ASSERT_TRUE(sim.ended);
    EXPECT_TRUE(serial.ended);
    EXPECT_EQ(serial.status, sim.status);
    if (sim.out.find("Resetting simulator\n") != std::string::npos) {
        EXPECT_NE(serial.out.find("Attempting to link to board on port"), std::string::npos);
    }
    std::vector<std::string> a = case_lines(common_form(sim.out));
    std::vector<std::string> b = case_lines(common_form(without_link_reports(serial.out)));
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        if (a[i] == b[i])
            continue;
        if (only_float_rounding(a[i], b[i])) {
            printf("float rounding differs by binding: \"%s\" / \"%s\"\n", a[i].c_str(),
                   b[i].c_str());
            continue;
        }
        if (rest_may_differ(name, a, i)) {
            printf("timing-dependent by binding from \"%s\" on\n", typed_before(a, i).c_str());
            return;
        }
        if (const char *reason = result_may_differ(name, a, i)) {
            printf("differs by binding: \"%s\" / \"%s\" (%s)\n", a[i].c_str(), b[i].c_str(),
                   reason);
            continue;
        }
        ADD_FAILURE() << "line " << i + 1 << ":\n  simulator: " << a[i] << "\n  serial:    " << b[i];
        return;
    }
    EXPECT_EQ(a.size(), b.size()) << "simulator:\n" << sim.out << "\nserial:\n" << serial.out;
    EXPECT_EQ(serial.printed, sim.printed);
}

// The build against the firmware names its tests apart: Firmware_Cases/...
#ifdef E2E_FIRMWARE
#define E2E_NAME(name) Firmware_##name
#else
#define E2E_NAME(name) name
#endif
// The name is expanded before gtest pastes it into its own.
#define E2E_INSTANTIATE(prefix, ...) INSTANTIATE_TEST_SUITE_P(prefix, __VA_ARGS__)

class TranscriptOverSerial : public testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TranscriptOverSerial);

TEST_P(TranscriptOverSerial, SameAsOnTheSimulator)
{
    if (const char *reason = firmware_skips(GetParam()))
        GTEST_SKIP() << reason;
    CaseRun sim = run_case(GetParam(), {});
    CaseRun serial = run_case(GetParam(), {"--output"});
    // A clean line needs no resynchronisation after the first.
    EXPECT_LE(synchronisations(serial.out), 1) << serial.out;
    compare_runs(GetParam(), sim, serial);
}

E2E_INSTANTIATE(E2E_NAME(Cases), TranscriptOverSerial, testing::ValuesIn(simulator_cases()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             return info.param;
                         });

// The library's download and calls over a line with faults: velk reports,
// resynchronises, and the dialogue is the simulator's.
struct FaultyRun {
    const char *name;
    const char *transcript;
    std::vector<std::string> faults;
};

class TranscriptOverFaultyLine : public testing::TestWithParam<FaultyRun> {};

TEST_P(TranscriptOverFaultyLine, SameAsOnTheSimulator)
{
    const char *name = GetParam().transcript;
    if (const char *reason = firmware_skips(name))
        GTEST_SKIP() << reason;
    std::vector<std::string> args = GetParam().faults;
    args.insert(args.begin(), "--output");
    CaseRun sim = run_case(name, {});
    CaseRun serial = run_case(name, args);
    EXPECT_GT(synchronisations(serial.out), 1) << "no fault struck";
    compare_runs(name, sim, serial);
}

E2E_INSTANTIATE(
    E2E_NAME(Faults), TranscriptOverFaultyLine,
    testing::Values(
        FaultyRun{"corrupt", "library_math", {"--corrupt", "3", "--seed", "12"}},
        FaultyRun{"wrong_echo", "library_math", {"--wrong-echo", "5", "--seed", "13"}},
        FaultyRun{"garbage", "library_math", {"--garbage", "5", "--seed", "14"}},
        // Bytes lost on their way to the board: inside a frame's words they
        // move the address, and velk must find and mend what was stored there.
        FaultyRun{"drop", "library_math", {"--drop", "1", "--seed", "15"}},
        FaultyRun{"text_drop", "library_text", {"--drop", "1", "--seed", "25"}},
        FaultyRun{"text_corrupt", "library_text", {"--corrupt", "2", "--seed", "22"}},
        FaultyRun{"text_wrong_echo", "library_text", {"--wrong-echo", "5", "--seed", "23"}},
        FaultyRun{"text_garbage", "library_text", {"--garbage", "5", "--seed", "24"}},
        FaultyRun{"text_mute", "library_text", {"--mute-ms", "500", "--mute-every", "40"}}),
    [](const testing::TestParamInfo<FaultyRun> &info) { return std::string(info.param.name); });

}  // namespace
