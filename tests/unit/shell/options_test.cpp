/*
 * Runs parse_args over short word lists and checks both what it stores and which words it hands
 * back unconsumed. A private table gives each kind its own target, so kinds are tested apart from
 * velk_options, which has a test of its own at the end. The targets are globals that keep their
 * values between calls, so tests preset them where the starting value matters. Fatal kinds and the
 * usage text end the process and run as death tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/options.h"
#include "support/alloc.h"

namespace {

int32_t t_on, t_on_inv, t_off, t_flag, t_flag_inv, t_clear, t_long, t_called;
int16_t t_short;
double t_double;
float t_float;
// One byte more than the capacity of 5 given in the table, for the terminator.
char t_text[6];

void t_action() { t_called++; }

// The entry with a null name ends the table. Only the "p" entry has a function instead of a
// variable, and only the "s" entry has a capacity.
const OptionSpec test_table[] = {
    {"on", "B", &t_on, nullptr, 0, "B help"},
    {"oninv", "B~", &t_on_inv, nullptr, 0, "B~ help"},
    {"off", "N", &t_off, nullptr, 0, "N help"},
    {"flag", "b", &t_flag, nullptr, 0, "b help"},
    {"flaginv", "b~", &t_flag_inv, nullptr, 0, "b~ help"},
    {"clear", "n", &t_clear, nullptr, 0, "n help"},
    {"act", "p", nullptr, t_action, 0, "p help"},
    {"dbl", "d", &t_double, nullptr, 0, "d help"},
    {"flt", "f", &t_float, nullptr, 0, "f help"},
    {"short", "i", &t_short, nullptr, 0, "i help"},
    {"long", "l", &t_long, nullptr, 0, "l help"},
    {"text", "s", t_text, nullptr, 5, "s help\nsecond line"},
    {nullptr, nullptr, nullptr, nullptr, 0, nullptr},
};

// Parses the words and returns what was not consumed.
std::vector<std::string> parse(std::vector<std::string> words, const OptionSpec *table = test_table)
{
    // These pointers lead into the strings of words, which is passed by value and so stays alive
    // and writable until parse returns. That is why the leftovers are copied into out.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    char **rest = parse_args(table, argv.data());
    std::vector<std::string> out;
    for (char **r = rest; *r; r++)
        out.push_back(*r);
    // The returned array is the caller's to free, here after its words have been copied.
    alloc_free(rest);
    return out;
}

} // namespace

TEST(Options, EveryKindStoresWhatItShould)
{
    // 7 is neither 0 nor 1, so an option that stores nothing is noticed.
    t_on = t_on_inv = t_off = t_flag = t_flag_inv = t_clear = 7;
    t_called = 0;
    // For "B" a plus stores 1, while "B~" and "N" reverse this: +oninv stores 0 and -off stores 1.
    // The action runs for either sign, hence two calls.
    EXPECT_TRUE(parse({"+on", "+oninv", "-off", "+flag", "-flaginv", "-clear", "-act", "+act"}).empty());
    EXPECT_EQ(1, t_on);
    EXPECT_EQ(0, t_on_inv);
    EXPECT_EQ(1, t_off);
    EXPECT_EQ(1, t_flag);
    EXPECT_EQ(0, t_flag_inv);
    EXPECT_EQ(0, t_clear);
    EXPECT_EQ(2, t_called);
    parse({"-on", "-oninv", "+off", "+clear"});
    EXPECT_EQ(0, t_on);
    EXPECT_EQ(1, t_on_inv);
    EXPECT_EQ(0, t_off);
    EXPECT_EQ(0, t_clear);

    EXPECT_TRUE(parse({"-dbl", "2.5", "-flt", "-1.25", "-short", "0x10", "-long", "-70000", "-text", "ab cd"}).empty());
    EXPECT_EQ(2.5, t_double);
    EXPECT_EQ(-1.25f, t_float);
    EXPECT_EQ(16, t_short);
    EXPECT_EQ(-70000, t_long);
    EXPECT_STREQ("ab", t_text); // the first word only
}

TEST(Options, UnmatchedArgumentsStayInOrder)
{
    // Only -flag is consumed. A word without a sign is no option, and names are case-sensitive, so
    // "on" and "-ON" both come back.
    EXPECT_EQ((std::vector<std::string>{"a.c", "-nosuch", "+b.c", "on", "-ON"}),
              parse({"a.c", "-nosuch", "+b.c", "-flag", "on", "-ON"}));
}

TEST(Options, ValueOptionsNeedTheirValueAndTakeAnything)
{
    // With no word after it, the option itself is handed back as unmatched.
    EXPECT_EQ((std::vector<std::string>{"-long"}), parse({"-long"}));
    t_flag = 0;
    EXPECT_TRUE(parse({"-text", "-flag"}).empty()); // -flag is the value
    EXPECT_STREQ("-flag", t_text);
    EXPECT_EQ(0, t_flag);
}

TEST(Options, StringThatDoesNotFitIsRefusedNotCut)
{
    strcpy(t_text, "old");
    EXPECT_TRUE(parse({"-text", "12345"}).empty()); // exactly the capacity
    EXPECT_STREQ("12345", t_text);
    // Six characters exceed the capacity of 5, so option and value both come back and the earlier
    // text survives.
    EXPECT_EQ((std::vector<std::string>{"-text", "123456"}), parse({"-text", "123456"}));
    EXPECT_STREQ("12345", t_text);
}

TEST(Options, IntegerRadixPrefixes)
{
    // A leading zero alone does not mean octal: "010" is ten. The sign follows the prefix and may
    // repeat, so "0b--11" is 3. Reading stops at the first character that is no digit of the
    // radix: "0b102" gives binary 10, which is 2, and "0X10" gives 0 because only the lower-case x
    // forms a prefix.
    struct {
        const char *text;
        int32_t value;
    } cases[] = {
        {"0x10", 16}, {"0xff", 255}, {"010", 10},  {"0d12", 12},   {"0o17", 15},  {"0b101", 5},
        {"0b-11", -3}, {"0b--11", 3}, {"0b102", 2}, {"abc", 0},    {"0x", 0},     {"-5", -5},
        {"0X10", 0},  {"12abc", 12}, {"", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.value, option_parse_integer(c.text)) << c.text;
    parse({"-short", "70000"});
    EXPECT_EQ(4464, t_short); // the low 16 bits
    parse({"-short", "0xffff"});
    EXPECT_EQ(-1, t_short);
}

TEST(OptionsDeathTest, UnknownKindIsFatal)
{
    // Only lends the entry an address; the kind is rejected before anything could be stored.
    int32_t x;
    const OptionSpec bad[] = {{"q", "Q", &x, nullptr, 0, "?"}, {nullptr, nullptr, nullptr, nullptr, 0, nullptr}};
    EXPECT_EXIT(parse({"-q"}, bad), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(usage(bad, "velk", "[files]"), testing::ExitedWithCode(255), "");
}

TEST(OptionsDeathTest, UsageLayoutByKind)
{
    // A regular expression matched against stderr, hence the escaped plus signs, brackets and
    // parentheses. Further lines of a help text are printed without indentation.
    const char *expected =
        "^Usage: prog \\[options\\] \\[files to load\\]\n"
        "\\+on \\(turn on\\) or -on \\(turn off\\): B help\n"
        "\\+oninv \\(turn on\\) or -oninv \\(turn off\\): B~ help\n"
        "\\+off \\(turn on\\) or -off \\(turn off\\): N help\n"
        "-flag:                         b help\n"
        "-flaginv:                      b~ help\n"
        "-clear:                        n help\n"
        "-act:                          p help\n"
        "-dbl <floating-point-number>:  d help\n"
        "-flt <floating-point-number>:  f help\n"
        "-short <integer>:              i help\n"
        "-long <integer>:               l help\n"
        "-text <string>:                s help\nsecond line\n$";
    // A well-formed table ends with status 1, unlike the 255 for an unknown kind.
    EXPECT_EXIT(usage(test_table, "prog", "[files to load]"), testing::ExitedWithCode(1), expected);
}

TEST(Options, VelkTableSpellings)
{
    option_nolib = 0;
    option_ansi = 5;
    parse({"+nolib", "-ansi"}, velk_options);
    EXPECT_EQ(1, option_nolib);
    EXPECT_EQ(0, option_ansi);
    // Set again so that the 0 checked below must come from +ansi; either sign clears this option.
    option_ansi = 5;
    parse({"+ansi", "-delay", "010"}, velk_options);
    EXPECT_EQ(0, option_ansi);
    EXPECT_EQ(10, option_delay);
    // -lib takes the next word even when it looks like a flag
    EXPECT_TRUE(parse({"-lib", "-nolib"}, velk_options).empty());
    EXPECT_STREQ("-nolib", option_lib);
    // The longest port name that fits has 86 characters; with 87, option and value are both handed
    // back.
    std::string port86(86, 'p'), port87(87, 'p');
    EXPECT_TRUE(parse({"-port", port86}, velk_options).empty());
    EXPECT_EQ(2u, parse({"-port", port87}, velk_options).size());
}
