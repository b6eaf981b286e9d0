// The start-up as the program runs it: the splash first, the main window loaded hidden on the
// splash's first tick, shown when the splash ends. The windows' timers are driven by hand.
#include "app/program.h"
#include "scripted_dialogs.h"
#include "test_files.h"
#include "ui/dialogs.h"
#include "ui/entry_pair.h"
#include "ui/frm_opening.h"
#include "ui/sound_option_panel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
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

// `zenrik FILE`: the file is opened into the main window after its load and before it is shown,
// so the window comes up with the file's settings and title; a warning about the file waits
// until the window is on the screen, and the program goes on.
class StartupFileTest : public ::testing::Test
{
protected:
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test_files::writeFile(path, bytes)) << name.toStdString();
        return path;
    }
    QStringList warnings() const { return boxes.shown.filter(QStringLiteral("warning|Zenrik|")); }
    void startAndLoad(const QString &file)
    {
        program.start(file);
        timers.advance(60);
        ASSERT_NE(program.mainWindow(), nullptr);
        program.mainWindow()->endProgram = [] {};
    }
    void showMain()
    {
        timers.advance(3000 - timers.nowMs());
        ASSERT_TRUE(program.mainWindow()->isVisible());
        QCoreApplication::sendPostedEvents(); // the boxes queued behind the show
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    ManualWindowTimers timers;
    ScriptedMessageBoxes boxes;
    Program program{timers, &boxes};
};

TEST_F(StartupFileTest, TheFilesSettingsAndTitleAreThereWhenTheWindowAppears)
{
    const QString path = writeFile(QStringLiteral("set 1.zrk"),
                                   "[SOUND]\r\nCOUNT0=\r\nCOUNT4SEC=5\r\nINTERVAL=25\r\n\r\n"
                                   "[PROGRESS]\r\nSTATE=2\r\nLEFT=600\r\nTOP=7.5\r\n\r\n");
    startAndLoad(path);
    frmMain &w = *program.mainWindow();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zenrik ver.1.20 (set 1.zrk)"));
    EXPECT_EQ(w.pitch().number(), 25);
    EXPECT_EQ(w.panel().secOpt().number(), 5);
    showMain();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zenrik ver.1.20 (set 1.zrk)"));
    EXPECT_EQ(w.pitch().text()->text(), QStringLiteral("25"));
    EXPECT_TRUE(warnings().isEmpty()) << boxes.shown.join(u'\n').toStdString();
}

TEST_F(StartupFileTest, AFileThatCannotBeOpenedIsToldOnceTheWindowIsUp)
{
    const QString missing = dir.filePath(QStringLiteral("nowhere.zrk"));
    startAndLoad(missing);
    EXPECT_TRUE(warnings().isEmpty()) << "a box before the window is on the screen";
    showMain();
    const QStringList told = warnings();
    ASSERT_EQ(told.size(), 1) << boxes.shown.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(missing)));
    // The program runs on with its defaults.
    EXPECT_TRUE(program.mainWindow()->isVisible());
    EXPECT_EQ(program.mainWindow()->windowTitle(), QStringLiteral("Zenrik ver.1.20"));
    EXPECT_EQ(program.mainWindow()->pitch().number(), 10);
}

TEST_F(StartupFileTest, WithoutAFileNothingIsOpenedAndNothingIsHeld)
{
    startAndLoad(QString());
    showMain();
    EXPECT_EQ(program.mainWindow()->windowTitle(), QStringLiteral("Zenrik ver.1.20"));
    // Once the window is up, boxes go out at once again.
    boxes.shown.clear();
    program.mainWindow()->openParameterFile(dir.filePath(QStringLiteral("gone.zrk")));
    EXPECT_EQ(warnings().size(), 1);
}

} // namespace
