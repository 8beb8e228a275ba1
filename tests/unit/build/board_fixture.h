// The simulated board and a compiler set up as start-up does, for the tests
// of the build, the typed statements and the process inspection.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

// Once per test program: the board link on the simulator, then the type
// list, the opcode numbers, the symbol table and the per-build state.
void board_setup();

// Writes source into a file of the test's folder and returns its path.
std::string write_source(const std::string &name, const std::string &source);
// Everything printed on standard output (the simulator's printing too)
// while f runs.
std::string printed(const std::function<void()> &f);
// Unloads every module and builds the empty program.
void unload_everything();
// Loads the files and builds; the build's result.
int load_and_link(const std::string &path);
// The address of a procedure or global of the current symbol table.
int32_t address_of(const char *name);

class BoardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { board_setup(); }
    void SetUp() override { unload_everything(); }
};
