/*
 * Checks the lookup, reading and changing of lines in a store, a fixed row of eight texts. Each
 * used element is one section, its lines parted by TABs and its name taken from the brackets.
 * FindSection gives the index of an element or -1, GetIniString reads a value and SetIniString
 * changes or adds a line. Two kinds of emptiness set limits: the first empty element ends the
 * search for sections, and the first empty line ends the search for keys within one.
 */
#include "params/section_store.h"
#include "store_text.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct FindCase
{
    const char *what;
    SectionStore store;
    QString name;
    qint16 expected;
};

// The name is gathered over the whole element, TABs included: a [ switches gathering on, and the
// first ] ends the scan even when no [ came before it. So [a[b] gives ab, a]b[c] gives the empty
// name, and an unclosed [A runs on into the next line. An element with no bracket has the empty
// name too and still counts as used.
TEST(FindSection, Table)
{
    const FindCase cases[] = {
        {"empty store", {}, "SOUND", -1},
        {"header", storeOf({"[A]", "[SOUND]\tCOUNT0="}), "SOUND", 1},
        {"first match wins", storeOf({"[S]\tk=1", "[S]\tk=2"}), "S", 0},
        {"name is matched whole", storeOf({"[SOUND2]"}), "SOUND", -1},
        {"name is matched with case", storeOf({"[sound]"}), "SOUND", -1},
        {"header not on the first line", storeOf({"x\t[A]\tk=1"}), "A", 0},
        {"element without a bracket has the empty name", storeOf({"x=1", "[A]"}), "", 0},
        {"element without a bracket is not found by a name", storeOf({"x=1"}), "x", -1},
        {"first bracket a ] gives the empty name", storeOf({"a]b[c]"}), "", 0},
        {"unclosed header takes the next lines", storeOf({"[A\tk=1]"}), "A\tk=1", 0},
        {"unclosed header is not its first line", storeOf({"[A\tk=1]"}), "A", -1},
        {"every [ switches collecting on again", storeOf({"[a[b]"}), "ab", 0},
        {"search ends at the first empty element", storeOf({"[A]", "", "[B]"}), "B", -1},
        {"the last element is looked at", storeOf({"1", "2", "3", "4", "5", "6", "7", "[H]"}), "H",
         7},
    };
    for (const FindCase &c : cases)
        EXPECT_EQ(FindSection(c.store, c.name), c.expected) << c.what << " " << describe(c.store);
}

struct GetCase
{
    const char *what;
    QString element;
    QString key;
    QString expected;
};

// A line holds a key when the text before its first = is exactly that key, so A=B=C gives B=C and
// COUNT4 does not match COUNT4SEC. An empty value, a missing key and a missing section all give
// the same empty string, so a caller cannot tell them apart by the result.
TEST(GetIniString, Table)
{
    const GetCase cases[] = {
        {"value", "[S]\tCOUNT0=a.wav\tINTERVAL=10", "INTERVAL", "10"},
        {"value holds further =", "[S]\tA=B=C", "A", "B=C"},
        {"empty value", "[S]\tA=", "A", ""},
        {"line without = does not hold the key", "[S]\tA", "A", ""},
        {"blank before = does not hold the key", "[S]\tCOUNT0 =1", "COUNT0", ""},
        {"key case matters", "[S]\tcount0=x", "COUNT0", ""},
        {"key is a prefix of a longer key", "[S]\tCOUNT4SEC=5", "COUNT4", ""},
        {"first of two lines wins", "[S]\tk=1\tk=2", "k", "1"},
        {"empty line ends the search", "[S]\ta=1\t\tb=2", "b", ""},
        {"lines before the empty line are found", "[S]\ta=1\t\tb=2", "a", "1"},
    };
    for (const GetCase &c : cases) {
        // The section in front also has a key k. A search that passed over the section name would
        // return other where 1 is expected.
        const SectionStore store = storeOf({"[X]\tk=other", c.element});
        EXPECT_EQ(GetIniString(store, "S", c.key), c.expected) << c.what;
    }
    EXPECT_EQ(GetIniString({}, "S", "k"), "");
    EXPECT_EQ(GetIniString(storeOf({"[T]\tk=1"}), "S", "k"), "") << "missing section";
}

// With the header the element has 41 lines, and k39 is on the last of them.
TEST(GetIniString, SeesEveryLineOfALongSection)
{
    QString element = "[S]";
    for (int i = 0; i < 40; ++i)
        element += QStringLiteral("\tk%1=%1").arg(i);
    const SectionStore store = storeOf({element});
    EXPECT_EQ(GetIniString(store, "S", "k16"), "16");
    EXPECT_EQ(GetIniString(store, "S", "k39"), "39");
}

struct SetCase
{
    const char *what;
    SectionStore before;
    QString section;
    QString key;
    QString value;
    SectionStore after;
};

// Every line with the key is changed, although reading looks only at the first; the whole text
// after the first = is replaced, so k=1=x becomes k=v. A new key goes to the end or before the
// first empty line, and a new section into the first empty element. A TAB in a value is not
// refused here: x, TAB, y splits into two lines and k then reads as x. Refusing such values is
// left to storeSaveValues.
TEST(SetIniString, Table)
{
    const SetCase cases[] = {
        {"new section in an empty store", {}, "SOUND", "COUNT0", "", storeOf({"[SOUND]\tCOUNT0="})},
        {"replaces in place", storeOf({"[SOUND]\tCOUNT0=a.wav\tINTERVAL=10"}), "SOUND", "INTERVAL",
         "20", storeOf({"[SOUND]\tCOUNT0=a.wav\tINTERVAL=20"})},
        {"new key at the end", storeOf({"[SOUND]\tCOUNT0=a.wav\tINTERVAL=10"}), "SOUND", "COUNT1",
         "", storeOf({"[SOUND]\tCOUNT0=a.wav\tINTERVAL=10\tCOUNT1="})},
        {"replaces every line that holds the key, drops the rest of the line",
         storeOf({"[S]\tk=1=x\tj=2\tk=3"}), "S", "k", "v", storeOf({"[S]\tk=v\tj=2\tk=v"})},
        {"other case is another key", storeOf({"[S]\tcount0=x"}), "S", "COUNT0", "y",
         storeOf({"[S]\tcount0=x\tCOUNT0=y"})},
        {"new section goes after the used elements", storeOf({"[A]", "[B]"}), "C", "k", "1",
         storeOf({"[A]", "[B]", "[C]\tk=1"})},
        {"other sections stay as they are", storeOf({"[A]\tk=1", "[B]\tk=1", "[C]\tk=1"}), "B", "k",
         "2", storeOf({"[A]\tk=1", "[B]\tk=2", "[C]\tk=1"})},
        {"missing key goes before the empty line, the lines after it are kept",
         storeOf({"[S]\ta=1\t\tb=2\tc=3"}), "S", "c", "9", storeOf({"[S]\ta=1\tc=9\t\tb=2\tc=3"})},
        {"key before the empty line is replaced, the lines after it are kept",
         storeOf({"[S]\ta=1\t\ta=2"}), "S", "a", "9", storeOf({"[S]\ta=9\t\ta=2"})},
        {"a value with a TAB is stored as it is", storeOf({"[S]\tk=1"}), "S", "k", "x\ty",
         storeOf({"[S]\tk=x\ty"})},
        {"full store stays as it was",
         storeOf({"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]"}), "SOUND", "COUNT0", "x",
         storeOf({"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]"})},
        {"full store still updates a section it holds",
         storeOf({"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]\tk=1"}), "8", "k", "2",
         storeOf({"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]\tk=2"})},
    };
    for (const SetCase &c : cases) {
        SectionStore store = c.before;
        SetIniString(store, c.section, c.key, c.value);
        // The whole store is compared, so a change to any other section or line fails the case
        // too.
        EXPECT_EQ(store, c.after) << c.what << "\n got " << describe(store) << "\nwant "
                                  << describe(c.after);
    }
}

TEST(SetIniString, LongSectionKeepsEveryLine)
{
    QString element = "[S]";
    for (int i = 0; i < 40; ++i)
        element += QStringLiteral("\tk%1=%1").arg(i);
    SectionStore store = storeOf({element});
    SetIniString(store, "S", "k30", "x");
    SetIniString(store, "S", "new", "y");
    const QStringList lines = store[0].split(u'\t');
    // One header, forty keys and the added one make 42 lines. The header takes index 0, so k30 is
    // at 31 and the new key at 41. This has to stop the test on failure, since a shorter list
    // would be read past its end below.
    ASSERT_EQ(lines.size(), 42);
    EXPECT_EQ(lines[31], "k30=x");
    EXPECT_EQ(lines[41], "new=y");
    EXPECT_EQ(GetIniString(store, "S", "new"), "y");
    EXPECT_EQ(GetIniString(store, "S", "k39"), "39");
}

// Nothing is written when the section is missing and no element is free, and a caller can tell by
// looking for the section afterwards. The first element has no header but takes up its place all
// the same.
TEST(SetIniString, FullStoreIsVisibleToTheCaller)
{
    SectionStore store = storeOf({"x=1", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]"});
    SetIniString(store, "SOUND", "COUNT0", "a.wav");
    EXPECT_EQ(FindSection(store, "SOUND"), -1);
    EXPECT_EQ(GetIniString(store, "SOUND", "COUNT0"), "");
}

} // namespace
