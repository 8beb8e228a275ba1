/*
 * Probes the edges of the accepted pcode versions: 2.60 and 3.19 pass, 2.59 and 3.20 do not, and
 * v26 is set for 2.60 and 2.69 only.
 */
#include <gtest/gtest.h>

#include "shell/startup.h"

TEST(Startup, PcodeVersionsThatCanBeDriven)
{
    struct {
        int32_t major, minor;
        bool accepted, v26;
    } cases[] = {
        {2, 59, false, false}, {2, 60, true, true},   {2, 69, true, true},  {2, 70, true, false},
        {2, 81, true, false},  {3, 19, true, false},  {3, 20, false, false}, {0, 0, false, false},
        {255, 255, false, false},
    };
    for (auto &c : cases) {
        // Neither result value, which shows that v26 is written even for a refused version.
        int32_t v26 = 7;
        EXPECT_EQ(c.accepted, startup_pcode_accepted(c.major, c.minor, &v26)) << c.major << "." << c.minor;
        EXPECT_EQ(c.v26 ? 1 : 0, v26) << c.major << "." << c.minor;
    }
}
