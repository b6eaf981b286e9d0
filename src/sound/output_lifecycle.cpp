#include "output_lifecycle.h"

#include <algorithm>

OutputLifecycle::OutputLifecycle(const Clock &clock, AudioOutput &output, QObject *parent)
    : QObject(parent), clock_(clock), output_(output)
{
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, &OutputLifecycle::update);
}

void OutputLifecycle::cueDue(qint64 boundaryMs)
{
    const qint64 now = clock_.nowMs();
    // An earlier boundary still in the future wins; one that has passed gives way.
    if (due_ < 0 || due_ + graceMs <= now || boundaryMs < due_)
        due_ = boundaryMs;
    update();
}

void OutputLifecycle::soundStarted(qint64 placedForMs)
{
    // The cue of the due boundary is the one that just sounded, or was placed on it.
    if (due_ >= 0 && (clock_.nowMs() >= due_ || placedForMs == due_))
        due_ = -1;
    update();
}

void OutputLifecycle::update()
{
    const qint64 now = clock_.nowMs();
    if (due_ >= 0 && due_ + graceMs <= now)
        due_ = -1;
    const qint64 toOpen = due_ >= 0 ? due_ - leadMs_ - now : -1;
    const bool dueSoon = due_ >= 0 && toOpen <= 0;

    if (output_.outputOpen()) {
        output_.lookAtFlow();
        if (output_.outputLost())
            output_.closeOutput(); // and opened again below or for the next cue
    }
    if (dueSoon && !output_.outputOpen())
        output_.openOutput();

    if (output_.outputOpen()) {
        const bool keep = due_ >= 0 && toOpen <= holdMs_;
        const qint64 untilSilent = output_.msUntilSilent();
        if (!keep && untilSilent == 0) {
            output_.closeOutput();
        } else {
            // The next moment the decision can change: the held cue's boundary has passed
            // (unless its cue comes first), or the last sound has been played; a long sound is
            // looked at meanwhile.
            const bool longSound = untilSilent < 0 || untilSilent > lookMs;
            if (keep)
                arm(longSound ? std::min<qint64>(due_ + graceMs - now, lookMs)
                              : due_ + graceMs - now);
            else
                arm(longSound ? lookMs : std::max<qint64>(untilSilent, shortestArmMs));
            return;
        }
    }
    if (due_ >= 0 && toOpen > 0)
        arm(toOpen);
    else
        wake_.stop();
}

void OutputLifecycle::setLeadMs(qint64 ms)
{
    // Takes effect at the next look (cueDue looks at once).
    leadMs_ = std::clamp(ms, defaultLeadMs, maxLeadMs);
}

void OutputLifecycle::arm(qint64 ms)
{
    wake_.start(int(std::clamp<qint64>(ms, 0, 24 * 3600 * 1000)));
}
