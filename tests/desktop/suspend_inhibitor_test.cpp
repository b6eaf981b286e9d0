// The inhibitor of suspend against recording stand-ins for the portal and for logind, each on a
// private D-Bus daemon: which one is asked, with what, that it is given back, and that nothing
// waits on a bus or a service that does not answer.
#include "desktop/suspend_inhibitor.h"
#include "event_wait.h"
#include "inhibit_stand_in.h"
#include "inhibitor_buses.h"
#include "private_bus.h"
#include "real_portal.h"
#include "scoped_environment.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using Kind = InhibitStandIn::Kind;
using Answer = InhibitStandIn::Answer;
using Holder = SuspendInhibitor::Holder;

const QString who = QStringLiteral("Zenrik");
const QString why = QStringLiteral("タイマーの実行中です");

// Runs the event loop for `ms`, for what must not happen.
void settle(int ms = 300)
{
    waitFor([] { return false; }, ms);
}

TEST_F(InhibitorBuses, ThePortalIsAskedFirstAndLogindOnlyWhereNoPortalAnswers)
{
    struct Case
    {
        bool portal;
        bool logind;
        Holder held;
    };
    const Case cases[] = {
        {true, true, Holder::Portal},
        {true, false, Holder::Portal},
        {false, true, Holder::Logind},
        {false, false, Holder::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "portal " << c.portal << ", logind " << c.logind);
        auto portal = c.portal ? standIn(Kind::Portal) : nullptr;
        auto logind = c.logind ? standIn(Kind::Logind) : nullptr;
        SuspendInhibitor inhibitor(who, why);
        int changes = 0;
        QObject::connect(&inhibitor, &SuspendInhibitor::changed, [&changes] { ++changes; });

        inhibitor.hold();
        ASSERT_TRUE(waitFor([&] { return !inhibitor.asking(); }));
        EXPECT_EQ(inhibitor.holder(), c.held);
        EXPECT_EQ(changes, 1);
        if (portal) {
            ASSERT_EQ(portal->calls().size(), 1);
            const QVariantList args = portal->calls()[0].arguments;
            ASSERT_EQ(args.size(), 3);
            EXPECT_EQ(args[0].toString(), QString()); // no parent window
            EXPECT_EQ(args[1].toUInt(), 4u);          // suspend, and nothing else
            const auto options = qdbus_cast<QVariantMap>(args[2].value<QDBusArgument>());
            EXPECT_EQ(options.value(QStringLiteral("reason")).toString(), why);
        }
        if (logind) {
            ASSERT_EQ(logind->calls().size(), c.portal ? 0 : 1);
            if (!c.portal) {
                EXPECT_EQ(
                    logind->calls()[0].arguments,
                    (QVariantList{QStringLiteral("idle"), who, why, QStringLiteral("block")}));
            }
        }
        inhibitor.hold(); // held already: no second question
        settle(100);
        for (InhibitStandIn *s : {portal.get(), logind.get()}) {
            if (s) {
                EXPECT_LE(s->calls().size(), 1);
            }
        }

        inhibitor.release();
        EXPECT_EQ(inhibitor.holder(), Holder::None);
        InhibitStandIn *holder = c.held == Holder::Portal   ? portal.get()
                                 : c.held == Holder::Logind ? logind.get()
                                                            : nullptr;
        if (holder) {
            EXPECT_TRUE(waitFor([&] { return holder->calls()[0].released; }));
        }
        EXPECT_EQ(changes, c.held == Holder::None ? 1 : 2);
    }
}

// Each run asks anew, and each gives back its own.
TEST_F(InhibitorBuses, EveryRunTakesAndGivesBackItsOwnInhibitor)
{
    for (const Kind kind : {Kind::Portal, Kind::Logind}) {
        SCOPED_TRACE(kind == Kind::Portal ? "portal" : "logind");
        auto service = standIn(kind);
        SuspendInhibitor inhibitor(who, why);
        for (int run = 0; run < 3; ++run) {
            inhibitor.hold();
            ASSERT_TRUE(waitFor([&] { return inhibitor.holder() != Holder::None; })) << run;
            ASSERT_EQ(service->calls().size(), run + 1);
            EXPECT_FALSE(service->calls()[run].released) << run;
            inhibitor.release();
            EXPECT_TRUE(waitFor([&] { return service->calls()[run].released; })) << run;
        }
    }
}

// The object's end (the program's) gives back what it holds, as logind's kernel-held descriptor
// would at a crash.
TEST_F(InhibitorBuses, EndingTheInhibitorGivesItBack)
{
    for (const Kind kind : {Kind::Portal, Kind::Logind}) {
        SCOPED_TRACE(kind == Kind::Portal ? "portal" : "logind");
        auto service = standIn(kind);
        auto inhibitor = std::make_unique<SuspendInhibitor>(who, why);
        inhibitor->hold();
        ASSERT_TRUE(waitFor([&] { return inhibitor->holder() != Holder::None; }));
        const QString sender = service->calls()[0].sender;
        inhibitor.reset();
        EXPECT_TRUE(waitFor([&] { return service->calls()[0].released; }));
        EXPECT_TRUE(waitFor([&] { return service->left(sender); })) << "still on the bus";
    }
}

// An answer that comes after the run ended gives its inhibitor back at once; a run started
// again meanwhile keeps only its own.
TEST_F(InhibitorBuses, AnAnswerAfterTheRunEndedIsGivenBackAtOnce)
{
    for (const Kind kind : {Kind::Portal, Kind::Logind}) {
        SCOPED_TRACE(kind == Kind::Portal ? "portal" : "logind");
        auto service = standIn(kind, Answer::WhenTold);
        SuspendInhibitor inhibitor(who, why);

        inhibitor.hold();
        ASSERT_TRUE(waitFor([&] { return service->calls().size() == 1; }));
        EXPECT_TRUE(inhibitor.asking());
        inhibitor.release();
        EXPECT_FALSE(inhibitor.asking());
        service->answerHeld();
        EXPECT_TRUE(waitFor([&] { return service->calls()[0].released; }));
        EXPECT_EQ(inhibitor.holder(), Holder::None);

        // Stopped and started again while the service holds its answer: the first answer is
        // given back, the second kept.
        inhibitor.hold();
        ASSERT_TRUE(waitFor([&] { return service->calls().size() == 2; }));
        inhibitor.release();
        inhibitor.hold();
        ASSERT_TRUE(waitFor([&] { return service->calls().size() == 3; }));
        service->answerHeld();
        ASSERT_TRUE(waitFor([&] { return inhibitor.holder() != Holder::None; }));
        EXPECT_TRUE(waitFor([&] { return service->calls()[1].released; }));
        settle();
        EXPECT_FALSE(service->calls()[2].released);
        inhibitor.release();
        EXPECT_TRUE(waitFor([&] { return service->calls()[2].released; }));
    }
}

// A portal that never answers: hold() and release() return at once, nothing is held, and the
// portal's question is simply dropped.
TEST_F(InhibitorBuses, AServiceThatNeverAnswersHoldsUpNothing)
{
    auto portal = standIn(Kind::Portal, Answer::Never);
    auto logind = standIn(Kind::Logind);
    SuspendInhibitor inhibitor(who, why);
    inhibitor.hold();
    EXPECT_TRUE(inhibitor.asking());
    ASSERT_TRUE(waitFor([&] { return portal->calls().size() == 1; }));
    settle();
    EXPECT_EQ(inhibitor.holder(), Holder::None);
    EXPECT_TRUE(logind->calls().isEmpty()) << "logind asked while the portal had not answered";
    inhibitor.release();
    EXPECT_FALSE(inhibitor.asking());
    settle();
    EXPECT_EQ(inhibitor.holder(), Holder::None);
}

// A session bus that was not there at the first START is looked for again at the next.
TEST_F(InhibitorBuses, ABusThatComesLaterIsFoundAtTheNextStart)
{
    auto portal = standIn(Kind::Portal);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SuspendInhibitor inhibitor(who, why);
    {
        ScopedEnvironment none("DBUS_SESSION_BUS_ADDRESS",
                               "unix:path=" + dir.filePath(QStringLiteral("none")).toUtf8());
        ScopedEnvironment noSystem("DBUS_SYSTEM_BUS_ADDRESS",
                                   "unix:path=" + dir.filePath(QStringLiteral("none")).toUtf8());
        inhibitor.hold();
        EXPECT_EQ(inhibitor.holder(), Holder::None);
        EXPECT_FALSE(inhibitor.asking());
        inhibitor.release();
    }
    inhibitor.hold();
    ASSERT_TRUE(waitFor([&] { return !inhibitor.asking(); }));
    EXPECT_EQ(inhibitor.holder(), Holder::Portal);
    EXPECT_EQ(portal->calls().size(), 1);
    inhibitor.release();
}

// Without buses the inhibitor asks nobody and says at once that nothing is held.
TEST(SuspendInhibitor, WithoutABusNothingIsAskedAndNothingHeld)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray nowhere = "unix:path=" + dir.filePath(QStringLiteral("none")).toUtf8();
    struct Case
    {
        const char *name;
        std::optional<QByteArray> session;
        std::optional<QByteArray> system;
        std::optional<QByteArray> runtime;
    };
    const Case cases[] = {
        {"sockets that are not there", nowhere, nowhere, dir.path().toUtf8()},
        {"no session bus named, none in the runtime folder", std::nullopt, nowhere,
         dir.path().toUtf8()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", c.session);
        ScopedEnvironment system("DBUS_SYSTEM_BUS_ADDRESS", c.system);
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime);
        SuspendInhibitor inhibitor(who, why);
        int changes = 0;
        QObject::connect(&inhibitor, &SuspendInhibitor::changed, [&changes] { ++changes; });
        inhibitor.hold();
        EXPECT_FALSE(inhibitor.asking());
        EXPECT_EQ(inhibitor.holder(), Holder::None);
        EXPECT_EQ(changes, 1);
        inhibitor.release();
        inhibitor.hold(); // a later run tries again, and finds nothing again
        EXPECT_EQ(inhibitor.holder(), Holder::None);
        inhibitor.release();
    }
}

} // namespace

namespace {

// The real xdg-desktop-portal on the private session bus, handing its Inhibit calls to the
// recording backend.
class ThroughRealPortal : public InhibitorBuses
{
protected:
    void SetUp() override
    {
        InhibitorBuses::SetUp();
        if (IsSkipped())
            return;
        backend = standIn(Kind::PortalBackend);
        portal = std::make_unique<RealPortal>(session);
        if (!portal->running())
            GTEST_SKIP() << portal->whyNot().toStdString();
    }
    QByteArray log() const { return portal->log(); }

    std::unique_ptr<InhibitStandIn> backend;
    std::unique_ptr<RealPortal> portal;
};

TEST_F(ThroughRealPortal, TheInhibitorGoesToTheBackendAndBack)
{
    SuspendInhibitor inhibitor(who, why);
    inhibitor.hold();
    ASSERT_TRUE(waitFor([&] { return !inhibitor.asking(); })) << log().toStdString();
    EXPECT_EQ(inhibitor.holder(), Holder::Portal) << log().toStdString();
    // The portal answers its caller first and asks its backend after.
    ASSERT_TRUE(waitFor([&] { return backend->calls().size() == 1; })) << log().toStdString();
    const QVariantList args = backend->calls()[0].arguments;
    ASSERT_EQ(args.size(), 5); // handle, application id, window, flags, options
    EXPECT_EQ(args[3].toUInt(), 4u);
    const auto options = qdbus_cast<QVariantMap>(args[4].value<QDBusArgument>());
    EXPECT_EQ(options.value(QStringLiteral("reason")).toString(), why);
    EXPECT_FALSE(backend->calls()[0].handle.isEmpty());

    inhibitor.release();
    EXPECT_TRUE(waitFor([&] { return backend->calls()[0].released; })) << log().toStdString();
}

} // namespace
