/*
 * Tests a text box and a scroll bar that share one number, first through the plain text check and
 * then through live widgets. checkEntryText takes the typed text and the number held, and gives
 * back a new number, if there is one, and the text to show. The widget tests type, press the bar's
 * arrows or set values directly, then compare the number, the text and the bar's value. They need
 * an active window, because typed text is checked when the focus moves to another box.
 */
#include "ui/entry_pair.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// One text typed while current is held. newNumber is empty both when the text is refused and when
// it means the number already held; shown tells the two apart: with 10 held, "abc" comes back as
// "10" but "010" stays "010".
struct CheckCase
{
    const char *text;
    int current;
    std::optional<int> newNumber;
    const char *shown;
};

class EntryCheckTest : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(EntryCheckTest, AcceptsOrRestores)
{
    const CheckCase &c = GetParam();
    const EntryCheck r = checkEntryText(QString::fromUtf8(c.text), c.current);
    EXPECT_EQ(r.newNumber, c.newNumber);
    EXPECT_EQ(r.text, QString::fromUtf8(c.shown));
}

// 2.5 shows the order of the steps: it rounds to 2 and is then refused, while rounding halves up
// would give 3 and let it in. 10.5 is tried with 12 held, because with 10 held its result would
// count as no change.
INSTANTIATE_TEST_SUITE_P(
    Interval, EntryCheckTest,
    ::testing::Values(
        // the bounds
        CheckCase{"2", 10, std::nullopt, "10"}, CheckCase{"65536", 10, std::nullopt, "10"},
        CheckCase{"3", 10, 3, "3"}, CheckCase{"65535", 10, 65535, "65535"},
        // rounding halves to even, before the range check
        CheckCase{"3.5", 10, 4, "4"}, CheckCase{"4.5", 10, 4, "4"},
        CheckCase{"2.5", 10, std::nullopt, "10"}, CheckCase{"11.5", 10, 12, "12"},
        CheckCase{"10.5", 12, 10, "10"},
        // not numeric
        CheckCase{"", 10, std::nullopt, "10"}, CheckCase{"abc", 10, std::nullopt, "10"},
        CheckCase{"1,000", 10, std::nullopt, "10"}, CheckCase{"0x10", 10, std::nullopt, "10"},
        CheckCase{"12s", 10, std::nullopt, "10"},
        // too large for 32 bits, negative, overflowing a double: out of range, never wrapped
        CheckCase{"99999999999", 10, std::nullopt, "10"},
        CheckCase{"4294967301", 10, std::nullopt, "10"}, // 2^32 + 5
        CheckCase{"-5", 10, std::nullopt, "10"}, CheckCase{"1e999", 10, std::nullopt, "10"},
        // other written forms of numbers
        CheckCase{" 12 ", 10, 12, "12"}, CheckCase{"+7", 10, 7, "7"},
        CheckCase{"2.5e1", 10, 25, "25"}, CheckCase{"5.", 10, 5, "5"},
        // the number already held: nothing moves and the text stays as typed
        CheckCase{"010", 10, std::nullopt, "010"}, CheckCase{"10.0", 10, std::nullopt, "10.0"}));

// The number held may lie below 3, the least that typing can enter: "1" over 0 goes back to "0",
// and "2" over 5 goes back to "5". A refused text falls back to whatever is held, not to a fixed
// default.
INSTANTIATE_TEST_SUITE_P(LeadTime, EntryCheckTest,
                         ::testing::Values(CheckCase{"0", 0, std::nullopt, "0"},
                                           CheckCase{"1", 0, std::nullopt, "0"},
                                           CheckCase{"2", 5, std::nullopt, "5"},
                                           CheckCase{"3", 0, 3, "3"}));

// A pair on a window with one other box to move the focus to.
class EntryPairTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(200, 100);
        pair.text()->setGeometry(10, 10, 57, 25);
        pair.scroll()->setGeometry(67, 10, 17, 25);
        other->setGeometry(10, 50, 57, 25);
        pair.setDesignState(10, QStringLiteral("10"));
        pair.setSpinMinimum(3);
        window.show();
        window.activateWindow();
        // Widgets get focus events only in the active window, so without this wait type() could
        // leave the box and no check would run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Replaces the whole text by key presses, then moves the focus away so that the text is
    // checked. Typing an empty string would press no key and leave the old text standing, so that
    // case deletes the selection instead.
    void type(const QString &text)
    {
        pair.text()->setFocus();
        pair.text()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(pair.text(), Qt::Key_Delete);
        else
            QTest::keyClicks(pair.text(), text);
        other->setFocus(Qt::TabFocusReason);
    }

    // Presses one of the scroll bar's arrows with the mouse, where the style draws it.
    void clickArrow(QStyle::SubControl arrow)
    {
        QScrollBar *bar = pair.scroll();
        // QScrollBar keeps its own initStyleOption protected, so the option is filled by hand. The
        // style works out the arrow's place from it, so it has to match the bar's range, position
        // and direction.
        QStyleOptionSlider opt;
        opt.initFrom(bar);
        opt.orientation = bar->orientation();
        opt.minimum = bar->minimum();
        opt.maximum = bar->maximum();
        opt.sliderPosition = bar->sliderPosition();
        opt.sliderValue = bar->value();
        opt.singleStep = bar->singleStep();
        opt.pageStep = bar->pageStep();
        opt.upsideDown = bar->invertedAppearance();
        opt.subControls = QStyle::SC_All;
        const QRect r = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, arrow, bar);
        // An empty rectangle means the style draws no such arrow. A failed ASSERT leaves only this
        // helper: the calling test is marked as failed but runs on.
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(bar, Qt::LeftButton, {}, r.center());
    }

    // Declared before the two members built on it, so it is constructed first and destroyed last;
    // as the parent it also deletes other.
    QWidget window;
    EntryPair pair{&window, QStringLiteral("txtPitch"), QStringLiteral("vscrlPitch")};
    QLineEdit *other = new QLineEdit(&window);
};

TEST_F(EntryPairTest, NamesBothControls)
{
    EXPECT_EQ(window.findChild<QLineEdit *>(QStringLiteral("txtPitch")), pair.text());
    EXPECT_EQ(window.findChild<QScrollBar *>(QStringLiteral("vscrlPitch")), pair.scroll());
    // The bar's value is the number less 32768, which fits 0 to 65535 into the signed 16-bit
    // range: 10 - 32768 = -32758.
    EXPECT_EQ(pair.scrollValue(), -32758);
}

TEST_F(EntryPairTest, UpperArrowRaisesLowerArrowLowersWithinTheSpinRange)
{
    // On a plain scroll bar this arrow lowers the value; here it has to raise the number, from 10
    // to 11. Two presses of the other arrow then lead to 9.
    clickArrow(QStyle::SC_ScrollBarSubLine);
    EXPECT_EQ(pair.number(), 11);
    EXPECT_EQ(pair.text()->text(), QStringLiteral("11"));
    clickArrow(QStyle::SC_ScrollBarAddLine);
    clickArrow(QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(pair.number(), 9);
    EXPECT_EQ(pair.text()->text(), QStringLiteral("9"));

    // At either end a further press changes nothing: the number neither passes 3 or 65535 nor
    // wraps round to the other end.
    pair.setNumber(3);
    clickArrow(QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(pair.number(), 3);
    EXPECT_EQ(pair.text()->text(), QStringLiteral("3"));

    pair.setNumber(65535);
    clickArrow(QStyle::SC_ScrollBarSubLine);
    EXPECT_EQ(pair.number(), 65535);
    EXPECT_EQ(pair.scrollValue(), 32767);
}

TEST_F(EntryPairTest, SpinMinimumZeroReachesZero)
{
    pair.setSpinMinimum(0);
    pair.setNumber(1);
    // The first press takes 1 to 0; the second finds the number at its minimum and leaves it
    // there.
    clickArrow(QStyle::SC_ScrollBarAddLine);
    clickArrow(QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(pair.number(), 0);
    EXPECT_EQ(pair.scrollValue(), -32768);
    EXPECT_EQ(pair.text()->text(), QStringLiteral("0"));
}

TEST_F(EntryPairTest, LeavingTheBoxChecksItsText)
{
    // Each typed with the interval at 10.
    const struct
    {
        const char *typed, *shown;
        int number;
    } cases[] = {
        {"abc", "10", 10},         {"", "10", 10},
        {"2", "10", 10},           {"65536", "10", 10},
        {"99999999999", "10", 10}, {"3", "3", 3},
        {"3.5", "4", 4},           {"4.5", "4", 4},
        {"2.5", "10", 10},         {"65535", "65535", 65535},
        {"010", "010", 10}, // the number already held: the text stays as typed
    };
    for (const auto &c : cases) {
        // Set again for each case, since an accepted number such as 65535 would otherwise be what
        // the next refused text falls back to.
        pair.setNumber(10);
        type(QString::fromUtf8(c.typed));
        EXPECT_EQ(pair.text()->text(), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(pair.number(), c.number) << c.typed;
    }
    // A new number in another form is rewritten in canonical form.
    pair.setNumber(12);
    type(QStringLiteral("010"));
    EXPECT_EQ(pair.text()->text(), QStringLiteral("10"));
    EXPECT_EQ(pair.number(), 10);
}

TEST_F(EntryPairTest, ChangingTheNumberRewritesTheTextOnlyOnAChange)
{
    int changes = 0;
    QObject::connect(&pair, &EntryPair::numberChanged, [&changes](int) { ++changes; });
    // A form that would turn into "10" if setNumber wrote the text without a change of number.
    pair.text()->setText(QStringLiteral("010"));
    pair.setNumber(10); // no change
    EXPECT_EQ(pair.text()->text(), QStringLiteral("010"));
    EXPECT_EQ(changes, 0);
    // The value asks for the number 70000, which is above the upper bound.
    pair.setScrollValue(-32768 + 70000); // clamped to 65535
    EXPECT_EQ(pair.text()->text(), QStringLiteral("65535"));
    pair.setNumber(0); // below the spin minimum: clamped to 3
    EXPECT_EQ(pair.text()->text(), QStringLiteral("3"));
    // The two changes are 10 to 65535 and 65535 to 3; setting 10 over 10 sent no signal.
    EXPECT_EQ(changes, 2);
}

TEST_F(EntryPairTest, ActivatingAnotherWindowDoesNotCheckTheText)
{
    pair.text()->setFocus();
    pair.text()->selectAll();
    QTest::keyClicks(pair.text(), QStringLiteral("ab"));
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    // The box loses the focus here too, but the half-typed text has to survive a switch of
    // windows; a check would have put "10" back.
    EXPECT_EQ(pair.text()->text(), QStringLiteral("ab"));
}

} // namespace
