#include "ui/event_dispatcher.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <optional>

namespace {

// QT_NO_GLIB as the test found it, put back after each case.
class EventDispatcherChoice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("QT_NO_GLIB"))
            saved_ = qgetenv("QT_NO_GLIB");
    }
    void TearDown() override
    {
        if (saved_)
            qputenv("QT_NO_GLIB", *saved_);
        else
            qunsetenv("QT_NO_GLIB");
    }

private:
    std::optional<QByteArray> saved_;
};

// Unset, the variable asks for the Unix dispatcher while the object lives and is gone after
// done(), or after the object when done() was never called.
TEST_F(EventDispatcherChoice, AsksForTheUnixDispatcherOnlyUntilTheApplicationIsMade)
{
    for (const bool callDone : {true, false}) {
        qunsetenv("QT_NO_GLIB");
        {
            PlainEventDispatcher dispatcher;
            EXPECT_FALSE(qEnvironmentVariableIsEmpty("QT_NO_GLIB")) << callDone;
            if (callDone) {
                dispatcher.done();
                EXPECT_FALSE(qEnvironmentVariableIsSet("QT_NO_GLIB"));
                dispatcher.done(); // twice is harmless
            }
        }
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_NO_GLIB")) << callDone;
    }
}

// A choice of the user's, GLib's loop (set but empty) or Qt's own, stays as it was throughout.
TEST_F(EventDispatcherChoice, LeavesTheUsersChoiceAlone)
{
    for (const char *value : {"", "1", "0"}) {
        qputenv("QT_NO_GLIB", value);
        {
            PlainEventDispatcher dispatcher;
            EXPECT_EQ(qgetenv("QT_NO_GLIB"), value);
            dispatcher.done();
            EXPECT_TRUE(qEnvironmentVariableIsSet("QT_NO_GLIB")) << value;
        }
        EXPECT_EQ(qgetenv("QT_NO_GLIB"), value);
    }
}

} // namespace
