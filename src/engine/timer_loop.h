#pragma once

#include "clock.h"
#include "timer_hooks.h"
#include "timer_state.h"

#include <QObject>
#include <QString>
#include <QTimer>

// The tick loop of a timer run. It never polls: after each pass a precise single-shot timer is
// armed for the next whole-second boundary measured from the base, and the pass runs when it
// fires. Each pass derives the elapsed second from the clock, so nothing drifts, and a late pass
// processes only the current second: the seconds in between get no display, dial or cue.
//
// Where the sound can place a cue exactly on its boundary when it has it a little ahead (a sound
// server that writes ahead), a second with a cue gets one more wake-up, the cues' cue lead
// before its boundary, which hands the cue over; the pass at the boundary then shows the time
// and leaves the cue out. Ending the run before that boundary takes the cue back.
//
// The display and the cues are two parts (timer_hooks.h): the window shows the time and the
// dial, the cue players play the cues.
class TimerLoop : public QObject
{
    Q_OBJECT
public:
    TimerLoop(TimerState &state, const Clock &clock, TimerDisplay &display, TimerCues &cues,
              QObject *parent = nullptr);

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
    TimerDisplay &display_;
    TimerCues &cues_;
    QTimer wake_;
    qint64 base_ = 0;
    qint64 k_ = 0;
    qint64 toldK_ = -1;   // the step whose boundary prepare was last told
    qint64 triedK_ = -1;  // the step whose cue was last offered ahead
    qint64 handedK_ = -1; // the step whose cue was handed over ahead (and taken)
    qint32 step_ = 1000;
};

// "hh:mm:ss" with at least two digits per field; the hours grow beyond two digits.
QString elapsedText(qint32 elapsedSec);
