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
    qint64 msUntilSilent() const override { return open ? untilSilent : 0; }
    bool outputLost() const override { return lost; }

    bool open = false;
    qint64 untilSilent = 0; // what the output says is left to play while open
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

// The output says how long what it was given still plays: one timer is armed for that, and
// the output is closed when it fires. Only a long sound is looked at in between, so a device
// that went away unannounced is noticed.
TEST_F(OutputLifecycleTest, ClosesWhenWhatWasWrittenHasBeenPlayed)
{
    const struct
    {
        const char *what;
        qint64 untilSilent; // what the output says right after the cue
        qint64 armed;       // the timer armed first
    } cases[] = {
        {"a beep", 160, 160},
        {"a sound as long as a look", OutputLifecycle::lookMs, OutputLifecycle::lookMs},
        {"a ten-minute Wave", 600000, OutputLifecycle::lookMs},
        // An output that says a few milliseconds again and again (its device stands still)
        // wakes no more often than this.
        {"almost played", 2, OutputLifecycle::shortestArmMs},
    };
    for (const auto &c : cases) {
        output = RecordingOutput();
        const qint64 boundary = 1000000 * (&c - cases + 1);
        clock.set(boundary - 1000);
        lifecycle.cueDue(boundary);
        at(boundary - lead);
        output.untilSilent = c.untilSilent;
        const qint64 end = boundary + 2 + c.untilSilent;
        clock.set(boundary + 2);
        lifecycle.soundStarted();
        EXPECT_EQ(output.log, QStringList({"open"})) << c.what;
        EXPECT_EQ(lifecycle.armedMs(), c.armed) << c.what;
        // Each time the timer fires, what is left is asked again.
        int looks = 0;
        while (output.open && looks < 10000) {
            const qint64 t = clock.nowMs() + lifecycle.armedMs();
            output.untilSilent = std::max<qint64>(end - t, 0);
            at(t);
            ++looks;
        }
        EXPECT_EQ(output.log, QStringList({"open", "close"})) << c.what;
        EXPECT_GE(clock.nowMs(), end) << c.what;
        EXPECT_LE(looks, c.untilSilent / OutputLifecycle::lookMs + 1) << c.what;
        EXPECT_FALSE(lifecycle.armed()) << c.what;
    }
}

// A timer that fires before the end (the output said less than was left, a cue came in between)
// is armed again for what the output says now.
TEST_F(OutputLifecycleTest, ATimerBeforeTheEndIsArmedAgainForWhatIsLeft)
{
    clock.set(0);
    lifecycle.cueDue(1000);
    at(1000 - lead);
    output.untilSilent = 100;
    clock.set(1001);
    lifecycle.soundStarted();
    EXPECT_EQ(lifecycle.armedMs(), 100);
    output.untilSilent = 300; // a Wave started meanwhile
    at(1101);
    EXPECT_TRUE(output.open);
    EXPECT_EQ(lifecycle.armedMs(), 300);
    output.untilSilent = 0;
    at(1401);
    EXPECT_EQ(output.log, QStringList({"open", "close"}));
}

// A song whose end is not known yet keeps the output open, looked at only now and then, until
// the output tells its end.
TEST_F(OutputLifecycleTest, HeldOpenWhileTheEndOfASongIsNotKnown)
{
    clock.set(0);
    lifecycle.cueDue(1000);
    at(1000 - lead);
    output.untilSilent = -1;
    clock.set(1001);
    lifecycle.soundStarted();
    int looks = 0;
    for (qint64 t = 1001; t < 60000; t += lifecycle.armedMs()) {
        at(t);
        ++looks;
        ASSERT_TRUE(output.open) << "closed at " << t << " while the song plays";
        ASSERT_TRUE(lifecycle.armed());
        ASSERT_EQ(lifecycle.armedMs(), OutputLifecycle::lookMs);
    }
    EXPECT_LE(looks, 59000 / OutputLifecycle::lookMs + 1);
    // The renderer tells the end: the close is timed from it.
    output.untilSilent = 300;
    lifecycle.update();
    EXPECT_EQ(lifecycle.armedMs(), 300);
    output.untilSilent = 0;
    at(61000);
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
        output.untilSilent = 199;
        clock.set(1001);
        lifecycle.soundStarted();
        const qint64 ended = 1200;
        lifecycle.cueDue(ended + c.nextOpenIn + lead);
        output.untilSilent = 0;
        at(ended);
        EXPECT_EQ(output.open, c.staysOpen) << "next opening in " << c.nextOpenIn << " ms";
        // Held open with nothing to play, it is not looked at until the next cue is due.
        if (c.staysOpen) {
            EXPECT_EQ(lifecycle.armedMs(), c.nextOpenIn + lead + OutputLifecycle::graceMs);
        }
        // Either way it is open again when the next cue comes.
        at(ended + c.nextOpenIn);
        EXPECT_TRUE(output.open) << "next opening in " << c.nextOpenIn << " ms";
        lifecycle.soundStarted();
        at(ended + c.nextOpenIn + lead + OutputLifecycle::graceMs);
        EXPECT_FALSE(output.open);
    }
}

// A cue placed on its boundary ahead of it (60 ms before) takes care of that boundary: the next
// one, told at the boundary's pass, is the one the output is kept open for. Taken for a sound
// that merely came early, the next boundary would be ignored and the output closed between the
// two cues, a second apart.
TEST_F(OutputLifecycleTest, ACuePlacedAheadOnItsBoundaryLeavesTheNextOneDue)
{
    lifecycle.setHoldMs(1000);
    clock.set(0);
    lifecycle.cueDue(1000);
    at(1000 - lead);
    output.untilSilent = 180;
    clock.set(940);
    lifecycle.soundStarted(1000);
    clock.set(1000);
    lifecycle.cueDue(2000);
    output.untilSilent = 0;
    at(1120);
    at(1400);
    EXPECT_TRUE(output.open);
    EXPECT_EQ(output.log, QStringList({"open"}));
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
    output.untilSilent = 5000;
    clock.set(1001);
    lifecycle.soundStarted();
    lifecycle.cueDue(2000);
    output.lost = true;
    at(1300);
    EXPECT_EQ(output.log, QStringList({"open", "close"}));
    output.lost = false;
    output.untilSilent = 0;
    at(2000 - lead);
    EXPECT_EQ(output.log, QStringList({"open", "close", "open"}));
}

} // namespace
