#pragma once

#include <QtGlobal>
#include <atomic>
#include <deque>

// Whether sound flows through an open output: how long it took to start after the open (a
// sound server's suspended sink may take seconds to wake), and whether it stopped (a server
// that stands still). Two halves, one per side of the output.

// The driver's half: told of every buffer the device takes, it measures the longest pause
// between the first buffers of an open and says once when the sound flows.
//
// Threads: reset() on the worker before the device starts; mixed() on the driver's thread;
// the fields are that thread's alone between the two.
class FlowMeter
{
public:
    // Buffers that tell how long the sound took to start flowing.
    static constexpr int warmMixes = 8;

    void reset();
    // After each buffer: true once per open, when warmMixes buffers have flowed; *pauseMs is
    // then the longest pause between them.
    bool mixed(qint64 nowNs, qint64 *pauseMs);

private:
    int mixes_ = 0;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
};

// The devices' half, on the interface thread: learns the lead time a waking sink needs and
// tells a stalled output.
class FlowMonitor
{
public:
    // A pause of warmUpMs or more at the start of an open is remembered (the longest of the
    // last warmUpsKept opens) and added to the usual lead before a cue's boundary.
    static constexpr qint64 warmUpMs = 200;
    static constexpr size_t warmUpsKept = 4;
    // An open output whose timeline has not moved for this long has lost its device. Just
    // after an open a sound server may hold the sound for two seconds before it starts to flow
    // (PulseAudio's null sink, woken from suspend, sleeps one whole block first): until it
    // flows, an output on a server is given serverStalledMs.
    static constexpr qint64 stalledMs = 500;
    static constexpr qint64 serverStalledMs = 4000;

    // The sound of an open flowed after a pause of this long.
    void flowed(qint64 pauseMs);
    // How much longer than the usual lead the output is to be opened before a boundary.
    qint64 warmUpLeadMs() const;

    // A new open: the timeline starts to be watched afresh.
    void opened(qint64 nowMs);
    // The timeline stands at nowFrame while sound is still to be played: true when it stood
    // there at the last look too, and that look was long enough ago.
    bool stalled(qint64 nowMs, qint64 nowFrame, bool flowing, bool onServer);
    // The timeline stands at nowFrame with nothing to play: an output may stop its timeline
    // then (a libpulse stream that has played everything), which is no stall.
    void idle(qint64 nowMs, qint64 nowFrame);

private:
    std::deque<qint64> recentPausesMs_;
    qint64 lastFrame_ = -1;
    qint64 lastMoveMs_ = 0;
};
