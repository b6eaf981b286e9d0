// The start-up as the program runs it: the splash first, the main window loaded hidden on the
// splash's first tick, shown when the splash ends. The windows' timers are driven by hand.
#include "app/program.h"
#include "scripted_dialogs.h"
#include "test_files.h"
#include "ui/dialogs.h"
#include "ui/entry_pair.h"
#include "ui/frm_opening.h"
#include "ui/main_window_texts.h"
#include "ui/sound_option_panel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The start-up audio check runs beside the start, never in its way: an output whose open hangs
// (here SDL's disk driver writing to a pipe nobody reads, as a sound server that does not
// answer) holds up neither the main window nor the end, and an output that cannot be had is
// told once the window is on the screen.
class StartupAudioTest : public StartupFileTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        pipe = dir.filePath(QStringLiteral("nobody.fifo"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    }
    void TearDown() override
    {
        qputenv("SDL_AUDIODRIVER", "dummy");
        if (!pipeUsed)
            return;
        // Lets the hanging open through and waits for the writer to close again, so the sound
        // worker left to itself ends before the next test.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        bool opened = false;
        char buffer[65536];
        for (int i = 0; i < 500; ++i) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 10);
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            opened = opened || n > 0;
            if (n == 0 && opened)
                break;
        }
        ::close(fd);
    }
    QString pipe;
    bool pipeUsed = false;
};

TEST_F(StartupAudioTest, AHangingOutputHoldsUpNeitherTheWindowNorTheEnd)
{
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(pipe));
    pipeUsed = true;
    QElapsedTimer t;
    t.start();
    startAndLoad(QString());
    // The check used to wait 5 s here; two allow for a loaded machine.
    EXPECT_LT(t.elapsed(), 2000) << "the load waited for the audio check";
    showMain();
    EXPECT_TRUE(warnings().isEmpty()) << "the check cannot have failed: it still hangs";
    auto *ended = new Program(timers, &boxes);
    ended->start();
    timers.advance(60);
    t.restart();
    delete ended;
    // Half a second for the sound worker, with room for a loaded machine.
    EXPECT_LT(t.elapsed(), 1500) << "the end waited for the audio check";
}

TEST_F(StartupAudioTest, NoOutputIsToldOnceTheWindowIsUp)
{
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    startAndLoad(QString());
    // The check fails on its worker while the splash is still up: told only with the window.
    for (int i = 0; i < 5; ++i) {
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(warnings().isEmpty()) << "a box before the window is on the screen";
    showMain();
    for (int i = 0; i < 30 && warnings().isEmpty(); ++i) {
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
    const QStringList told = warnings();
    ASSERT_EQ(told.size(), 1) << boxes.shown.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(MainWindowTexts::noAudioText));
}

} // namespace
