#pragma once

// What a processed second of a timer run does, in this order: the time display, the dial, the
// cue. The tick loop calls two parts: the display, which the window shows, and the cues, which
// the sound layer's cue players play themselves, so nothing has to hand the cues on.

#include <QString>
#include <QtGlobal>

// The display part: the elapsed time and the progress dial.
class TimerDisplay
{
public:
    virtual ~TimerDisplay() = default;
    virtual void showTime(const QString &text) = 0;
    virtual void dialStep() = 0;            // only called while a progress mode is set
    virtual bool progressShown() const = 0; // progressMode >= 1
};

// The cue part: the cue of each processed second, and what lets it sound exactly on its
// boundary where the sound needs it a little ahead.
class TimerCues
{
public:
    virtual ~TimerCues() = default;
    virtual void PlayCount(qint32 position) = 0;       // secOpt <= 3
    virtual void PlayCountSecOpt(qint32 position) = 0; // secOpt >= 4
    // The next second to be processed: its position in the interval and its boundary on the
    // clock, told once each time the wake-up aims at a new boundary, so whatever sounds there
    // can get ready in time.
    virtual void prepare(qint32 position, qint64 boundaryMs)
    {
        Q_UNUSED(position);
        Q_UNUSED(boundaryMs);
    }
    // How long before the boundary of the second at this position its cue should be handed over
    // (playAhead) so that it is heard exactly on it; 0 when the cue is played by the pass at the
    // boundary, as usual.
    virtual qint64 cueLeadMs(qint32 position) const
    {
        Q_UNUSED(position);
        return 0;
    }
    // The cue of the second at this position, handed over cueLeadMs before its boundary to sound
    // on it. False when it could not be placed there: the pass at the boundary then plays it.
    virtual bool playAhead(qint32 position, qint64 boundaryMs)
    {
        Q_UNUSED(position);
        Q_UNUSED(boundaryMs);
        return false;
    }
    // The run ended before this boundary, whose cue was handed over ahead: it must not sound.
    virtual void withdrawAhead(qint64 boundaryMs) { Q_UNUSED(boundaryMs); }
};
