// velk's own firmware (firmware/velk-fw.s19) on the emulated chip, vboard
// --firmware, seen from the host's end of the pty: the board protocol byte
// for byte, the version bytes, the millisecond clock, bursts that the
// interrupt-driven receiver must not drop, velk linking to it and typed
// integer and float statements running on it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/serial/serial_fixture.h"

namespace {

std::string firmware_file() { return binary_dir() + "/firmware/velk-fw.s19"; }

Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct FirmwareBoard {
    Vboard vb;
    explicit FirmwareBoard(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--firmware", firmware_file()};
        args.insert(args.end(), extra.begin(), extra.end());
        vb = vboard_start(args);
    }
    ~FirmwareBoard() { vboard_stop(vb); }
};

// The same input typed into velk (with these files) on the simulator and on
// the firmware: the dialogues and exit statuses agree. Returns the
// firmware's run.
Child same_as_on_simulator(const std::string &input, const std::vector<std::string> &files = {},
                           int board_ms = 30000)
{
    std::vector<std::string> args = {"-nolib"};
    args.insert(args.end(), files.begin(), files.end());
    Child sim = velk_start("none", args, input);
    EXPECT_TRUE(child_finish(sim, 20000));
    FirmwareBoard board;
    Child c = velk_start(board.vb.path, args, input);
    EXPECT_TRUE(child_finish(c, board_ms));
    EXPECT_EQ(dialogue(c.seen), dialogue(sim.seen));
    EXPECT_EQ(c.status, sim.status);
    return c;
}

uint32_t peek_long(Port &port, uint16_t addr)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        port.send(peek_frame(uint16_t(addr + i)));
        Bytes got = port.recv(3, 1000);
        EXPECT_EQ(got.size(), 3u);
        v = v << 8 | (got.size() == 3 ? got[1] : 0);
    }
    return v;
}

TEST(ChipFirmware, AnswersEveryCommandAsTheHostExpects)
{
    FirmwareBoard board;
    Port port(board.vb.path);
    Bytes block;
    for (int i = 0; i < 100; i++)
        block.push_back(uint8_t(i * 7 + 3));
    struct Case { const char *what; Bytes sent, answer; } cases[] = {
        {"sync", {'s'}, {'s', '>'}},
        {"major version", peek_frame(0xFF00), {'r', 2, '>'}},
        {"minor version", peek_frame(0xFF01), {'r', 81, '>'}},
        {"write", poke_frame(0x8000, 0x5A), {'w', '>'}},
        {"read it back", peek_frame(0x8000), {'r', 0x5A, '>'}},
        {"change: keep 0xF0, set 0x03", frame('c', 0xF003, 0x8000), {'c', '>'}},
        {"changed", peek_frame(0x8000), {'r', 0x53, '>'}},
        {"slot 0 in the ring: PREV", peek_frame(0xC30C), {'r', 0xC3, '>'}},
        {"slot 0 in the ring: NEXT low", peek_frame(0xC30F), {'r', 0x00, '>'}},
        {"slot 1 free", peek_frame(0xC319), {'r', 0x40, '>'}},
        {"last slot free", peek_frame(0xC4F9), {'r', 0x40, '>'}},
        {"block of 100", cat(frame('b', 100, 0xC200), block), {'b', '.', '>'}},
        {"its first byte", peek_frame(0xC200), {'r', 3, '>'}},
        {"its last byte", peek_frame(0xC263), {'r', uint8_t(99 * 7 + 3), '>'}},
        {"after it untouched", peek_frame(0xC264), {'r', 0, '>'}},
        {"empty block", frame('b', 0, 0x9000), {'b', '.', '>'}},
        {"noise is ignored", {'x', 0x00, 's'}, {'s', '>'}},
    };
    for (const Case &k : cases) {
        port.send(k.sent);
        EXPECT_EQ(port.recv(k.answer.size(), 1500), k.answer) << k.what;
    }
    EXPECT_EQ(port.recv_for(200), Bytes{}) << "nothing more";
}

TEST(ChipFirmware, AHalfCommandIsGivenUpAfterASilence)
{
    // A block whose count came wrong (a changed byte) would otherwise take
    // the host's resynchronisation bytes as its data.
    FirmwareBoard board;
    Port port(board.vb.path);
    port.send(frame('b', 0x7373, 0x9000));
    EXPECT_EQ(port.recv(1, 1000), Bytes{'b'});
    port.send({1, 2, 3});
    EXPECT_EQ(port.recv_for(300), Bytes{});
    port.send({'s'});
    EXPECT_EQ(port.recv(2, 1000), (Bytes{'s', '>'}));
    port.send(peek_frame(0x9002));
    EXPECT_EQ(port.recv(3, 1000), (Bytes{'r', 3, '>'})) << "the bytes before the silence were stored";
}

TEST(ChipFirmware, ABurstOfCommandsLosesNoByte)
{
    // Back-to-back bytes at 9600 baud while the firmware answers: the
    // receiver's ring takes them in under interrupt.
    FirmwareBoard board;
    Port port(board.vb.path);
    Bytes burst, answer;
    for (int i = 0; i < 40; i++) {
        burst = cat(burst, poke_frame(uint16_t(0x9000 + i), uint8_t(i + 1)));
        answer = cat(answer, {'w', '>'});
    }
    for (int i = 0; i < 40; i++) {
        burst = cat(burst, peek_frame(uint16_t(0x9000 + i)));
        answer = cat(answer, {'r', uint8_t(i + 1), '>'});
    }
    port.send(burst);
    EXPECT_EQ(port.recv(answer.size(), 5000), answer);
    EXPECT_EQ(port.recv_for(200), Bytes{});
}

TEST(ChipFirmware, TheSystemTimeCountsMilliseconds)
{
    FirmwareBoard board;
    Port port(board.vb.path);
    int64_t t0 = now_ms();
    uint32_t a = peek_long(port, 0x0012);
    port.recv_for(300);
    uint32_t b = peek_long(port, 0x0012);
    int64_t wall = now_ms() - t0;
    // Paced to the wall clock: it moves on, and never faster than real time.
    EXPECT_GT(b, a);
    EXPECT_LE(int64_t(b - a), wall + 20);
}

TEST(ChipFirmware, TypedIntegerStatementsRunAsOnTheSimulator)
{
    // The statement's code as velk downloaded it, then what it returns and
    // the run-time errors, against the same lines on the simulated board.
    std::string input;
    for (int a = 0xC200; a <= 0xC206; a++)
        input += "peekb " + std::to_string(a) + "\n";
    input = "1+2;\n" + input;
    const char *statements[] = {
        "3*4-20;", "100/7;", "-9/2;", "-32768/-1;", "7/-2;", "1<2;", "5>7;", "-3<2;",
        "70000;", "!5;", "!0;", "~5;", "-(5);", "(3==3)+(2!=3);", "5&3;", "5|3;", "5^3;",
        "123456L+654321L;", "1L-2L;", "-(40000L);", "3L==3L;", "5/0;", "1+2;",
    };
    for (const char *s : statements)
        input += std::string(s) + "\n";
    input += "quit\n";
    Child c = same_as_on_simulator(input);
    EXPECT_NE(c.seen.find("Pcode version 2.81 present on board\n"), std::string::npos) << c.seen;
    EXPECT_NE(c.seen.find("Downloading 7 bytes (addresses C200-C206):  "), std::string::npos) << c.seen;
    // 5/0 fails, so a script ends with 1 on both.
    EXPECT_EQ(c.status, 1);
}

TEST(ChipFirmware, TypedFloatStatementsRunAsOnTheSimulator)
{
    // velk encodes floats for the board in its format and for the simulator
    // as IEEE singles; the values and errors it prints are the same.
    const char *statements[] = {
        "1.5+2.25;", "10.0/4.0;", "0.1*3.0;", "1.0-0.75;", "-(2.5);", "1.5<2.5;", "2.5==2.5;",
        "3.0>4.0;", "sqrt(2.0);", "exp(1.0);", "exp10(2.0);", "log(10.0);", "log10(1000.0);",
        "sin(0.5);", "cos(0.5);", "tan(0.5);", "atan(1.0);", "2.0^10.0;", "sin(100000.0);",
        "(int)3.7;", "(int)-3.7;", "(float)7;", "(float)100000L;", "(long)123456.7;",
        "1.0/0.0;", "sqrt(-1.0);", "log(0.0);", "(int)40000.0;", "exp(100.0);", "1.0+1.0;",
    };
    std::string input;
    for (const char *st : statements)
        input += std::string(st) + "\n";
    input += "quit\n";
    Child c = same_as_on_simulator(input);
    EXPECT_NE(c.seen.find("Returned <float> 1.414214\n"), std::string::npos) << c.seen;
    EXPECT_NE(c.seen.find("Division by zero (floating point)"), std::string::npos) << c.seen;
}

TEST(ChipFirmware, AProgramRunsAsOnTheSimulator)
{
    // _init_globals, calls and recursion, arrays and their bounds, longs,
    // shifts and the logical operators.
    std::string prog = source_dir() + "/tests/serial/files/fw_ints.c";
    const std::string input =
        "fill();\na[2];\na[7];\na[1] = 9;\na[1];\nlsq(big);\nbig * 3L;\n1 << 4;\n-64 >> 2;\n"
        "1000 >> 20;\n1 >> -2;\nbig < 5L;\nbig > 5L;\nfact(7);\ncount && 0;\ncount || 0;\nquit\n";
    Child c = same_as_on_simulator(input, {prog});
    EXPECT_NE(c.seen.find("Globals initialized.\n"), std::string::npos) << c.seen;
    EXPECT_NE(c.seen.find("Returned <long> 1410065408\n"), std::string::npos) << c.seen;
}

TEST(ChipFirmware, ProcessesShareTheRingAndTheStackGapsAsOnTheSimulator)
{
    // Best fit: after the kill the 60-byte stack goes into the 100-byte gap
    // (slot 2's ORG), not below the last area; a process that returns
    // leaves the ring (slot 0's NEXT, then STAT free); a stack too large,
    // a pid that is not there and a full table.
    std::string prog = source_dir() + "/tests/serial/files/fw_procs.c";
    const std::string input =
        "start_process(spin(), 5, 200);\nstart_process(spin(), 5, 100);\n"
        "start_process(spin(), 5, 200);\nkill_process(3);\nstart_process(spin(), 5, 60);\n"
        "peekw 49956\npeekw 49958\npeekw 49966\nstart_process(quick(3, 4), 2, 50);\n"
        "wait(10);\nticks > 6;\npeekb 49993\nstart_process(spin(), 1, 30000);\n"
        "kill_process(99);\nkill_process(4);\nkill_process(4);\nkill_all\nmany();\n"
        "peekw 49950\nkill_all\nstart_process(spin());\npeekw 49940\nquit\n";
    Child c = same_as_on_simulator(input, {prog}, 60000);
    EXPECT_NE(c.seen.find("Returned <int> 5\n"), std::string::npos) << c.seen;
}

TEST(ChipFirmware, PrintedTextGoesToTheDisplayAsOnTheSimulator)
{
    // %d, %l at both ends of their ranges, %x, %c, %s, %b, %%, an unknown
    // conversion and a "%" before the newline; the simulator prints into
    // the dialogue, the firmware to the display that vboard writes out.
    std::string prog = source_dir() + "/tests/serial/files/fw_print.c";
    const std::string input = "show(0);\nshow(-32768);\nshow(4660);\nshow(32767);\ncount(3);\n"
                              "printf(\"|%d|\\n\", 32767);\nquit\n";
    Child sim = velk_start("none", {"-nolib", prog}, input);
    ASSERT_TRUE(child_finish(sim, 20000));
    auto [printed, rest] = split_printed(sim.seen);
    ASSERT_NE(printed.find("|-2147483648 1234567890 00110100 % \n"), std::string::npos) << sim.seen;
    std::string display = binary_dir() + "/tests/serial/fw_print_display.txt";
    {
        FirmwareBoard board({"--output", display});
        Child c = velk_start(board.vb.path, {"-nolib", prog}, input);
        EXPECT_TRUE(child_finish(c, 30000));
        EXPECT_EQ(dialogue(c.seen), dialogue(rest));
    }
    std::ifstream f(display, std::ios::binary);
    std::string shown((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(shown, printed);
}

TEST(ChipFirmware, VelkRecoversFromLineFaults)
{
    struct Case { std::vector<std::string> faults; const char *message; } cases[] = {
        {{"--wrong-echo", "20", "--seed", "2"}, "Board synchronization error: sent "},
        {{"--garbage", "20", "--seed", "6"}, "Board sync error: looking for prompt, got "},
    };
    for (const Case &k : cases) {
        FirmwareBoard board(k.faults);
        std::string input;
        for (int i = 0; i < 10; i++)
            input += "peekb 65281\n";
        Child c = velk_start(board.vb.path, {"-nolib"}, input + "quit\n");
        EXPECT_TRUE(child_finish(c, 30000)) << k.message;
        EXPECT_NE(c.seen.find(k.message), std::string::npos) << c.seen;
        EXPECT_NE(c.seen.find("Pcode version 2.81 present on board\n"), std::string::npos) << c.seen;
        std::string out = without_link_reports(c.seen);
        size_t n = 0;
        for (size_t at = 0; (at = out.find("ff01 is 51\n", at)) != std::string::npos; at++)
            n++;
        EXPECT_EQ(n, 10u) << out;
    }
}

}  // namespace

namespace {

TEST(ChipFirmware, ABrokenRingGoesOnWithSlotZeroAsOnTheSimulator)
{
    // A stray write to the table must not leave the board running nothing
    // (or whatever the link points at): the statement after it still ends.
    std::string prog = source_dir() + "/tests/serial/files/fw_procs.c";
    struct Case { const char *what, *input; } cases[] = {
        {"slot 0's link to no slot", "pokeword(0xC30E, 0x1234);\n1+2;\nkill_all\n6*7;\n"},
        {"slot 0's link into a slot", "pokeword(0xC30E, 0xC318);\n1+2;\n"},
        {"a loop of two that leaves slot 0 out",
         "start_process(spin(), 5, 200);\nstart_process(spin(), 5, 200);\n"
         "pokeword(0xC32E, 0xC310);\n1+2;\n"},
    };
    for (const Case &k : cases) {
        std::string input = std::string(k.input) + "quit\n";
        Child sim = velk_start("none", {"-nolib", prog}, input);
        ASSERT_TRUE(child_finish(sim, 20000)) << k.what;
        ASSERT_NE(sim.seen.find("Returned <int> 3\n"), std::string::npos) << k.what << sim.seen;
        FirmwareBoard board;
        Child c = velk_start(board.vb.path, {"-nolib", prog}, input);
        EXPECT_TRUE(child_finish(c, 30000)) << k.what;
        EXPECT_EQ(dialogue(c.seen), dialogue(sim.seen)) << k.what;
    }
}

}  // namespace
