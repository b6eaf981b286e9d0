// The tick loop on the real clock in a real event loop: the wake-up fires, and each pass
// processes the second that is due. On a loaded machine a pass can come late, and a pass that
// comes over a step late rightly processes only the current second (the tick loop's own tests
// show that with the test clock), so these cases judge what no lateness excuses: a second early,
// twice or out of order, a second that shows another second's time or plays another position.
#include "engine/timer_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps each processed second with the clock's time at its pass.
class TimedHooks final : public TimerDisplay, public TimerCues
{
public:
    struct Processed
    {
        QString time;
        qint32 position = -1;
        qint64 atMs = 0;
    };

    explicit TimedHooks(const Clock &clock) : clock_(clock) {}
    void showTime(const QString &text) override { seconds.push_back({text, -1, clock_.nowMs()}); }
    void dialStep() override {}
    bool progressShown() const override { return false; }
    void PlayCount(qint32 position) override { seconds.back().position = position; }
    void PlayCountSecOpt(qint32 position) override { seconds.back().position = position; }

    std::vector<Processed> seconds;

private:
    const Clock &clock_;
};

TEST(TimerLoopRealTime, ProcessesEachSecondOnceInTheEventLoop)
{
    SystemClock clock;
    TimerState state;
    TimedHooks hooks(clock);
    TimerLoop loop(state, clock, hooks, hooks);
    state.flagTimer = true;
    state.intervalSec = 3;
    const qint32 stepMs = 100;            // 100 ms steps keep the test short
    const qint64 beganMs = clock.nowMs(); // the loop's base is read at or after this
    loop.begin(stepMs);
    QElapsedTimer t;
    t.start();
    while (hooks.seconds.size() < 10 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    state.flagTimer = false;
    loop.end();

    ASSERT_GE(hooks.seconds.size(), 10u) << "the wake-up stopped coming";
    qint32 previous = 0;
    for (const TimedHooks::Processed &p : hooks.seconds) {
        const QStringList hms = p.time.split(u':');
        ASSERT_EQ(hms.size(), 3) << p.time.toStdString();
        const qint32 second = hms[0].toInt() * 3600 + hms[1].toInt() * 60 + hms[2].toInt();
        const std::string at = p.time.toStdString();
        EXPECT_GT(second, previous) << at << " came after second " << previous;
        EXPECT_EQ(p.time, elapsedText(second)) << at;
        // Second 1 plays position 1, second 3 position 0 (interval 3): the cue of its own second.
        EXPECT_EQ(p.position, second % 3) << at;
        EXPECT_GE(p.atMs, beganMs + qint64(second) * stepMs) << at << " was processed early";
        previous = second;
    }
}

} // namespace
