// velk and vboard with faultycable between them: stray bytes while
// statements run, end bytes lost, bytes lost both ways during downloads,
// and a firmware that takes no commands while a statement runs. Whatever
// the cable does, the dialogue is the clean one once the link's own trouble
// reports are taken out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/serial/serial_fixture.h"

namespace {

// spin() runs long enough on a paced board for strays and probes to meet it.
const char program[] = R"(int total;
long big;
int table[12];
int spin(int n) { int i; int s; s = 0; for (i = 0; i < n; i++) s = s + (i & 7); total++; return s; }
long twice(long a) { big = a * (long)2; return big; }
int fill(int k) { int i; for (i = 0; i < 12; i++) table[i] = i * k; return table[11]; }
int pick(int i) { return table[i % 12]; }
)";

// What the board holds where a wrongly stored block would matter: the code,
// and the process table's statuses and slot 0's ring.
const char sums[] = R"(long sum(int from, int to) { long s; int i; s = 0L; for (i = from; i < to; i++) s = s * 31L + (long)peek(i); return s; }
long slots() { long s; int i; s = 0L; for (i = 1; i < 32; i++) s = s * 31L + (long)peek(0xC309 + i * 16); return s * 31L + (long)peekword(0xC30C) * 7L + (long)peekword(0xC30E); }
)";

// Sums over the image's bytes (it ends at `last`), the table, and a
// statement or two.
std::string sums_script(const std::string &last)
{
    return "sum(0x8000, 0x" + last + " + 1);\n"
           "slots();\n"
           "fill(3);\n"
           "spin(20);\n"
           "quit\n";
}

const char script[] =
    "spin(200);\n"
    "twice((long)21);\n"
    "fill(7);\n"
    "spin(150);\n"
    "pick(5);\n"
    "total;\n"
    "spin(250);\n"
    "big;\n"
    "table[11] + total;\n"
    "quit\n";

std::string scratch_dir()
{
    char templ[] = "/tmp/velk_cable_XXXXXX";
    const char *made = mkdtemp(templ);
    return made ? made : "/tmp";
}

struct Session {
    std::string out;
    int status;
    bool ended;
};

// velk over vboard (with these arguments), through a cable if cable_args
// is not empty.
Session run(const std::vector<std::string> &vboard_args, const std::vector<std::string> &cable_args,
        const std::string &dir, int timeout_ms = 120000, const char *lines = script,
        const std::vector<std::string> &files = {"prog.c"})
{
    Vboard vb = vboard_start(vboard_args);
    Vboard cable;
    std::string port = vb.path;
    if (!cable_args.empty()) {
        cable = cable_start(vb.path, cable_args);
        port = cable.path;
    }
    std::vector<std::string> args = {"-nolib"};
    args.insert(args.end(), files.begin(), files.end());
    Child c = velk_start(port, args, lines, false, dir);
    bool ended = child_finish(c, timeout_ms);
    if (!cable_args.empty())
        vboard_stop(cable);
    vboard_stop(vb);
    return {c.seen, c.status, ended};
}

// The dialogue with what a bad line may change in its form only taken out:
// the link's trouble reports, the port's path, and the running byte count
// of a download (smaller blocks after a failure count in smaller steps).
std::string with_any_port(const std::string &out)
{
    static const std::regex port("on port [^\n]*\n");
    return std::regex_replace(out, port, "on port P\n");
}

std::string dialogue(const std::string &out)
{
    static const std::regex progress("(\\):  )[0-9\b]*([0-9]+ loaded\n)");
    return std::regex_replace(with_any_port(without_link_reports(out)), progress, "$1$2");
}

class FaultyCable : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = scratch_dir();
        FILE *f = fopen((dir_ + "/prog.c").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(program, f);
        fclose(f);
        f = fopen((dir_ + "/sums.c").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(sums, f);
        fclose(f);
        Session clean_run = run({}, {}, dir_);
        ASSERT_TRUE(clean_run.ended) << clean_run.out;
        clean_ = clean_run.out;
    }
    static void TearDownTestSuite()
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }
    // The faulty run gives the clean dialogue, link reports aside.
    void expect_clean(const Session &r)
    {
        ASSERT_TRUE(r.ended) << r.out;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dialogue(r.out), dialogue(clean_));
    }
    static std::string dir_, clean_;
};

std::string FaultyCable::dir_, FaultyCable::clean_;

TEST_F(FaultyCable, CleanRunHasEveryResult)
{
    for (const char *want : {"Returned <int> 700\n", "Returned <long> 42\n", "Returned <int> 77\n",
                             "Returned <int> 519\n", "Returned <int> 35\n", "Returned <int> 2\n",
                             "Returned <int> 869\n", "Returned <int> 80\n"})
        EXPECT_NE(clean_.find(want), std::string::npos) << want << " in:\n" << clean_;
    // No report but the synchronisation at start-up: the line was clean.
    EXPECT_EQ(without_link_reports(clean_).size() + strlen("Synchronizing with board\n"),
              clean_.size());
    EXPECT_EQ(clean_.find("COMPILER ERROR"), std::string::npos);
}

TEST_F(FaultyCable, StrayBytesWhileStatementsRunChangeNoResult)
{
    // A paced board: every spin() takes a good part of a second, and a
    // stray byte comes every 150 ms the line is quiet.
    expect_clean(run({"--speed", "3000"}, {"--seed", "3", "--stray-to-host-ms", "150"}, dir_));
}

TEST_F(FaultyCable, LostEndBytesChangeNoResult)
{
    Session r = run({"--speed", "3000", "--seed", "5", "--drop-halt", "60"}, {"--seed", "5"}, dir_);
    expect_clean(r);
    // Nothing went wrong that a report would name: the end was found by asking.
    EXPECT_EQ(with_any_port(r.out), with_any_port(clean_));
}

TEST_F(FaultyCable, LossyDownloadsLoadTheSameProgram)
{
    expect_clean(run({"--baud", "9600"},
                     {"--seed", "7", "--loss-to-board", "1", "--loss-to-host", "1"}, dir_, 300000));
}

TEST_F(FaultyCable, BlocksThatFailNeverLeaveBytesAstray)
{
    // At this loss many blocks fail with their words' bytes lost: the board
    // takes later bytes for the address and stores part of the block
    // elsewhere, over code loaded before or into the process table.
    const std::vector<std::string> files = {"prog.c", "sums.c"};
    Session first = run({"--baud", "9600"}, {}, dir_, 120000, "quit\n", files);
    std::smatch m;
    static const std::regex image("Downloading [0-9]+ bytes \\(addresses 8000-([0-9A-F]{4})\\)");
    ASSERT_TRUE(std::regex_search(first.out, m, image)) << first.out;
    const std::string lines = sums_script(m[1]);
    Session clean = run({"--baud", "9600"}, {}, dir_, 120000, lines.c_str(), files);
    ASSERT_TRUE(clean.ended) << clean.out;
    for (const char *seed : {"42", "44", "46"}) {
        Session lossy = run({"--baud", "9600"}, {"--seed", seed, "--loss-to-board", "5", "--loss-to-host", "5"},
                            dir_, 300000, lines.c_str(), files);
        ASSERT_TRUE(lossy.ended) << lossy.out;
        EXPECT_EQ(dialogue(lossy.out), dialogue(clean.out)) << "seed " << seed;
    }
}

TEST_F(FaultyCable, FirmwareThatIsDeafWhileRunningSurvivesEveryFault)
{
    // Probes and strays reach it only between statements; long statements
    // must not look like a board that went away.
    Session quiet = run({"--speed", "3000", "--deaf-while-running", "--seed", "9", "--drop-halt", "50"},
                    {"--seed", "9"}, dir_);
    expect_clean(quiet);
    EXPECT_EQ(with_any_port(quiet.out), with_any_port(clean_));
    expect_clean(run({"--speed", "3000", "--deaf-while-running", "--seed", "9", "--drop-halt",
                      "50"},
                     {"--seed", "9", "--stray-to-host-ms", "200", "--stray-to-board-ms", "350"},
                     dir_));
}

} // namespace
