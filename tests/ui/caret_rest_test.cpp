#include "ui/caret_rest.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(CaretRest, StopsTheBlinkAfterTheRestAndInputBringsItBack)
{
    const int blink = QApplication::cursorFlashTime();
    ASSERT_GT(blink, 0);
    QLineEdit edit;
    edit.show();
    {
        CaretRest rest(80);
        QTest::qWait(30);
        EXPECT_FALSE(rest.resting());
        EXPECT_EQ(QApplication::cursorFlashTime(), blink);
        QTest::qWait(150);
        EXPECT_TRUE(rest.resting());
        EXPECT_EQ(QApplication::cursorFlashTime(), 0);

        QTest::keyClick(&edit, Qt::Key_A);
        EXPECT_FALSE(rest.resting());
        EXPECT_EQ(QApplication::cursorFlashTime(), blink);
        // Input keeps it awake; the rest comes again a full rest after the last input.
        QTest::qWait(50);
        QTest::mouseClick(&edit, Qt::LeftButton);
        QTest::qWait(50);
        EXPECT_FALSE(rest.resting());
        QTest::qWait(150);
        EXPECT_TRUE(rest.resting());
    }
    // Gone, it leaves the blink as it found it.
    EXPECT_EQ(QApplication::cursorFlashTime(), blink);
}

} // namespace
