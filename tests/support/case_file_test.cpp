#include "tests/support/case_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace {

TEST(CaseFile, DecodesEscapes)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"a\\bc\\e\\t\\r\\n", "a\bc\x1b\t\r\n"},
        {"\\a\\\\x", "\a\\x"},
        {"\\x02X\\x7f\\x4", "\x02X\x7f\x04"},
        {"\\xg \\q", "\\xg \\q"},
        {"end\\", "end\\"},
    };
    for (auto &c : cases)
        EXPECT_EQ(case_decode_escapes(c.in), c.out) << c.in;
}

TEST(CaseFile, ReadsHeaderAndSections)
{
    char path[] = "/tmp/velk_case_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] =
        "# Free text: not a key.\n"
        "# args: -port none \"a b\" ${CASE_DIR}/x.c\n"
        "# args: -nolib\n"
        "# env: HOME=${SOURCE_DIR}\n"
        "# escapes: on\n"
        "# input-newline: no\n"
        "# timeout: 5\n"
        "--- input\n"
        "# typed, not a key: 1\n"
        "\\x01${VELK}\n"
        "--- output\n"
        "--- stderr\n"
        "oops\\a\n";
    ASSERT_EQ(write(fd, text, sizeof text - 1), (ssize_t)sizeof text - 1);
    close(fd);
    CaseFile c;
    ASSERT_TRUE(case_read(path, &c));
    unlink(path);
    CaseVars vars = case_vars("/src", "/bin", "/cases", "/bin/velk");

    EXPECT_EQ(c.header.count("Free text"), 0u);
    EXPECT_EQ(c.header.count("typed, not a key"), 0u);
    EXPECT_EQ(case_args(c, vars),
              (std::vector<std::string>{"-port", "none", "a b", "/cases/x.c", "-nolib"}));
    EXPECT_EQ(case_env(c, vars), std::vector<std::string>{"HOME=/src"});
    EXPECT_EQ(case_timeout_seconds(c), 5);
    EXPECT_EQ(case_input(c, vars), "# typed, not a key: 1\n\x01/bin/velk");
    EXPECT_EQ(c.sections.count("output"), 1u);
    EXPECT_EQ(case_section(c, "output", vars), "");
    EXPECT_EQ(case_section(c, "stderr", vars), "oops\a\n");
    EXPECT_EQ(c.sections.count("missing"), 0u);
    EXPECT_EQ(case_header(c, "status", "0"), "0");
    EXPECT_FALSE(case_read("/nonexistent/x.case", &c));
}

}  // namespace
