#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/alloc.h"
#include "support/fatal.h"
#include "support/strutil.h"

TEST(Alloc, CountsBlocksAndContainers)
{
    int64_t before = alloc_in_use();
    void *p = alloc_zeroed(1000);
    EXPECT_GE(alloc_in_use() - before, 1000);
    EXPECT_EQ(0, memcmp(p, std::vector<char>(1000, 0).data(), 1000));
    p = alloc_resize(p, 5000);
    EXPECT_GE(alloc_in_use() - before, 5000);
    alloc_free(p);
    EXPECT_EQ(before, alloc_in_use());
    {
        std::vector<int> v(10000);
        EXPECT_GE(alloc_in_use() - before, 40000);
    }
    EXPECT_EQ(before, alloc_in_use());
}

TEST(AllocDeathTest, OutOfMemoryExitsWithStatus1)
{
    EXPECT_EXIT(alloc_checked((size_t)1 << 62), testing::ExitedWithCode(1),
                "");
}

TEST(FatalDeathTest, FatalAndAssertExitWith255)
{
    EXPECT_EXIT(fatal_error("Illegal type %s in usage\n", "Q"), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(VELK_ASSERT(1 == 2), testing::ExitedWithCode(255),
                "\nsupport_test.cpp\\([0-9]+\\): Assertion failed\n");
}

TEST(StrUtil, CaseInsensitiveAndFormat)
{
    EXPECT_TRUE(str_ieq("QuIt", "quit"));
    EXPECT_FALSE(str_ieq("quit", "quits"));
    EXPECT_EQ("x=12 y=ab", str_format("x=%d y=%s", 12, "ab"));
}
