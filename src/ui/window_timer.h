#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

// A window's periodic timer as the windows were designed with it: an interval, an enabled flag,
// and a handler that runs every interval while it is enabled. Enabling it starts the period
// afresh. Windows get their timers from a WindowTimers, so tests can drive them by hand: Qt 6.4
// has no fake timers.
class WindowTimer
{
public:
    virtual ~WindowTimer() = default;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

class WindowTimers
{
public:
    virtual ~WindowTimers() = default;
    // A new timer, disabled, that calls onTimer on each period. The handler may disable or
    // destroy any timer, its own included.
    virtual std::unique_ptr<WindowTimer> create(std::function<void()> onTimer) = 0;
};

// The real timers: precise Qt timers on the interface thread's event loop.
WindowTimers &qtWindowTimers();

// Timers for tests, on a clock of their own that only advance() moves. Timers due at the same
// moment fire in the order they were created.
class ManualWindowTimers final : public WindowTimers
{
public:
    ~ManualWindowTimers() override;
    std::unique_ptr<WindowTimer> create(std::function<void()> onTimer) override;

    // Moves the clock on by ms, firing every period that falls due on the way, in time order.
    void advance(qint64 ms);
    qint64 nowMs() const { return now_; }

private:
    class Timer;
    friend class Timer;
    qint64 now_ = 0;
    quint64 created_ = 0;
    std::vector<Timer *> timers_;
};
