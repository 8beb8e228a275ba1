// The way velk's firmware reaches a board and is used there, on one emulated
// board: vboard --bootstrap (the chip in bootstrap mode, external RAM),
// mvload putting velk-fw.s19 on it through the bootstrap ROM and its
// monitor, the reset with the mode pins at expanded, and velk linking a
// program to the firmware over the same pty.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/serial/serial_fixture.h"

namespace {

std::string read_text(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(BoardChain, FirmwarePutOnByMvloadRunsVelksProgramAfterTheReset)
{
    char dir[] = "/tmp/velk_chain_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string display = std::string(dir) + "/display.txt";
    std::string firmware = binary_dir() + "/firmware/velk-fw.s19";
    Vboard vb = vboard_start({"--bootstrap", "--then-expanded", "--output", display});

    // No settings file: mvload's defaults (CONFIG 0C, which the chip has).
    Child load = program_start(mvload_exe(), {"--port", vb.path, firmware},
                               {"XDG_CONFIG_HOME=" + std::string(dir) + "/config",
                                "QT_QPA_PLATFORM=offscreen"});
    EXPECT_TRUE(child_finish(load, 60000));
    EXPECT_EQ(load.status, 0) << load.seen;
    EXPECT_NE(load.seen.find("Monitor download: 255/255\n"), std::string::npos) << load.seen;
    EXPECT_NE(load.seen.find("File downloaded. Reset the board.\n"), std::string::npos) << load.seen;

    // Globals set up by _init_globals, calls, recursion, arrays and their
    // bounds check, longs, and printing to the board's display.
    std::string prog = source_dir() + "/tests/serial/files/fw_ints.c";
    const std::string input = "fill();\na[2];\na[7];\nfact(7);\nlsq(big);\n"
                              "printf(\"|%d %l|\\n\", fact(5), big);\ncount;\nquit\n";
    Child sim = velk_start("none", {"-nolib", prog}, input);
    ASSERT_TRUE(child_finish(sim, 20000));
    auto [printed, rest] = split_printed(sim.seen);
    ASSERT_EQ(printed, "|120 100000|\n") << sim.seen;

    Child c = velk_start(vb.path, {"-nolib", prog}, input);
    EXPECT_TRUE(child_finish(c, 60000));
    vboard_stop(vb);
    EXPECT_NE(c.seen.find("Pcode version 2.81 present on board\n"), std::string::npos) << c.seen;
    EXPECT_NE(c.seen.find("Globals initialized.\n"), std::string::npos) << c.seen;
    EXPECT_EQ(dialogue(c.seen), dialogue(rest));
    EXPECT_EQ(c.status, sim.status);
    EXPECT_EQ(read_text(display), printed);
    std::filesystem::remove_all(dir);
}

}  // namespace
