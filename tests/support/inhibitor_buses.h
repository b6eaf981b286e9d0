#pragma once

// A GoogleTest fixture with a session and a system bus of the test's own, named by the
// environment as the desktop names its own, so the inhibitor of suspend finds them where it
// would find the desktop's; and recording stand-ins for the portal and logind on them. A test
// skips where no private D-Bus daemon can be started.
//
// Threads: the test's thread, whose event loop serves the stand-ins.

#include "inhibit_stand_in.h"
#include "private_bus.h"
#include "scoped_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

class InhibitorBuses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!session.running() || !system.running())
            GTEST_SKIP() << "no private D-Bus daemon: " << session.whyNot().toStdString();
        sessionEnv.emplace("DBUS_SESSION_BUS_ADDRESS", session.address().toUtf8());
        systemEnv.emplace("DBUS_SYSTEM_BUS_ADDRESS", system.address().toUtf8());
    }
    // A stand-in of this kind on its bus (logind on the system bus, the portal on the session
    // bus), registered there.
    std::unique_ptr<InhibitStandIn>
    standIn(InhibitStandIn::Kind kind,
            InhibitStandIn::Answer answer = InhibitStandIn::Answer::AtOnce)
    {
        PrivateBus &bus = kind == InhibitStandIn::Kind::Logind ? system : session;
        auto s =
            std::make_unique<InhibitStandIn>(kind, bus.connect(QStringLiteral("stand-in")), answer);
        EXPECT_TRUE(s->registered());
        return s;
    }

    PrivateBus session;
    PrivateBus system;
    std::optional<ScopedEnvironment> sessionEnv;
    std::optional<ScopedEnvironment> systemEnv;
};
