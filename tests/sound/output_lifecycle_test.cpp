#include "sound/output_lifecycle.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// An output that opens and closes at once and keeps the order of what it was asked.
class RecordingOutput final : public AudioOutput
{
public:
    void openOutput() override
    {
        log << QStringLiteral("open");
        open = true;
    }
    void closeOutput() override
    {
        log << QStringLiteral("close");
        open = false;
    }
    bool outputOpen() const override { return open; }
    bool outputSilent() const override { return silent; }
    bool outputLost() const override { return lost; }

    bool open = false;
    bool silent = true;
    bool lost = false;
    QStringList log;
};

class OutputLifecycleTest : public ::testing::Test
{
protected:
    void at(qint64 ms)
    {
        clock.set(ms);
        lifecycle.update();
    }

    static constexpr qint64 lead = OutputLifecycle::defaultLeadMs;
    ManualClock clock;
    RecordingOutput output;
    OutputLifecycle lifecycle{clock, output};
};

TEST_F(OutputLifecycleTest, NothingIsOpenOrArmedWhileNothingIsDue)
{
    at(0);
    at(60000);
    EXPECT_TRUE(output.log.isEmpty());
    EXPECT_FALSE(lifecycle.armed());
}

TEST_F(OutputLifecycleTest, OpensTheLeadTimeBeforeTheCueAndNotBefore)
{
    clock.set(1000);
    lifecycle.cueDue(2000);
    EXPECT_TRUE(lifecycle.armed());
    EXPECT_EQ(lifecycle.armedMs(), 1000 - lead);
    at(2000 - lead - 1);
    EXPECT_FALSE(output.open);
    at(2000 - lead);
    EXPECT_EQ(output.log, QStringList({"open"}));
    // A boundary already within the lead opens at once.
    output.log.clear();
    output.open = false;
    clock.set(10000);
    lifecycle.cueDue(10000 + lead / 2);
    EXPECT_EQ(output.log, QStringList({"open"}));
}

// An output that takes long to start sounding after an open asks for a longer lead, within the
// bounds the tick loop's look ahead allows.
TEST_F(OutputLifecycleTest, ALongerLeadOpensThatMuchEarlier)
{
    const struct
    {
        qint64 asked;
        qint64 used;
    } cases[] = {
        {2150, 2150}, {0, OutputLifecycle::defaultLeadMs}, {10000, OutputLifecycle::maxLeadMs}};
    for (const auto &c : cases) {
        output = RecordingOutput();
        lifecycle.setLeadMs(c.asked);
        EXPECT_EQ(lifecycle.leadMs(), c.used);
        const qint64 boundary = 100000 * (&c - cases + 1);
        clock.set(boundary - 3000);
        lifecycle.cueDue(boundary);
        EXPECT_EQ(lifecycle.armedMs(), 3000 - c.used) << c.asked;
        at(boundary - c.used - 1);
        EXPECT_FALSE(output.open) << c.asked;
        at(boundary - c.used);
        EXPECT_TRUE(output.open) << c.asked;
        lifecycle.soundStarted();
        at(boundary + OutputLifecycle::graceMs);
        EXPECT_FALSE(output.open) << c.asked;
    }
}

TEST_F(OutputLifecycleTest, ClosesOnceTheCueHasSoundedAndEnded)
{
    clock.set(1000);
    lifecycle.cueDue(2000);
    at(2000 - lead);
    output.silent = false; // the cue plays at its boundary
    clock.set(2002);
    lifecycle.soundStarted();
    EXPECT_EQ(output.log, QStringList({"open"}));
    EXPECT_EQ(lifecycle.armedMs(), OutputLifecycle::checkMs);
    at(2100);
    output.silent = true;
    at(2150);
    EXPECT_EQ(output.log, QStringList({"open", "close"}));
    EXPECT_FALSE(lifecycle.armed());
}

TEST_F(OutputLifecycleTest, HeldOpenForAsLongAsALongSoundPlays)
{
    clock.set(0);
    lifecycle.cueDue(1000);
    at(1000 - lead);
    output.silent = false;
    clock.set(1001);
    lifecycle.soundStarted();
    for (qint64 t = 1001; t < 60000; t += OutputLifecycle::checkMs) {
        at(t);
        ASSERT_TRUE(output.open) << "closed at " << t << " while the sound plays";
        ASSERT_TRUE(lifecycle.armed());
    }
    output.silent = true;
    at(60000);
    EXPECT_EQ(output.log, QStringList({"open", "close"}));
}

// Between a cue that has ended and the next one: closed only when the next opening is more
// than the hold time away.
TEST_F(OutputLifecycleTest, StaysOpenWhenTheNextCueIsDueWithinTheThreshold)
{
    struct Case
    {
        qint64 nextOpenIn; // ms from the moment the sound ended to the next opening
        bool staysOpen;
        qint64 holdMs = OutputLifecycle::defaultHoldMs;
    };
    const Case cases[] = {
        {0, true},
        {OutputLifecycle::defaultHoldMs, true},
        {OutputLifecycle::defaultHoldMs + 1, false},
        {800, false},
        // An output that asks for a longer hold (a sound server's) keeps it.
        {800, true, 1000},
        {1001, false, 1000},
    };
    for (const Case &c : cases) {
        lifecycle.setHoldMs(c.holdMs);
        output = RecordingOutput();
        clock.set(0);
        lifecycle.cueDue(1000);
        at(1000 - lead);
        output.silent = false;
        clock.set(1001);
        lifecycle.soundStarted();
        const qint64 ended = 1200;
        lifecycle.cueDue(ended + c.nextOpenIn + lead);
        output.silent = true;
        at(ended);
        EXPECT_EQ(output.open, c.staysOpen) << "next opening in " << c.nextOpenIn << " ms";
        // Either way it is open again when the next cue comes.
        at(ended + c.nextOpenIn);
        EXPECT_TRUE(output.open) << "next opening in " << c.nextOpenIn << " ms";
        lifecycle.soundStarted();
        at(ended + c.nextOpenIn + lead + OutputLifecycle::graceMs);
        EXPECT_FALSE(output.open);
    }
}

TEST_F(OutputLifecycleTest, NotClosedBetweenTheBoundaryAndALatePass)
{
    clock.set(0);
    lifecycle.cueDue(1000);
    at(1000 - lead);
    at(1000);
    at(1000 + OutputLifecycle::graceMs - 1); // the pass has not come yet
    EXPECT_TRUE(output.open);
    at(1000 + OutputLifecycle::graceMs);
    EXPECT_FALSE(output.open);
}

TEST_F(OutputLifecycleTest, ALostOutputIsClosedAndOpenedAgainForTheNextCue)
{
    clock.set(0);
    lifecycle.cueDue(1000);
    at(1000 - lead);
    output.silent = false;
    clock.set(1001);
    lifecycle.soundStarted();
    lifecycle.cueDue(2000);
    output.lost = true;
    at(1300);
    EXPECT_EQ(output.log, QStringList({"open", "close"}));
    output.lost = false;
    output.silent = true;
    at(2000 - lead);
    EXPECT_EQ(output.log, QStringList({"open", "close", "open"}));
}

} // namespace
