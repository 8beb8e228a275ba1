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

struct TempDir {
    std::string path;
    TempDir()
    {
        char name[] = "/tmp/velk_chain_XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TempDir()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
};

// mvload's command line putting the firmware on the board at `device`, with
// no settings file: its defaults (CONFIG 0C).
Child mvload_firmware(const std::string &device, const TempDir &dir)
{
    std::string firmware = binary_dir() + "/firmware/velk-fw.s19";
    Child load = program_start(mvload_exe(), {"--port", device, firmware},
                               {"XDG_CONFIG_HOME=" + dir.path + "/config", "QT_QPA_PLATFORM=offscreen"});
    EXPECT_TRUE(child_finish(load, 60000));
    return load;
}

TEST(BoardChain, FirmwarePutOnByMvloadRunsVelksProgramAfterTheReset)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string display = dir.path + "/display.txt";
    Vboard vb = vboard_start({"--bootstrap", "--then-expanded", "--output", display});
    Child load = mvload_firmware(vb.path, dir);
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
}

TEST(BoardChain, AnOperationThatStoresNothingKeepsTheBoardInBootstrapMode)
{
    // A chip with another CONFIG: the first operation only reprograms it,
    // and the reset after it is into bootstrap mode again, so the second
    // one downloads; only then does the board start the firmware.
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    Vboard vb = vboard_start({"--bootstrap", "--then-expanded", "--config", "0D", "--eeprom-ms", "0",
                              "--output", dir.path + "/display.txt"});
    Child first = mvload_firmware(vb.path, dir);
    EXPECT_EQ(first.status, 1) << first.seen;
    EXPECT_NE(first.seen.find("Invalid CONFIG reg (0x0D) Try again.\n"), std::string::npos) << first.seen;
    Child second = mvload_firmware(vb.path, dir);
    EXPECT_EQ(second.status, 0) << second.seen;
    Child c = velk_start(vb.path, {"-nolib"}, "6*7;\nquit\n");
    EXPECT_TRUE(child_finish(c, 30000));
    vboard_stop(vb);
    EXPECT_NE(c.seen.find("Pcode version 2.81 present on board\n"), std::string::npos) << c.seen;
    EXPECT_NE(c.seen.find("Returned <int> 42\n"), std::string::npos) << c.seen;
}

}  // namespace
