// The start-up as the program runs it: the splash first, the main window loaded hidden on the
// splash's first tick, shown when the splash ends. The windows' timers are driven by hand.
#include "app/program.h"
#include "ui/entry_pair.h"
#include "ui/frm_opening.h"
#include "ui/sound_option_panel.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override { program.start(); }
    void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    EntryPair &leadTime() { return program.mainWindow()->panel().secOpt(); }
    bool mainShown() const { return program.mainWindow() && program.mainWindow()->isVisible(); }

    ManualWindowTimers timers;
    Program program{timers};
    QSignalSpy lastWindowClosed{qApp, &QGuiApplication::lastWindowClosed};
    int programEnds = 0;
};

TEST_F(StartupTest, ShowsOnlyTheSplashThenTheMainWindowThreeSecondsLater)
{
    ASSERT_NE(program.splash(), nullptr);
    EXPECT_TRUE(program.splash()->isVisible());
    EXPECT_FALSE(program.mainLoaded());
    EXPECT_EQ(program.mainWindow(), nullptr);

    timers.advance(60); // the first tick loads the main window, hidden
    EXPECT_TRUE(program.mainLoaded());
    ASSERT_NE(program.mainWindow(), nullptr);
    EXPECT_EQ(program.mainWindow()->windowTitle(), QStringLiteral("Zenrik ver.1.20"));
    EXPECT_FALSE(mainShown());
    // An early end would call QCoreApplication::exit: count it instead.
    program.mainWindow()->endProgram = [this] { ++programEnds; };

    // A second Form_Load would set the lead time back to 0: the 31st tick asks for the load
    // again, and it must do nothing.
    leadTime().setNumber(5);
    timers.advance(30 * 60);
    EXPECT_EQ(leadTime().number(), 5);
    EXPECT_EQ(leadTime().text()->text(), QStringLiteral("5"));

    timers.advance(2999 - timers.nowMs());
    EXPECT_FALSE(mainShown());
    EXPECT_TRUE(program.splash()->isVisible());

    timers.advance(1);
    EXPECT_TRUE(mainShown());
    flushDeletes();
    EXPECT_EQ(program.splash(), nullptr);
    EXPECT_EQ(lastWindowClosed.count(), 0);
    EXPECT_EQ(programEnds, 0);
}

TEST_F(StartupTest, ClosingTheSplashEarlyShowsTheMainWindowAndTheProgramGoesOn)
{
    for (const qint64 afterMs : {qint64(0), qint64(1200)}) {
        if (!program.splash())
            program.start(); // a second round starts its own splash over the loaded window
        if (program.mainWindow())
            program.mainWindow()->hide();
        timers.advance(afterMs);
        ASSERT_NE(program.splash(), nullptr);
        EXPECT_TRUE(program.splash()->close()) << afterMs;
        EXPECT_TRUE(program.mainLoaded()) << afterMs;
        EXPECT_TRUE(mainShown()) << afterMs;
        flushDeletes();
        EXPECT_EQ(program.splash(), nullptr) << afterMs;
        EXPECT_EQ(lastWindowClosed.count(), 0) << "the splash's close would end the program";
    }
}

} // namespace
