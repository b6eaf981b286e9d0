#pragma once

#include <QtGlobal>

// The timer's only time source: milliseconds since an arbitrary origin, 64-bit, never decreasing,
// and counting time spent in suspend, so a run that sleeps through a lid close shows the true
// elapsed time afterwards and never wraps.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
};

// CLOCK_BOOTTIME on Linux (monotonic, includes suspend); the steady clock elsewhere.
class SystemClock final : public Clock
{
public:
    qint64 nowMs() const override;
};

// A clock that tests move by hand.
class ManualClock final : public Clock
{
public:
    qint64 nowMs() const override { return now_; }
    void set(qint64 ms) { now_ = ms; }
    void advance(qint64 ms) { now_ += ms; }

private:
    qint64 now_ = 0;
};
