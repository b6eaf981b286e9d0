// The program holds the desktop's inhibitor of suspend from START until the run ends: STOP, the
// main window's close, Timer->Exit, or the program killed. The portal and logind are recording
// stand-ins on private D-Bus daemons that the environment names as the desktop's buses.
#include "app/program.h"
#include "event_wait.h"
#include "inhibit_stand_in.h"
#include "inhibitor_buses.h"
#include "private_bus.h"
#include "real_portal.h"
#include "scoped_environment.h"
#include "scripted_dialogs.h"
#include "ui/main_window_texts.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>

#include <csignal>

namespace {

using Kind = InhibitStandIn::Kind;
using Answer = InhibitStandIn::Answer;
using Holder = SuspendInhibitor::Holder;

// Any kind but Portal reads as "logind", PortalBackend included; the one caller passes only Portal
// and Logind.
const char *kindName(Kind kind)
{
    return kind == Kind::Portal ? "portal" : "logind";
}

// Order of the members matters: program is given timers and the address of boxes, so it is
// declared after them and destroyed before them.
class InhibitRunTest : public InhibitorBuses
{
protected:
    // A program whose main window is up, as the splash leaves it.
    frmMain &showProgram()
    {
        // The new Program is built before the assignment destroys the old one, so tests that go
        // through several rounds reset program at the end of each; otherwise two would exist side
        // by side for a moment.
        program = std::make_unique<Program>(timers, &boxes);
        program->loadMain();
        program->showMain();
        frmMain &w = *program->mainWindow();
        // The hook counts calls instead of ending anything, so the Timer->Exit round can go on and
        // check that it was called once.
        w.endProgram = [this] { ++programEnds; };
        QCoreApplication::processEvents();
        return w;
    }
    // Looked up by object name on each call, so the result belongs to the current program; it must
    // not be kept past program.reset().
    QPushButton *startButton() const
    {
        return program->mainWindow()->findChild<QPushButton *>(QStringLiteral("cmdStart"));
    }

    ManualWindowTimers timers;
    ScriptedMessageBoxes boxes;
    std::unique_ptr<Program> program;
    int programEnds = 0;
};

enum class End { Stop, Close, Exit };

TEST_F(InhibitRunTest, HeldFromStartUntilTheRunEnds)
{
    struct Case
    {
        End end;
        const char *name;
    };
    const Case ends[] = {{End::Stop, "STOP"}, {End::Close, "close"}, {End::Exit, "Timer->Exit"}};
    for (const Kind kind : {Kind::Portal, Kind::Logind}) {
        for (const Case &c : ends) {
            SCOPED_TRACE(testing::Message() << kindName(kind) << ", " << c.name);
            auto service = standIn(kind);
            frmMain &w = showProgram();
            EXPECT_TRUE(service->calls().isEmpty()) << "asked before START";

            w.cmdStart_Click();
            // The click returns before the service has answered, so the holder is waited for;
            // exactly one call must have been made by then.
            ASSERT_TRUE(waitFor([&] { return program->inhibitor().holder() != Holder::None; }));
            EXPECT_EQ(program->inhibitor().holder(),
                      kind == Kind::Portal ? Holder::Portal : Holder::Logind);
            ASSERT_EQ(service->calls().size(), 1);

            switch (c.end) {
            case End::Stop:
                // "No" to the question: the run goes on, and so does the inhibitor.
                boxes.answers = {false, true};
                // This click takes the first answer, false, and the next one takes true: two
                // questions shown, and the holder is lost only after the second.
                w.cmdStart_Click();
                EXPECT_TRUE(program->inhibitor().holder() != Holder::None);
                w.cmdStart_Click();
                EXPECT_EQ(boxes.shown.size(), 2);
                break;
            case End::Close:
                w.close();
                break;
            case End::Exit:
                w.mnuTimerItem_Click(9);
                EXPECT_EQ(programEnds, 1);
                break;
            }
            // The program's own state must be None as soon as the end returns, while the release
            // has to travel over the bus and is waited for. The call count staying at 1 shows that
            // ending a run asks for nothing new.
            EXPECT_EQ(program->inhibitor().holder(), Holder::None);
            EXPECT_TRUE(waitFor([&] { return service->calls()[0].released; }));
            EXPECT_EQ(service->calls().size(), 1);
            program.reset();
            // One fixture object serves all six rounds. Without clearing, STOP in the logind round
            // would find 4 boxes instead of 2, and the second Timer->Exit would count 2 ends.
            boxes.shown.clear();
            programEnds = 0;
        }
    }
}

// START and STOP do the same with a portal and logind that never answer as with no bus at all:
// the run starts and stops at once, and nothing is shown.
TEST_F(InhibitRunTest, ABusThatNeverAnswersLeavesStartAndStopAsTheyAre)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const bool silentBus : {false, true}) {
        SCOPED_TRACE(silentBus ? "services that never answer" : "no bus");
        std::unique_ptr<InhibitStandIn> portal, logind;
        std::optional<ScopedEnvironment> noSession, noSystem;
        if (silentBus) {
            portal = standIn(Kind::Portal, Answer::Never);
            logind = standIn(Kind::Logind, Answer::Never);
        } else {
            // Nothing is ever created at this path in the fresh folder, so a connection to it
            // fails.
            const QByteArray nowhere = "unix:path=" + dir.filePath(QStringLiteral("x")).toUtf8();
            noSession.emplace("DBUS_SESSION_BUS_ADDRESS", nowhere);
            noSystem.emplace("DBUS_SYSTEM_BUS_ADDRESS", nowhere);
        }
        frmMain &w = showProgram();
        QLineEdit *time = w.findChild<QLineEdit *>(QStringLiteral("txtTime"));
        ASSERT_NE(time, nullptr);

        w.cmdStart_Click();
        // Checked straight after the click, with no wait: a silent portal leaves the question
        // open, while without a bus there is nothing left to ask.
        EXPECT_TRUE(program->inhibitor().asking() == silentBus);
        EXPECT_EQ(startButton()->text(), MainWindowTexts::stop);
        EXPECT_EQ(time->text(), MainWindowTexts::startTime);
        EXPECT_TRUE(w.timerLoop().armed());
        if (silentBus) {
            EXPECT_TRUE(waitFor([&] { return portal->calls().size() == 1; }));
        }
        boxes.answers = {true};
        w.cmdStart_Click();
        EXPECT_EQ(startButton()->text(), MainWindowTexts::start);
        EXPECT_FALSE(w.timerLoop().armed());
        EXPECT_EQ(boxes.shown.size(), 1) << "only STOP's question";
        EXPECT_EQ(program->inhibitor().holder(), Holder::None);
        EXPECT_FALSE(program->inhibitor().asking());
        if (silentBus) {
            // The portal's silence is not taken as a refusal, so logind has received no call even
            // after STOP has dropped the open question.
            EXPECT_TRUE(logind->calls().isEmpty());
        }
        program.reset();
        boxes.shown.clear();
    }
}

// Killed, the program leaves the bus: logind's descriptor closes with the process (the kernel
// closes it), the portal sees its caller gone, and the real portal ends the caller's request at
// its backend.
TEST_F(InhibitRunTest, KillingTheProgramGivesTheInhibitorBack)
{
    enum class Via { PortalStandIn, LogindStandIn, RealPortal };
    for (const Via via : {Via::PortalStandIn, Via::LogindStandIn, Via::RealPortal}) {
        SCOPED_TRACE(via == Via::PortalStandIn   ? "portal"
                     : via == Via::LogindStandIn ? "logind"
                                                 : "xdg-desktop-portal");
        const Kind kind = via == Via::PortalStandIn   ? Kind::Portal
                          : via == Via::LogindStandIn ? Kind::Logind
                                                      : Kind::PortalBackend;
        auto service = standIn(kind);
        std::unique_ptr<RealPortal> portal;
        if (via == Via::RealPortal) {
            portal = std::make_unique<RealPortal>(session);
            if (!portal->running()) {
                std::cout << "[ SKIPPED  ] through xdg-desktop-portal: "
                          << portal->whyNot().toStdString() << '\n';
                // Skips this round alone; GTEST_SKIP would mark the whole test as skipped although
                // the two rounds before it did run.
                continue;
            }
        }
        QProcess probe;
        probe.setProgram(QStringLiteral(ZENRIK_INHIBIT_PROBE));
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start();
        ASSERT_TRUE(probe.waitForStarted(10000));
        // A failed ASSERT returns from the test at once; the guard then still ends the probe,
        // which by itself runs until killed.
        const auto killProbe = qScopeGuard([&probe] {
            probe.kill();
            probe.waitForFinished(10000);
        });
        // Through the real portal the probe also says "portal", as it cannot see the backend. The
        // newline makes sure that a whole line has arrived.
        const QByteArray expected = kind == Kind::Logind ? "held logind\n" : "held portal\n";
        QByteArray said;
        const QDeadlineTimer deadline(20000);
        // Output is gathered over the passes because a line may come in pieces. The loop ends on
        // the line, after 20 seconds, or when the probe dies, and the ASSERT below tells these
        // apart.
        while (!said.contains(expected) && !deadline.hasExpired() &&
               probe.state() == QProcess::Running) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            probe.waitForReadyRead(20);
            said += probe.readAllStandardOutput();
        }
        ASSERT_TRUE(said.contains(expected)) << said.toStdString();
        // The real portal answers its caller first and asks its backend after.
        ASSERT_TRUE(waitFor([&] { return service->calls().size() == 1; }));
        const QString caller = service->calls()[0].sender;
        // Still held while the probe lives, so the release seen later can only come from the kill.
        EXPECT_FALSE(service->calls()[0].released);

        ::kill(pid_t(probe.processId()), SIGKILL);
        ASSERT_TRUE(probe.waitForFinished(10000));
        if (via == Via::PortalStandIn) {
            EXPECT_TRUE(waitFor([&] { return service->left(caller); }));
        } else {
            EXPECT_TRUE(waitFor([&] { return service->calls()[0].released; }))
                << (portal ? portal->log().toStdString() : std::string());
        }
    }
}

} // namespace
