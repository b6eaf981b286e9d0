#pragma once

#include "clock.h"
#include "timer_state.h"

#include <QObject>
#include <QString>
#include <QTimer>

// What a processed second does, in this order: the time display, the dial, the cue.
class TimerHooks
{
public:
    virtual ~TimerHooks() = default;
    virtual void showTime(const QString &text) = 0;
    virtual void dialStep() = 0;                       // only called while a progress mode is set
    virtual bool progressShown() const = 0;            // progressMode >= 1
    virtual void playCount(qint32 position) = 0;       // secOpt <= 3
    virtual void playCountSecOpt(qint32 position) = 0; // secOpt >= 4
    // The next second to be processed: its position in the interval and its boundary on the
    // clock, told once each time the wake-up aims at a new boundary, so whatever sounds there
    // can get ready in time.
    virtual void nextSecond(qint32 position, qint64 boundaryMs)
    {
        Q_UNUSED(position);
        Q_UNUSED(boundaryMs);
    }
};

// The tick loop of a timer run. It never polls: after each pass a precise single-shot timer is
// armed for the next whole-second boundary measured from the base, and the pass runs when it
// fires. Each pass derives the elapsed second from the clock, so nothing drifts, and a late pass
// processes only the current second: the seconds in between get no display, dial or cue.
class TimerLoop : public QObject
{
    Q_OBJECT
public:
    TimerLoop(TimerState &state, const Clock &clock, TimerHooks &hooks, QObject *parent = nullptr);

    // Reads the base and arms the first wake-up. flagTimer must already be true.
    void begin(qint32 stepMs = 1000);
    // Disarms the wake-up; after it nothing more is processed. Call after clearing flagTimer.
    void end();

    // One pass of the loop; the wake-up timer calls it, tests call it directly.
    void pass();

    bool armed() const { return wake_.isActive(); }
    // What the wake-up was last armed for, in milliseconds.
    int armedMs() const { return wake_.interval(); }
    // Milliseconds from now to the next step boundary (what the wake-up is armed for).
    qint64 msToNextStep() const;

private:
    void arm();
    qint64 nextBoundaryMs() const; // base + step x (k + 1), on the clock's own scale

    TimerState &state_;
    const Clock &clock_;
    TimerHooks &hooks_;
    QTimer wake_;
    qint64 base_ = 0;
    qint64 k_ = 0;
    qint64 toldK_ = -1; // the step whose boundary nextSecond was last told
    qint32 step_ = 1000;
};

// "hh:mm:ss" with at least two digits per field; the hours grow beyond two digits.
QString elapsedText(qint32 elapsedSec);
