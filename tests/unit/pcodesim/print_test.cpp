// The printing opcodes and the printf routine's conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim_fixture.h"

using namespace simtest;

namespace {

std::string printed;

void capture(void *, const char *text, size_t n) { printed.append(text, n); }

constexpr uint16_t FORMAT = 0x9000;
constexpr uint16_t TEXT = 0x9100;

// A string array: its count, then the characters and a NUL.
void put_string(uint16_t at, const char *s)
{
    size_t n = strlen(s) + 1;
    pcodesim_poke_word(at, (uint16_t)n);
    for (size_t i = 0; i < n; i++)
        pcodesim_poke_byte((uint16_t)(at + 2 + i), (uint8_t)s[i]);
}

// Runs code on a fresh board and returns what it printed.
std::string run_printing(const std::vector<Item> &code, const char *format = "")
{
    fresh_board(false);
    printed.clear();
    pcodesim_set_sink(capture, nullptr);
    put_string(FORMAT, format);
    put_string(TEXT, "abc");
    start_statement(assemble(code, false), {}, false);
    EXPECT_EQ(run_statement(), PROC_HALTED);
    pcodesim_set_output(stdout);
    return printed;
}

struct PrintfCase {
    const char *format;
    std::vector<Item> args;   // each pushes one argument
    uint16_t arg_bytes;   // after the format's address
    const char *expect;
};

TEST(Print, PrintfConversions)
{
    const uint32_t f25 = 0x40200000;   // 2.5f
    const PrintfCase cases[] = {
        {"%d %x", {Op::push2, W(0xFFFF), Op::push2, W(255)}, 4, "-1 00FF"},
        {"%b", {Op::push2, W(5)}, 2, "00000101"},
        {"%b", {Op::push2, W(0x1F0)}, 2, "11110000"},
        {"%5d", {}, 0, "d"},
        {"%d %f %d", {Op::push2, W(1), Op::push4, LW(f25), Op::push2, W(3)}, 8, "1 2.500000 3"},
        {"%l", {Op::push4, LW((uint32_t)-70000)}, 4, "-70000"},
        {"%c%c", {Op::push2, W(0x168), Op::push2, W('i')}, 4, "hi"},
        {"[%s]", {Op::push2, W(TEXT)}, 2, "[abc]"},
        {"100%%", {}, 0, "100%"},
        {"end%", {}, 0, "end"},
        {"a%\xE9x", {}, 0, "ax"},
        {"line\n", {}, 0, "line\n"},
    };
    for (const PrintfCase &c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<Item> code = {Op::push2, W(FORMAT)};
        code.insert(code.end(), c.args.begin(), c.args.end());
        code.insert(code.end(), {Op::push2, W(c.arg_bytes), Op::printf});
        EXPECT_EQ(run_printing(code, c.format), c.expect);
        // printf leaves the word 0 in place of the format and arguments.
        EXPECT_EQ(stack_words(), (Words{0}));
    }
}

TEST(Print, SingleValueOpcodes)
{
    EXPECT_EQ(run_printing({Op::push2, W(255), Op::print2}), "  00FF");
    EXPECT_EQ(run_printing({Op::push2, W(TEXT), Op::printstr}), "  abc");
    EXPECT_EQ(run_printing({Op::push2, W('A'), Op::printchar}), "  A");
    EXPECT_EQ(stack_words(), Words{});
}

} // namespace
