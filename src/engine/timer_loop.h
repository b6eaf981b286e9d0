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
    // How long before the boundary of the second at this position its cue should be handed to
    // the sound (playCountAhead) so that it is heard exactly on it; 0 when the cue is played by
    // the pass at the boundary, as usual.
    virtual qint64 cueLeadMs(qint32 position) const
    {
        Q_UNUSED(position);
        return 0;
    }
    // The cue of the second at this position, handed over cueLeadMs before its boundary to sound
    // on it. False when it could not be placed there: the pass at the boundary then plays it.
    virtual bool playCountAhead(qint32 position, qint64 boundaryMs)
    {
        Q_UNUSED(position);
        Q_UNUSED(boundaryMs);
        return false;
    }
    // The run ended before this boundary, whose cue was handed over ahead: it must not sound.
    virtual void cueWithdrawn(qint64 boundaryMs) { Q_UNUSED(boundaryMs); }
};

// The tick loop of a timer run. It never polls: after each pass a precise single-shot timer is
// armed for the next whole-second boundary measured from the base, and the pass runs when it
// fires. Each pass derives the elapsed second from the clock, so nothing drifts, and a late pass
// processes only the current second: the seconds in between get no display, dial or cue.
//
// Where the sound can place a cue exactly on its boundary when it has it a little ahead (a sound
// server that writes ahead), a second with a cue gets one more wake-up, the hooks' cue lead
// before its boundary, which hands the cue over; the pass at the boundary then shows the time
// and leaves the cue out. Ending the run before that boundary takes the cue back.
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
    // The step k's position in the interval (one second per step).
    qint32 positionOf(qint64 k) const;
    qint64 nextBoundaryMs() const; // base + step x (k + 1), on the clock's own scale

    TimerState &state_;
    const Clock &clock_;
    TimerHooks &hooks_;
    QTimer wake_;
    qint64 base_ = 0;
    qint64 k_ = 0;
    qint64 toldK_ = -1;   // the step whose boundary nextSecond was last told
    qint64 triedK_ = -1;  // the step whose cue was last offered ahead
    qint64 handedK_ = -1; // the step whose cue was handed over ahead (and taken)
    qint32 step_ = 1000;
};

// "hh:mm:ss" with at least two digits per field; the hours grow beyond two digits.
QString elapsedText(qint32 elapsedSec);
