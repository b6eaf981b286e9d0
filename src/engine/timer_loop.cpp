#include "timer_loop.h"

#include <iterator>

TimerLoop::TimerLoop(TimerState &state, const Clock &clock, TimerDisplay &display, TimerCues &cues,
                     QObject *parent)
    : QObject(parent), state_(state), clock_(clock), display_(display), cues_(cues)
{
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, &TimerLoop::pass);
}

void TimerLoop::begin(qint32 stepMs)
{
    step_ = stepMs > 0 ? stepMs : 1000;
    base_ = clock_.nowMs();
    k_ = 0;
    toldK_ = -1;
    triedK_ = -1;
    handedK_ = -1;
    arm();
}

void TimerLoop::end()
{
    wake_.stop();
    // A cue handed over for a boundary the clock has not reached yet has not sounded.
    if (handedK_ == k_ + 1 && clock_.nowMs() < nextBoundaryMs())
        cues_.withdrawAhead(nextBoundaryMs());
    handedK_ = -1;
}

qint32 TimerLoop::positionOf(qint64 k) const
{
    return qint32(k % state_.intervalSec);
}

qint64 TimerLoop::nextBoundaryMs() const
{
    return base_ + qint64(step_) * (k_ + 1);
}

qint64 TimerLoop::msToNextStep() const
{
    const qint64 left = nextBoundaryMs() - clock_.nowMs();
    return left > 0 ? left : 0;
}

void TimerLoop::arm()
{
    // The whole milliseconds left, counted from a microsecond reading so the wake-up aims at the
    // boundary itself rather than up to a millisecond past it. A wake-up that comes a fraction
    // early finds the second not yet reached and simply arms again for the remainder (0 ms once
    // less than a millisecond is left).
    if (toldK_ != k_) {
        toldK_ = k_;
        // The position the pass at that boundary will derive.
        if (state_.intervalSec > 0)
            cues_.prepare(positionOf(k_ + 1), nextBoundaryMs());
    }
    qint64 aimUs = nextBoundaryMs() * 1000;
    if (triedK_ != k_ + 1 && state_.intervalSec > 0) {
        const qint64 leadMs = cues_.cueLeadMs(positionOf(k_ + 1));
        if (leadMs > 0)
            aimUs -= leadMs * 1000;
        else
            triedK_ = k_ + 1; // nothing to hand over ahead for this boundary
    }
    const qint64 leftUs = aimUs - clock_.nowUs();
    wake_.start(int(leftUs > 0 ? leftUs / 1000 : 0));
}

void TimerLoop::pass()
{
    if (!state_.flagTimer) {
        wake_.stop();
        return;
    }
    const qint64 diff = clock_.nowMs() - base_;
    if (diff >= qint64(step_) * (k_ + 1)) {
        const qint64 steps = diff / step_;
        state_.elapsedSec = qint32(steps);
        display_.showTime(elapsedText(state_.elapsedSec));
        if (display_.progressShown())
            display_.dialStep();
        const qint32 position = state_.elapsedSec % state_.intervalSec;
        if (handedK_ != steps) {
            if (state_.secOpt <= 3)
                cues_.PlayCount(position);
            else
                cues_.PlayCountSecOpt(position);
        }
        k_ = steps;
    } else if (triedK_ != k_ + 1) {
        // The wake-up a cue lead before the boundary: the cue is handed over now, to sound on it.
        triedK_ = k_ + 1;
        if (cues_.playAhead(positionOf(k_ + 1), nextBoundaryMs()))
            handedK_ = k_ + 1;
    }
    // The display or the cues may have ended the run (the window closing); then nothing more is
    // armed.
    if (state_.flagTimer)
        arm();
}

QString elapsedText(qint32 elapsedSec)
{
    // Digit by digit: this runs every second of a run, and QString::arg's number formatting (the
    // locale's code) was 3 % of the interface thread's time in one.
    const qint32 hours = elapsedSec / 3600;
    const qint32 minutes = (elapsedSec - hours * 3600) / 60;
    const qint32 seconds = elapsedSec % 60;
    // Filled from the end: the seconds, the minutes, then as many hour digits as there are.
    char16_t text[16];
    qsizetype at = std::size(text);
    for (const qint32 field : {seconds, minutes}) {
        text[--at] = char16_t(u'0' + field % 10);
        text[--at] = char16_t(u'0' + field / 10);
        text[--at] = u':';
    }
    qint32 rest = hours;
    do
        text[--at] = char16_t(u'0' + rest % 10);
    while ((rest /= 10) > 0);
    if (hours < 10)
        text[--at] = u'0';
    return QString(reinterpret_cast<const QChar *>(text + at), qsizetype(std::size(text)) - at);
}
