// The whole program over a private sound server that goes away in the middle of a run: killed and
// started again, as a desktop restarts it after a crash or an update, or standing still for three
// seconds, longer than an open waits for it. The cue that finds no server rings the bell; no box
// comes up over the window (it would take the focus and hold back STOP's question), STOP asks its
// question, and the cues after the server is back are heard on its sink.
#include "app/program.h"
#include "recorded_sound.h"
#include "scripted_dialogs.h"
#include "sound_servers.h"
#include "ui/main_window_texts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace sound_servers;

namespace {

void pump(qint64 ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

class ServerGoneRunTest : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        if (QString why; !server->startIfInstalled(&why))
            GTEST_SKIP() << why.toStdString();
        // The program chooses its libpulse output where a PulseAudio-protocol server answers.
        qunsetenv("SDL_AUDIODRIVER");
        server->pointPulseHere();
    }
    void TearDown() override
    {
        program.reset();
        server->thaw();
        qunsetenv("PULSE_SERVER");
        qputenv("SDL_AUDIODRIVER", "dummy");
    }

    std::unique_ptr<SoundServer> server = makeServer(GetParam());
    ManualWindowTimers timers;
    ScriptedMessageBoxes boxes;
    std::unique_ptr<Program> program;
};

TEST_P(ServerGoneRunTest, NoBoxComesUpStopAsksAndTheCuesAfterTheServerIsBackAreHeard)
{
    enum class Gone { Restarted, StoodStill };
    const struct
    {
        Gone gone;
        const char *name;
    } cases[] = {{Gone::Restarted, "killed and started again"}, {Gone::StoodStill, "stopped 3 s"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.shown.clear();
        program = std::make_unique<Program>(timers, &boxes);
        program->loadMain();
        program->showMain();
        frmMain &w = *program->mainWindow();
        pump(2000); // the start-up check finds the server
        ASSERT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(u'\n').toStdString();

        // The default interval of 10 s: cues at 7..10 and 17..20 after START. The server goes
        // away before the first group, which its outage meets.
        QElapsedTimer run;
        run.start();
        w.cmdStart_Click();
        pump(5500);
        QString why;
        if (c.gone == Gone::Restarted) {
            server->kill();
            pump(1800);
            ASSERT_TRUE(server->start(&why)) << why.toStdString();
        } else {
            server->freeze();
            pump(3000);
            server->thaw();
            pump(300);
            if (!server->running()) {
                // pipewire-pulse has been seen to end by itself right after a thaw; a desktop
                // starts it again.
                server->stop();
                ASSERT_TRUE(server->start(&why)) << why.toStdString();
            }
        }
        MonitorRecording monitor(*server);
        // Well past the second group's last cue at 20 s, so that the monitor, a block or more
        // behind the sink, has it too; the third group starts at 27 s.
        pump(22500 - run.elapsed());
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(u'\n').toStdString();

        boxes.answers = {true};
        w.cmdStart_Click();
        ASSERT_EQ(boxes.shown.size(), 1) << boxes.shown.join(u'\n').toStdString();
        EXPECT_EQ(boxes.shown[0], QStringLiteral("question|") + MainWindowTexts::stopTitle + u'|' +
                                      MainWindowTexts::stopQuestion);
        program.reset();

        // The second group whole, a second apart (the first may have gone to the bell).
        const QByteArray raw = monitor.stop();
        std::vector<double> heard;
        for (qint64 frame : recorded_sound::onsets(recorded_sound::loudestChannel(raw),
                                                   {1000, 480, outputRate / 5}))
            heard.push_back(monitor.secondsAt(frame));
        ASSERT_GE(heard.size(), 4u) << "the cues after the server came back were not heard";
        for (size_t i = heard.size() - 3; i < heard.size(); ++i)
            EXPECT_NEAR(heard[i] - heard[i - 1], 1.0, 0.15) << "between the last cues";
    }
}

std::string serverName(const ::testing::TestParamInfo<Kind> &info)
{
    return kindName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerGoneRunTest,
                         ::testing::Values(Kind::PulseAudio, Kind::PipeWirePulse), serverName);

} // namespace
