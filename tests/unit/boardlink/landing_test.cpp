// Where a frame the board got only part of may have been stored.
#include <gtest/gtest.h>

#include <vector>

#include "boardlink/landing.h"

namespace {

bool has(const std::vector<Landing> &ls, uint16_t addr, const std::vector<uint8_t> &bytes, uint8_t keep = 0)
{
    for (const Landing &l : ls)
        if (l.addr == addr && l.bytes == bytes && l.keep == keep)
            return true;
    return false;
}

TEST(Landing, BlockWithALostWordByteLandsWhereTheNextBytesPoint)
{
    // 3 bytes for 0x8140, then the resync's 's' bytes.
    const std::vector<uint8_t> sent = {0x00, 0x03, 0x81, 0x40, 0xA1, 0xA2, 0xA3, 's', 's'};
    std::vector<Landing> ls = landing_candidates('b', sent.data(), (int32_t)sent.size());
    struct Case {
        const char *lost;
        uint16_t addr;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"address low", 0x81A1, {0xA2, 0xA3, 's'}},
        {"address high", 0x40A1, {0xA2, 0xA3, 's'}},
        {"count low: the count is 0x81", 0x40A1, {0xA2, 0xA3, 's', 's'}},
        {"count high: a count of 0x381", 0x40A1, {0xA2, 0xA3, 's', 's'}},
        {"both address bytes", 0xA1A2, {0xA3, 's', 's'}},
        {"address low and the first data byte", 0x81A2, {0xA3, 's', 's'}},
        {"a data byte: the right place, shifted", 0x8140, {0xA1, 0xA3, 's'}},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(has(ls, c.addr, c.bytes)) << c.lost;
    // The frame as sent is no landing: that place is stored again anyway.
    EXPECT_FALSE(has(ls, 0x8140, {0xA1, 0xA2, 0xA3}));
}

TEST(Landing, WriteAndChangeLandOneByte)
{
    // "w": value 0x0040 to 0xC319, then the resync's 's'.
    const std::vector<uint8_t> w = {0x00, 0x40, 0xC3, 0x19, 's'};
    std::vector<Landing> lw = landing_candidates('w', w.data(), (int32_t)w.size());
    EXPECT_TRUE(has(lw, 0xC373, {0x40}));    // address low lost
    EXPECT_TRUE(has(lw, 0x1973, {0xC3}));    // value high lost
    EXPECT_TRUE(has(lw, 0x1973, {0x40}));    // address high lost
    // "c": keep mask 0xFD, set nothing, at 0x000B.
    const std::vector<uint8_t> c = {0xFD, 0x00, 0x00, 0x0B, 's'};
    std::vector<Landing> lc = landing_candidates('c', c.data(), (int32_t)c.size());
    EXPECT_TRUE(has(lc, 0x0B73, {0x00}, 0xFD));  // address high lost
    EXPECT_TRUE(has(lc, 0x0073, {0x00}, 0xFD));  // address low lost
    EXPECT_TRUE(has(lc, 0x0B73, {0x00}, 0x00));  // mask lost: nothing of the old byte kept
}

TEST(Landing, NothingLandsWhileTheBoardStillWaitsForItsWords)
{
    const std::vector<uint8_t> sent = {0x00, 0x02, 0x90};
    EXPECT_TRUE(landing_candidates('b', sent.data(), (int32_t)sent.size()).empty());
    const std::vector<uint8_t> r = {0x90, 0x00, 0x90, 0x00, 's'};
    EXPECT_TRUE(landing_candidates('r', r.data(), (int32_t)r.size()).empty());
}

} // namespace
