#include "engine/timer_loop.h"

#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Records what each processed second did, in order: both parts of the tick loop's calls.
class RecordingHooks final : public TimerDisplay, public TimerCues
{
public:
    void showTime(const QString &text) override { log << "time " + text; }
    void dialStep() override { log << QStringLiteral("dial"); }
    bool progressShown() const override { return progress; }
    void PlayCount(qint32 position) override { log << QStringLiteral("count %1").arg(position); }
    void PlayCountSecOpt(qint32 position) override
    {
        log << QStringLiteral("secopt %1").arg(position);
    }
    void prepare(qint32 position, qint64 boundaryMs) override
    {
        next << QStringLiteral("%1 at %2").arg(position).arg(boundaryMs);
    }
    qint64 cueLeadMs(qint32 position) const override { return leads.value(position); }
    bool playAhead(qint32 position, qint64 boundaryMs) override
    {
        log << QStringLiteral("ahead %1 at %2%3")
                   .arg(position)
                   .arg(boundaryMs)
                   .arg(takesAhead ? "" : " refused");
        return takesAhead;
    }
    void withdrawAhead(qint64 boundaryMs) override
    {
        log << QStringLiteral("withdrawn %1").arg(boundaryMs);
    }

    bool progress = false;
    QMap<qint32, qint64> leads; // position → the cue lead asked for it
    bool takesAhead = true;
    QStringList log;
    QStringList next; // what prepare was told, apart from the processed seconds
};

class TimerLoopTest : public ::testing::Test
{
protected:
    void startRun(qint32 interval, qint32 secOpt, qint64 startMs = 5000)
    {
        clock.set(startMs);
        state.flagTimer = true;
        state.intervalSec = interval;
        state.secOpt = secOpt;
        loop.begin(1000);
    }
    // Moves the clock to ms after the start and runs one pass.
    void passAt(qint64 ms)
    {
        clock.set(start + ms);
        loop.pass();
    }

    const qint64 start = 5000;
    ManualClock clock;
    TimerState state;
    RecordingHooks hooks;
    TimerLoop loop{state, clock, hooks, hooks};
};

TEST_F(TimerLoopTest, FirstSecondIsProcessedOneSecondAfterStart)
{
    startRun(10, 0);
    passAt(0);
    passAt(999);
    EXPECT_TRUE(hooks.log.isEmpty());
    passAt(1000);
    EXPECT_EQ(hooks.log, QStringList({"time 00:00:01", "count 1"}));
    EXPECT_EQ(state.elapsedSec, 1);
    // The same second is not processed twice.
    passAt(1500);
    EXPECT_EQ(hooks.log.size(), 2);
}

TEST_F(TimerLoopTest, LatePassProcessesOnlyTheCurrentSecond)
{
    startRun(10, 0);
    for (qint64 ms = 1000; ms <= 5000; ms += 1000)
        passAt(ms);
    hooks.log.clear();
    passAt(5200);
    EXPECT_TRUE(hooks.log.isEmpty());
    passAt(8700); // a pass 3.5 s late: seconds 6 and 7 are skipped with their cues
    EXPECT_EQ(hooks.log, QStringList({"time 00:00:08", "count 8"}));
    passAt(9000);
    EXPECT_EQ(hooks.log.last(), "count 9");
}

TEST_F(TimerLoopTest, PositionAndPlayerFollowIntervalAndLeadTime)
{
    const struct
    {
        qint32 interval, secOpt;
        qint64 ms;
        const char *cue;
    } cases[] = {
        {10, 0, 7000, "count 7"}, {10, 0, 10000, "count 0"},         {10, 0, 17000, "count 7"},
        {10, 3, 9000, "count 9"}, {10, 4, 6000, "secopt 6"},         {10, 4, 10000, "secopt 0"},
        {3, 0, 4000, "count 1"},  {65535, 12, 65535000, "secopt 0"},
    };
    for (const auto &c : cases) {
        hooks.log.clear();
        startRun(c.interval, c.secOpt);
        passAt(c.ms);
        ASSERT_EQ(hooks.log.size(), 2) << c.interval << "/" << c.secOpt << " at " << c.ms;
        EXPECT_EQ(hooks.log[1], c.cue) << c.interval << "/" << c.secOpt << " at " << c.ms;
    }
}

TEST_F(TimerLoopTest, OrderIsTimeThenDialThenCue)
{
    hooks.progress = true;
    startRun(10, 0);
    passAt(1000);
    EXPECT_EQ(hooks.log, QStringList({"time 00:00:01", "dial", "count 1"}));
}

TEST_F(TimerLoopTest, NothingIsProcessedOnceTheRunHasEnded)
{
    startRun(10, 0);
    passAt(1000);
    state.flagTimer = false;
    loop.end();
    EXPECT_FALSE(loop.armed());
    hooks.log.clear();
    passAt(2000);
    EXPECT_TRUE(hooks.log.isEmpty());
    EXPECT_FALSE(loop.armed());
    EXPECT_EQ(state.elapsedSec, 1); // kept after the run
}

TEST_F(TimerLoopTest, ArmsTheWakeUpForTheNextWholeSecondFromTheBase)
{
    startRun(10, 0);
    EXPECT_TRUE(loop.armed());
    EXPECT_EQ(loop.msToNextStep(), 1000);
    passAt(400); // an early wake-up re-arms for the remainder
    EXPECT_EQ(loop.msToNextStep(), 600);
    passAt(1003); // a pass 3 ms late still aims at the boundary, not 1000 ms later
    EXPECT_EQ(loop.msToNextStep(), 997);
    passAt(4100); // after a skip, the next boundary is the one after the current second
    EXPECT_EQ(loop.msToNextStep(), 900);
}

TEST_F(TimerLoopTest, AimsTheWakeUpAtTheBoundaryNotPastIt)
{
    startRun(10, 0);
    EXPECT_EQ(loop.armedMs(), 1000);
    // 400.7 ms in: 599.3 ms are left, so the wake-up is armed for 599 ms, never 600.
    clock.setUs((start + 400) * 1000 + 700);
    loop.pass();
    EXPECT_EQ(loop.armedMs(), 599);
    // Less than a millisecond left: the next pass comes at once and finds the second.
    clock.setUs((start + 999) * 1000 + 500);
    loop.pass();
    EXPECT_TRUE(hooks.log.isEmpty());
    EXPECT_EQ(loop.armedMs(), 0);
    clock.setUs((start + 1000) * 1000 + 100);
    loop.pass();
    EXPECT_EQ(hooks.log.first(), "time 00:00:01");
    EXPECT_EQ(loop.armedMs(), 999);
}

TEST_F(TimerLoopTest, LongRunsNeitherWrapNorDrift)
{
    // 30 days, far beyond 2^31 ms, from a clock origin beyond 2^32 ms.
    const qint64 origin = (qint64(1) << 33) + 123;
    clock.set(origin);
    state.flagTimer = true;
    state.intervalSec = 10;
    state.secOpt = 0;
    loop.begin(1000);
    const qint64 thirtyDays = qint64(30) * 24 * 3600 * 1000;
    clock.set(origin + thirtyDays + 999);
    loop.pass();
    EXPECT_EQ(state.elapsedSec, 30 * 24 * 3600);
    EXPECT_EQ(hooks.log.first(), "time 720:00:00");
    EXPECT_EQ(hooks.log.last(), "count 0");
    EXPECT_EQ(loop.msToNextStep(), 1);
}

TEST_F(TimerLoopTest, TellsEachNextSecondOnceWithItsBoundary)
{
    startRun(3, 0);
    EXPECT_EQ(hooks.next, QStringList({"1 at 6000"}));
    passAt(400); // early: the same boundary again, not told twice
    passAt(1000);
    passAt(2003);
    // Late: seconds 4 and 5 are skipped, so the next one told is 6, at position 0.
    passAt(5200);
    EXPECT_EQ(hooks.next, QStringList({"1 at 6000", "2 at 7000", "0 at 8000", "0 at 11000"}));
    state.flagTimer = false;
    loop.end();
    passAt(6000);
    EXPECT_EQ(hooks.next.size(), 4);
}

// A cue the sound wants ahead: one more wake-up its lead before the boundary hands it over, and
// the pass at the boundary shows the time without it. Seconds 7 (lead 60 ms) and 8 (none).
TEST_F(TimerLoopTest, ACueWithALeadIsHandedOverThatMuchBeforeItsBoundary)
{
    hooks.leads = {{7, 60}};
    startRun(10, 0);
    for (qint64 ms = 1000; ms <= 6000; ms += 1000)
        passAt(ms);
    EXPECT_EQ(loop.armedMs(), 940);
    hooks.log.clear();
    passAt(6939); // a wake-up a fraction early still hands it over
    EXPECT_EQ(hooks.log, QStringList({"ahead 7 at 12000"}));
    EXPECT_EQ(loop.armedMs(), 61);
    passAt(6990); // any other early pass hands nothing over again
    passAt(7000);
    EXPECT_EQ(hooks.log, QStringList({"ahead 7 at 12000", "time 00:00:07"}));
    // Second 8 has no lead: one wake-up, at its boundary, with its cue.
    EXPECT_EQ(loop.armedMs(), 1000);
    passAt(8000);
    EXPECT_EQ(hooks.log.mid(2), QStringList({"time 00:00:08", "count 8"}));
}

// When the cue cannot go ahead, or its wake-up comes too late, the pass plays it as usual; the
// run's end takes back a cue handed over for a boundary not reached yet, and only that.
TEST_F(TimerLoopTest, ACueNotHandedOverIsPlayedAtItsBoundaryAndOneHandedOverIsWithdrawnByTheEnd)
{
    struct Case
    {
        const char *name;
        bool takesAhead;
        qint64 wakeMs; // when the wake-up aimed at 6940 comes
        qint64 endMs;  // when the run ends, or -1 for a pass at 7000
        QStringList expected;
    };
    const Case cases[] = {
        {"refused", false, 6940, -1, {"ahead 7 at 12000 refused", "time 00:00:07", "count 7"}},
        {"late wake-up", true, 7005, -1, {"time 00:00:07", "count 7"}},
        {"ended before the boundary", true, 6940, 6990, {"ahead 7 at 12000", "withdrawn 12000"}},
        {"ended on the boundary before its pass", true, 6940, 7000, {"ahead 7 at 12000"}},
        {"ended with nothing handed over", false, 6940, 6990, {"ahead 7 at 12000 refused"}},
    };
    for (const Case &c : cases) {
        RecordingHooks recording;
        recording.leads = {{7, 60}};
        recording.takesAhead = c.takesAhead;
        ManualClock manual;
        TimerState run;
        TimerLoop cues(run, manual, recording, recording);
        manual.set(start);
        run.flagTimer = true;
        run.intervalSec = 10;
        run.secOpt = 0;
        cues.begin(1000);
        for (qint64 ms = 1000; ms <= 6000; ms += 1000) {
            manual.set(start + ms);
            cues.pass();
        }
        recording.log.clear();
        manual.set(start + c.wakeMs);
        cues.pass();
        if (c.endMs < 0) {
            manual.set(start + 7000);
            cues.pass();
        } else {
            manual.set(start + c.endMs);
            run.flagTimer = false;
            cues.end();
        }
        EXPECT_EQ(recording.log, c.expected) << c.name;
    }
}

TEST(ElapsedText, FormatsHoursMinutesSeconds)
{
    const struct
    {
        qint32 sec;
        const char *text;
    } cases[] = {{0, "00:00:00"},      {59, "00:00:59"},
                 {60, "00:01:00"},     {3723, "01:02:03"},
                 {86399, "23:59:59"},  {360000, "100:00:00"},
                 {359999, "99:59:59"}, {2147483647, "596523:14:07"}};
    for (const auto &c : cases)
        EXPECT_EQ(elapsedText(c.sec), QString::fromLatin1(c.text)) << c.sec;
}

TEST(SystemClock, NeverGoesBackwards)
{
    SystemClock clock;
    qint64 last = clock.nowMs();
    for (int i = 0; i < 100000; ++i) {
        const qint64 now = clock.nowMs();
        ASSERT_GE(now, last);
        last = now;
    }
}

} // namespace
