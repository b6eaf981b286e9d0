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
    // The same clock in microseconds, where it has them: nowUs() / 1000 == nowMs(). The tick
    // loop counts in milliseconds and uses this only to aim its wake-up at the boundary.
    virtual qint64 nowUs() const { return nowMs() * 1000; }
};

// CLOCK_BOOTTIME on Linux (monotonic, includes suspend); the steady clock elsewhere.
class SystemClock final : public Clock
{
public:
    qint64 nowMs() const override { return nowUs() / 1000; }
    qint64 nowUs() const override;
};

// A clock that tests move by hand.
class ManualClock final : public Clock
{
public:
    qint64 nowMs() const override { return nowUs_ / 1000; }
    qint64 nowUs() const override { return nowUs_; }
    void set(qint64 ms) { nowUs_ = ms * 1000; }
    void setUs(qint64 us) { nowUs_ = us; }
    void advance(qint64 ms) { nowUs_ += ms * 1000; }

private:
    qint64 nowUs_ = 0;
};
