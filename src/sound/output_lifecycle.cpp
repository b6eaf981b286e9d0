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

void OutputLifecycle::soundStarted()
{
    // The cue of the due boundary is the one that just sounded.
    if (due_ >= 0 && clock_.nowMs() >= due_)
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

    if (output_.outputOpen() && output_.outputLost())
        output_.closeOutput(); // and opened again below or for the next cue
    if (dueSoon && !output_.outputOpen())
        output_.openOutput();

    if (output_.outputOpen()) {
        const bool keep = due_ >= 0 && toOpen <= holdMs_;
        if (!keep && output_.outputSilent()) {
            output_.closeOutput();
        } else {
            arm(checkMs);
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
    // Takes effect at the next look (cueDue and the open output's checks look at once).
    leadMs_ = std::clamp(ms, defaultLeadMs, maxLeadMs);
}

void OutputLifecycle::arm(qint64 ms)
{
    wake_.start(int(std::clamp<qint64>(ms, 0, 24 * 3600 * 1000)));
}
