#include "semantic/symtab.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/alloc.h"

using ::testing::ExitedWithCode;

// The hash table lives as long as the process and only grows, so tests of
// its exact figures run in a re-executed copy of this binary (a fresh
// table). The body reports failures through CHECK, which ends the copy
// with status 1 and says what failed on the error stream.
#define CHECK(cond)                                                              \
    do {                                                                         \
        if (!(cond)) {                                                           \
            fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__);    \
            _exit(1);                                                            \
        }                                                                        \
    } while (0)
#define IN_FRESH_PROCESS(body)                                                   \
    do {                                                                         \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                          \
        EXPECT_EXIT({ body; fflush(stdout); _exit(0); }, ExitedWithCode(0), ""); \
    } while (0)

TEST(SymtabFresh, CollidingNamesAreProbed)
{
    // "J" (74) and "o" (111) both hash to slot 0 of the first table.
    IN_FRESH_PROCESS({
        Symbol *j = symbol_create("J");
        Symbol *o = symbol_create("o");
        CHECK(j != o);
        CHECK(symtab_counts().size == 37);
        CHECK(symtab_counts().symbols == 2);
        CHECK(symtab_counts().collisions == 1);
        CHECK(symbol_create("o") == o);
        CHECK(symbol_create("J") == j);
        CHECK(std::string(symtab_name(o)) == "o");
    });
}

TEST(SymtabFresh, TraceShowsSlots)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            symtab_debug = 2;
            symbol_create("a");   // 97 % 37 = 23
            symbol_create("ab");  // 97 * 97 + 98 = 9507; % 37 = 35
            symbol_create("a");
            _exit(0);
        },
        ExitedWithCode(0),
        "symbol_create >a< \\.\\.\\. made a new one at loc 23\n"
        "symbol_create >ab< \\.\\.\\. made a new one at loc 35\n"
        "symbol_create >a< \\.\\.\\. at loc 23\n");
}

TEST(SymtabFresh, GrowsOnlyWhenBothLimitsPass)
{
    IN_FRESH_PROCESS({
        CHECK(symbol_create("X"));  // slot 14, clear of the letters
        CHECK(symtab_counts().symbols_limit == 4);
        CHECK(symtab_counts().collisions_limit == 2);
        std::vector<Symbol *> letters;
        // 26 single letters fill 26 distinct slots: many symbols, no collisions.
        for (char c = 'a'; c <= 'z'; c++)
            letters.push_back(symbol_create(std::string(1, c).c_str()));
        CHECK(symtab_counts().size == 37);
        CHECK(symtab_counts().collisions == 0);
        // "J" starts at slot 0 and walks over o..z to slot 12.
        Symbol *j = symbol_create("J");
        CHECK(symtab_counts().size == 37);
        CHECK(symtab_counts().collisions == 12);
        // The next probe sees both limits passed and grows the table.
        Symbol *y = symbol_create("Jo");
        CHECK(symtab_counts().size == 67);
        CHECK(symtab_counts().symbols_limit == 67 / 8);
        for (char c = 'a'; c <= 'z'; c++)
            CHECK(symbol_create(std::string(1, c).c_str()) == letters[c - 'a']);
        CHECK(symbol_create("J") == j);
        CHECK(symbol_create("Jo") == y);
        CHECK(symtab_counts().symbols == 29);
    });
}

TEST(SymtabFresh, GrowthTrace)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            for (char c = 'a'; c <= 'z'; c++)
                symbol_create(std::string(1, c).c_str());
            symbol_create("J");
            symtab_debug = 1;
            symbol_create("Jo");
            fflush(stdout);
            _exit(0);
        },
        ExitedWithCode(0),
        ">GROWING SYMTAB -- BEFORE\nSymbol table stats:\n"
        "   Size: 37,  # symbols: 27,  # collisions: 12\n"
        "   # symbols limit: 4,  # collisions limit: 2\n"
        "   Collision percentage 44\\.444444\n"
        "<GROWING SYMTAB -- AFTER\nSymbol table stats:\n"
        "   Size: 67,  # symbols: 27,  # collisions: [0-9]+\n"
        "   # symbols limit: 8,  # collisions limit: 4\n");
}

TEST(SymtabFresh, GrowsFarBeyondSixteenThousandSlots)
{
    IN_FRESH_PROCESS({
        std::vector<Symbol *> made;
        for (int i = 0; i < 60000; i++)
            made.push_back(symbol_create((".temp" + std::to_string(i)).c_str()));
        CHECK(symtab_counts().size > 64007);
        CHECK(symtab_counts().symbols == 60000);
        for (int i = 0; i < 60000; i += 7)
            CHECK(symbol_create((".temp" + std::to_string(i)).c_str()) == made[i]);
    });
}

TEST(SymtabFresh, FailedGrowthDoublesCollisionLimitAndFullTableIsReported)
{
    IN_FRESH_PROCESS({
        symtab_limit_size(37);
        std::vector<Symbol *> made;
        for (int i = 0; i < 37; i++)
            made.push_back(symbol_create(("n" + std::to_string(i)).c_str()));
        CHECK(symtab_counts().size == 37);
        CHECK(symtab_counts().collisions_limit > 2);
        for (int i = 0; i < 37; i++)
            CHECK(symbol_create(("n" + std::to_string(i)).c_str()) == made[i]);
    });
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            symtab_limit_size(37);
            for (int i = 0; i < 38; i++)
                symbol_create(("n" + std::to_string(i)).c_str());
        },
        ExitedWithCode(255), "Fatal internal error:\nSymbol table full \\(37 symbols\\)");
}

class Symtab : public ::testing::Test {
protected:
    void SetUp() override { symtab_init(); }
    void TearDown() override { symtab_init(); }
};

static int tag[8];  // distinct non-owned values

TEST_F(Symtab, ShadowingAndRedefinition)
{
    Symbol *v = symbol_create("v");
    EXPECT_EQ(symtab_value(v), nullptr);
    EXPECT_EQ(symtab_define_local(v, &tag[0], BIND_TYPE), 1);  // global block
    EXPECT_EQ(symtab_define_global(v, &tag[1], BIND_TYPE), 0);
    EXPECT_EQ(symtab_define_local(v, &tag[1], BIND_TYPE), 0);
    symtab_begin_block();
    EXPECT_EQ(symtab_level(), 1);
    EXPECT_EQ(symtab_define_local(v, &tag[2], BIND_TYPE), 1);
    EXPECT_EQ(symtab_value(v), &tag[2]);
    EXPECT_EQ(symtab_define_local(v, &tag[3], BIND_TYPE), 0);
    symtab_begin_block();
    EXPECT_EQ(symtab_define_local(v, &tag[3], BIND_SYMBOL), 1);
    EXPECT_EQ(symtab_value(v), &tag[3]);
    symtab_end_block();
    EXPECT_EQ(symtab_value(v), &tag[2]);
    symtab_end_block();
    EXPECT_EQ(symtab_level(), 0);
    EXPECT_EQ(symtab_value(v), &tag[0]);
}

TEST_F(Symtab, GlobalDefinitionFailsWhileLocallyBound)
{
    Symbol *p = symbol_create("param");
    symtab_begin_block();
    symtab_begin_block();
    EXPECT_EQ(symtab_define_local(p, &tag[0], BIND_TYPE), 1);
    EXPECT_EQ(symtab_define_global(p, &tag[1], BIND_TYPE), 0);
    symtab_end_to_global();
    EXPECT_EQ(symtab_level(), 0);
    EXPECT_EQ(symtab_value(p), nullptr);
    EXPECT_EQ(symtab_define_global(p, &tag[1], BIND_TYPE), 1);
}

TEST_F(Symtab, OwnedValuesAreFreedWithTheirBlock)
{
    Symbol *owned = symbol_create("owned"), *kept = symbol_create("kept");
    symtab_begin_block();  // warm the binding free list
    symtab_define_local(kept, &tag[0], BIND_TYPE);
    symtab_end_block();
    int64_t before = alloc_in_use();
    symtab_begin_block();
    void *record = alloc_checked(64);
    EXPECT_EQ(symtab_define_local(owned, record, BIND_OWNED), 1);
    EXPECT_EQ(symtab_define_local(kept, &tag[0], BIND_TYPE), 1);
    symtab_end_block();
    EXPECT_LE(alloc_in_use(), before);
    EXPECT_EQ(symtab_value(symbol_create("owned")), nullptr);
}

static int released;
static void count_release(void *) { released++; }

TEST_F(Symtab, OwnedValuesGoToTheirOwnersRelease)
{
    static int record;
    symtab_set_owned_release(count_release);
    released = 0;
    symtab_begin_block();
    symtab_define_local(symbol_create("via_release"), &record, BIND_OWNED);
    symtab_define_local(symbol_create("not_owned"), &record, BIND_SYMBOL);
    symtab_end_block();
    symtab_set_owned_release(nullptr);
    EXPECT_EQ(released, 1);
}

TEST_F(Symtab, InitClearsBindingsButKeepsSymbols)
{
    Symbol *g = symbol_create("global_one");
    symtab_define_global(g, &tag[0], BIND_TYPE);
    symtab_begin_block();
    symtab_define_local(symbol_create("local_one"), &tag[1], BIND_TYPE);
    symtab_init();
    EXPECT_EQ(symtab_level(), 0);
    EXPECT_EQ(symtab_value(g), nullptr);
    EXPECT_EQ(symtab_value(symbol_create("local_one")), nullptr);
    EXPECT_EQ(symbol_create("global_one"), g);
}

TEST_F(Symtab, IterationInBindingOrder)
{
    const char *names[] = {"zeta", "alpha", "mid", "beta"};
    for (int i = 0; i < 4; i++)
        symtab_define_global(symbol_create(names[i]), &tag[i], BIND_TYPE);
    void *value = nullptr;
    int i = 0;
    for (Symbol *s = symtab_first(&value); s; s = symtab_next(&value), i++) {
        ASSERT_LT(i, 4);
        EXPECT_STREQ(symtab_name(s), names[i]);
        EXPECT_EQ(value, &tag[i]);
    }
    EXPECT_EQ(i, 4);
    // Many bindings in one block: the block's list grows.
    symtab_begin_block();
    for (int k = 0; k < 300; k++)
        EXPECT_EQ(symtab_define_local(symbol_create(("l" + std::to_string(k)).c_str()), &tag[0],
                                      BIND_TYPE),
                  1);
    int n = 0;
    for (Symbol *s = symtab_first(nullptr); s; s = symtab_next(nullptr))
        EXPECT_STREQ(symtab_name(s), ("l" + std::to_string(n++)).c_str());
    EXPECT_EQ(n, 300);
    symtab_end_block();
}

TEST_F(Symtab, Labels)
{
    symtab_reset_label_counter();
    EXPECT_STREQ(symtab_name(symtab_new_label()), ".temp1");
    EXPECT_STREQ(symtab_name(symtab_new_label()), ".temp2");
    symtab_set_label_prefix("vktemp");
    symtab_reset_label_counter();
    Symbol *l = symtab_new_label();
    EXPECT_STREQ(symtab_name(l), ".vktemp1");
    symtab_reset_label_counter();
    EXPECT_EQ(symtab_new_label(), l);  // same name, same symbol
    symtab_set_label_prefix("abcdefghijklmnopqrstuvwxyz");
    EXPECT_STREQ(symtab_name(symtab_new_label()), ".abcdefghijklmnopqrs2");
    symtab_init();
    symtab_reset_label_counter();
    EXPECT_STREQ(symtab_name(symtab_new_label()), ".temp1");
}

// Every pass numbers its labels from 1 again and must meet the same
// symbols; the numbers are written in full across digit boundaries.
TEST_F(Symtab, LabelsOfEveryPassAreTheSameSymbols)
{
    const struct {
        int32_t counter;
        const char *name;
    } cases[] = {{1, ".temp1"},     {9, ".temp9"},       {10, ".temp10"},
                 {99, ".temp99"},   {100, ".temp100"},   {1000, ".temp1000"},
                 {12345, ".temp12345"}};
    std::vector<Symbol *> first;
    symtab_reset_label_counter();
    for (int32_t i = 1; i <= 12345; i++)
        first.push_back(symtab_new_label());
    for (const auto &c : cases) {
        EXPECT_STREQ(symtab_name(first[c.counter - 1]), c.name);
        EXPECT_EQ(first[c.counter - 1], symbol_create(c.name));
    }
    symtab_reset_label_counter();
    for (int32_t i = 1; i <= 12345; i++)
        ASSERT_EQ(symtab_new_label(), first[i - 1]) << i;
    // Another prefix names other labels, and going back finds the first ones.
    symtab_set_label_prefix("vktemp");
    symtab_reset_label_counter();
    EXPECT_STREQ(symtab_name(symtab_new_label()), ".vktemp1");
    symtab_set_label_prefix("temp");
    symtab_reset_label_counter();
    EXPECT_EQ(symtab_new_label(), first[0]);
}

TEST_F(Symtab, TracesAndStats)
{
    testing::internal::CaptureStdout();
    symtab_debug = 1;
    symtab_begin_block();
    symtab_define_local(symbol_create("traced"), &tag[0], BIND_TYPE);
    symtab_end_block();
    symtab_debug = 0;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("symtab: Begin block: level now "), std::string::npos) << out;
    EXPECT_NE(out.find("symtab: Locally defining 'traced' to "), std::string::npos) << out;
    EXPECT_NE(out.find("freeing block "), std::string::npos) << out;
    EXPECT_NE(out.find("symtab: End block: level now "), std::string::npos) << out;

    testing::internal::CaptureStderr();
    symtab_stats();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Symbol table stats:\n   Size: ", 0), 0u) << err;
    EXPECT_NE(err.find("# symbols limit: "), std::string::npos) << err;
}

TEST(SymtabDeathTest, TooManyEndBlocks)
{
    symtab_init();
    EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), symtab_end_block()), ExitedWithCode(255),
                "Fatal internal error:\nsymtab:  too many end blocks\n");
}

// A rebuild keeps the symbols carried over (found again by name, the same
// one for every carry) and gives back everything else: names, labels, the
// larger hash table and the binding pool.
TEST(SymtabFresh, RebuildKeepsWhatIsCarriedAndGivesBackTheRest)
{
    IN_FRESH_PROCESS({
        symtab_init();
        Symbol *keep = symbol_create("keep");
        std::vector<Symbol *> gone;
        for (int i = 0; i < 20000; i++) {
            Symbol *s = symbol_create(("name" + std::to_string(i)).c_str());
            CHECK(symtab_define_global(s, &tag[0], BIND_TYPE));
            gone.push_back(s);
        }
        for (int i = 0; i < 20000; i++)
            symtab_new_label();
        int64_t held = symtab_bytes();
        int64_t in_use = alloc_in_use();
        CHECK(symtab_counts().size > 16001);

        CHECK(!symtab_bindings_disposable());  // live bindings stay
        symtab_mark_bindings_stale();
        CHECK(symtab_bindings_disposable());
        symtab_begin_block();
        CHECK(!symtab_bindings_disposable());  // never inside a scope
        symtab_end_block();

        symtab_rebuild_begin();
        Symbol *carried = symtab_rebuild_symbol(keep);
        CHECK(symtab_rebuild_symbol(keep) == carried);
        CHECK(strcmp(symtab_name(carried), "keep") == 0);
        symtab_rebuild_end();

        CHECK(symbol_create("keep") == carried);
        CHECK(symtab_value(carried) == nullptr);
        CHECK(symtab_counts().symbols == 1);
        CHECK(symtab_counts().size == 37);
        CHECK(symtab_bytes() < held / 50);
        CHECK(alloc_in_use() < in_use - held * 9 / 10);
        CHECK(symtab_bindings_disposable());
        // The table works as before: new names, bindings, labels.
        Symbol *fresh = symbol_create("name7");
        CHECK(symtab_define_global(fresh, &tag[1], BIND_TYPE));
        CHECK(symtab_value(symbol_create("name7")) == &tag[1]);
        symtab_reset_label_counter();
        Symbol *label = symtab_new_label();
        CHECK(strcmp(symtab_name(label), ".temp1") == 0);
        CHECK(symbol_create(".temp1") == label);  // a symbol of the new table
        CHECK(symtab_counts().symbols == 3);
    });
}
