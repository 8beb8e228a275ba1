/*
 * Fills and empties a byte queue kept in a fixed ring, both byte by byte and in runs, and checks
 * its limits. One place in the ring stays free, and going past either limit ends the process, so
 * those calls run in a child that leaves the test's own queue as it was. Each test frees the
 * storage that bytequeue_init set up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hostio/bytequeue.h"
#include "support/alloc.h"

TEST(Bytequeue, HoldsOneLessThanItsSize)
{
    bytequeue q;
    bytequeue_init(&q, 1024);
    for (int i = 0; i < 1023; i++)
        bytequeue_put(&q, i);
    EXPECT_EQ(1023, bytequeue_count(&q));
    EXPECT_EQ(0, bytequeue_space(&q));
    EXPECT_EXIT(bytequeue_put(&q, 1), testing::ExitedWithCode(255), "attempt to put too much in bytequeue\n");
    // The failed put happened in the child process, so this queue still holds its 1023 bytes.
    // Values were cut to a byte: 1022 comes back as 254.
    for (int i = 0; i < 1023; i++)
        ASSERT_EQ(i & 0xFF, bytequeue_get(&q));
    // -1 marks an empty queue and cannot be mistaken for a byte, which is 0 to 255.
    EXPECT_EQ(-1, bytequeue_get(&q));
    alloc_free(q.storage);
}

TEST(Bytequeue, RunsAcrossTheEndOfStorageKeepOrder)
{
    bytequeue q;
    bytequeue_init(&q, 10);
    uint8_t in[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint8_t out[9] = {};
    bytequeue_append(&q, in, 7);
    bytequeue_remove_head(&q, out, 6); // head at 6, tail at 7
    bytequeue_append(&q, in, 8);       // wraps: 3 at the end, 5 from the start
    EXPECT_EQ(9, bytequeue_count(&q)); // tail < head: size - head + tail
    // peek leaves the byte in place, so the get that follows returns the same 7.
    EXPECT_EQ(7, bytequeue_peek(&q));
    EXPECT_EQ(7, bytequeue_get(&q));
    bytequeue_remove_head(&q, out, 8);
    EXPECT_EQ(std::vector<uint8_t>(in, in + 8), std::vector<uint8_t>(out, out + 8));
    EXPECT_EQ(0, bytequeue_count(&q));
    EXPECT_EQ(-1, bytequeue_peek(&q));
    alloc_free(q.storage);
}

TEST(Bytequeue, OverAndUnderflowAreFatal)
{
    bytequeue q;
    bytequeue_init(&q, 8);
    uint8_t bytes[8] = {};
    bytequeue_append(&q, bytes, 3);
    EXPECT_EXIT(bytequeue_append(&q, bytes, 5), testing::ExitedWithCode(255), "too much data placed in bytequeue\n");
    EXPECT_EXIT(bytequeue_remove_head(&q, bytes, 4), testing::ExitedWithCode(255),
                "bytequeue_remove_head: not enough data\n");
    bytequeue_append(&q, bytes, 4); // exactly the space left
    EXPECT_EQ(7, bytequeue_count(&q));
    alloc_free(q.storage);
}
