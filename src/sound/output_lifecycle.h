#pragma once

#include "engine/clock.h"

#include <QObject>
#include <QTimer>

// What OutputLifecycle opens and closes: the real devices' audio output, or a test's fake.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;
    // Both may finish later (on a worker thread); outputOpen() counts an output being opened.
    virtual void openOutput() = 0;
    virtual void closeOutput() = 0;
    virtual bool outputOpen() const = 0;
    // Milliseconds until everything written to the output has left the speaker: 0 once it
    // has, -1 while that is not known yet (an open still under way, a song still being
    // rendered). The output calls OutputLifecycle::update() when it comes to know.
    virtual qint64 msUntilSilent() const = 0;
    // Called at each look while open, before outputLost(): an output that tells a stall by
    // watching its timeline from one look to the next takes its look here.
    virtual void lookAtFlow() {}
    // Open, but the device stopped taking sound (the server went away, a sink that hangs), as
    // seen at the last lookAtFlow().
    virtual bool outputLost() const { return false; }
};

// Keeps the audio output open only while something sounds or is about to. The tick loop says
// by which boundary the next cue is due; the output is opened the lead time before it (on a precise
// single-shot timer of its own) and closed when the last sound written to it has been played,
// unless the next opening would come within the hold time anyway. The output says when that
// is, so one timer is armed for the close; only a long sound is looked at in between (lookMs),
// and while the output is closed and nothing is due, nothing is armed at all.
class OutputLifecycle final : public QObject
{
    Q_OBJECT
public:
    // The lead covers an open on a desktop sound server (up to about 30 ms through
    // pipewire-pulse) and the first buffers reaching it, with room for a loaded machine. An
    // output whose sound takes longer to start flowing after an open says so (setLeadMs).
    static constexpr qint64 defaultLeadMs = 150;
    // The tick loop tells the cues this far ahead, which bounds the lead.
    static constexpr qint64 maxLeadMs = 2500;
    // Closing and opening again costs about what 200 ms of an open output's wake-ups cost.
    static constexpr qint64 defaultHoldMs = 200;
    // While something plays longer than this, or of a length not known yet (a song being
    // rendered), the output is looked at this often, so a device that went away or stalled
    // meanwhile without telling (PipeWire's, a server that stands still) is noticed within
    // about a second. Cues shorter than this cost no look at all.
    static constexpr int lookMs = 500;
    // The close timer is never armed shorter than this: an output that reports a few
    // milliseconds left again and again (its device stands still) costs a wake-up each time.
    static constexpr int shortestArmMs = 10;
    // A cue's boundary counts as due until this long after it, so the output is not closed
    // between the boundary and the pass that plays its cue.
    static constexpr qint64 graceMs = 250;

    OutputLifecycle(const Clock &clock, AudioOutput &output, QObject *parent = nullptr);

    // A cue is due at this boundary (milliseconds on the clock).
    void cueDue(qint64 boundaryMs);
    // Something was played or queued: its end is to be waited for. A cue placed ahead on its
    // boundary names it: that boundary's cue has been taken care of before it came.
    void soundStarted(qint64 placedForMs = -1);
    // Decides what to do now and arms the next look; the timer calls it, the output calls it
    // when what it plays changed, tests call it directly.
    void update();
    // Disarms the timer for good (the devices are going away).
    void stop() { wake_.stop(); }

    // The output stays open when the next opening is due within this (defaultHoldMs unless
    // the output says otherwise).
    void setHoldMs(qint64 ms) { holdMs_ = ms; }
    qint64 holdMs() const { return holdMs_; }
    // How long before a due boundary the output is opened (defaultLeadMs up to maxLeadMs).
    void setLeadMs(qint64 ms);
    qint64 leadMs() const { return leadMs_; }

    qint64 dueMs() const { return due_; }
    bool armed() const { return wake_.isActive(); }
    int armedMs() const { return wake_.interval(); }

private:
    void arm(qint64 ms);

    const Clock &clock_;
    AudioOutput &output_;
    QTimer wake_;
    qint64 due_ = -1;
    qint64 holdMs_ = defaultHoldMs;
    qint64 leadMs_ = defaultLeadMs;
};
