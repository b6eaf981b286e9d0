/*
 * Fixes how text becomes a number in three ways: numericValue takes a text only if all of it is a
 * decimal number, wholeValue also rounds the value, and leadingWholeValue reads as much of the
 * beginning as is numeric. Each test runs over a table or a few single texts, with results
 * compared as doubles where values leave the 32-bit range.
 */
#include "engine/number_text.h"

#include <QString>
#include <cmath>
#include <gtest/gtest.h>

namespace {

struct NumericCase
{
    const char *text;
    bool numeric;
    double value; // when numeric
};

const NumericCase numericCases[] = {
    {"10", true, 10},    {"  42  ", true, 42}, {"\t7", true, 7},    {"+3", true, 3},
    {"-3", true, -3},    {"3.5", true, 3.5},   {".5", true, 0.5},   {"5.", true, 5},
    {"2.5e1", true, 25}, {"1E2", true, 100},   {"1e+2", true, 100}, {"010", true, 10},
    {"", false, 0},      {"   ", false, 0},    {".", false, 0},     {"+", false, 0},
    {"abc", false, 0},   {"1,000", false, 0},  {"0x10", false, 0},  {"&H10", false, 0},
    {"1e", false, 0},    {"1e+", false, 0},    {"3 4", false, 0},   {"3a", false, 0},
    {"--3", false, 0},   {"１０", false, 0}, // full-width digits are not decimal digits here
};

TEST(NumberText, DecidesWhatIsNumericAndReadsIt)
{
    for (const auto &c : numericCases) {
        const auto v = numericValue(QString::fromUtf8(c.text));
        // ASSERT ends the test here on a mismatch, because reading *v from an empty optional below
        // would be undefined.
        ASSERT_EQ(v.has_value(), c.numeric) << "text: '" << c.text << "'";
        if (c.numeric) {
            EXPECT_DOUBLE_EQ(*v, c.value) << "text: '" << c.text << "'";
        }
    }
}

TEST(NumberText, RoundsHalvesToEven)
{
    // A tie goes to the even neighbour: 10.5 gives 10, but 11.5 gives 12. 0.49 and 7.51 are no
    // ties and go to the nearest.
    const struct
    {
        const char *text;
        double whole;
    } cases[] = {{"10.5", 10}, {"11.5", 12}, {"2.5", 2},  {"3.5", 4},  {"4.5", 4},
                 {"-2.5", -2}, {"12.5", 12}, {"0.49", 0}, {"7.51", 8}, {"65535", 65535}};
    for (const auto &c : cases) {
        const auto v = wholeValue(QString::fromUtf8(c.text));
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.whole) << c.text;
    }
    EXPECT_FALSE(wholeValue(u"x").has_value());
}

TEST(NumberText, HugeNumbersStayHugeInsteadOfWrapping)
{
    // Eleven nines and beyond must stay out of any 32-bit range, not wrap into it.
    EXPECT_EQ(*wholeValue(u"99999999999"), 99999999999.0);
    EXPECT_TRUE(std::isinf(*wholeValue(u"1e999")));
    EXPECT_GT(*wholeValue(u"1e999"), 0);
    EXPECT_LT(*wholeValue(u"-1e999"), 0);
    // Underflow gives 0 and still counts as a number.
    EXPECT_EQ(*wholeValue(u"1e-999"), 0);
}

TEST(NumberText, LeadingValueReadsTheLongestNumericBeginning)
{
    // " 3.5x" reads 3.5 and rounds the tie to 4; "1e" has no exponent digits and falls back to 1.
    const struct
    {
        const char *text;
        double value;
    } cases[] = {{"0", 0},       {"", 0},   {"abc", 0}, {"12abc", 12}, {" 3.5x", 4},
                 {"2.5e1s", 25}, {"1e", 1}, {"7.", 7},  {"-4 5", -4},  {"+.5", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(leadingWholeValue(QString::fromUtf8(c.text)), c.value) << c.text;
}

} // namespace
