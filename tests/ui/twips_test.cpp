#include "ui/twips.h"

#include <gtest/gtest.h>

namespace {

TEST(CentredOffset, RoundsTheDifferenceHalfEvenThenHalvesTowardZero)
{
    const struct
    {
        double difference;
        qint32 offset;
    } cases[] = {
        {10815, 5407}, // 5407.5 truncated
        {-203, -101},  // a screen narrower than the window: toward zero, not down
        {0, 0},
        {1, 0},
        {-1, 0},
        {10815.5, 5408}, // rounds to 10816 first
        {10814.5, 5407}, // rounds to 10814 (even) first
        {-10815.5, -5408},
        {19200 - 4545, 7327},
        {1e12, 2147483647 / 2}, // beyond 32 bits: clamped, never wrapped
        {-1e12, -1073741824},
    };
    for (const auto &c : cases)
        EXPECT_EQ(centredOffset(c.difference), c.offset) << c.difference;
}

TEST(ExpandedOuterHeight, TakesTheLargerOfTwoAndAHalfTimesAndWhatShowsThePanel)
{
    EXPECT_EQ(expandedOuterHeight(120, 249), 300); // 2.5 times is enough
    EXPECT_EQ(expandedOuterHeight(92, 269), 269);  // 2.5 times (230) would cut the panel off
    EXPECT_EQ(expandedOuterHeight(100, 250), 250);
    EXPECT_EQ(expandedOuterHeight(101, 0), 253); // 252.5 rounds up
}

TEST(TwipsToPx, ConvertsAtTheScreensTwipsPerPixel)
{
    EXPECT_EQ(twipsToPx(4425, 15), 295);
    EXPECT_EQ(twipsToPx(1080, 15), 72);
    EXPECT_EQ(twipsToPx(4425, 7.5), 590); // 192 dpi
    EXPECT_EQ(twipsRect(120, 180, 975, 375, 15), QRect(8, 12, 65, 25));
}

} // namespace
