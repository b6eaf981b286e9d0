/*
 * Implements window timers twice: over QTimer for the running program, and over a simulated clock.
 * Simulated timers register themselves with their owner, which keeps plain pointers and does not
 * own them. Each stores the moment it is next due, and advance() repeatedly picks the earliest
 * one, moves the clock there and runs its handler.
 */
#include "window_timer.h"

#include <QTimer>
#include <algorithm>

namespace {

class QtWindowTimer final : public WindowTimer
{
public:
    explicit QtWindowTimer(std::function<void()> onTimer)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, std::move(onTimer));
    }
    void setInterval(int ms) override { timer_.setInterval(ms); }
    int interval() const override { return timer_.interval(); }
    void setEnabled(bool enabled) override
    {
        if (enabled)
            timer_.start();
        else
            timer_.stop();
    }
    bool isEnabled() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class QtWindowTimers final : public WindowTimers
{
public:
    std::unique_ptr<WindowTimer> create(std::function<void()> onTimer) override
    {
        return std::make_unique<QtWindowTimer>(std::move(onTimer));
    }
};

} // namespace

WindowTimers &qtWindowTimers()
{
    static QtWindowTimers timers; // holds no state: it only makes timers
    return timers;
}

class ManualWindowTimers::Timer final : public WindowTimer
{
public:
    Timer(ManualWindowTimers &owner, std::function<void()> onTimer)
        : owner_(&owner), onTimer_(std::move(onTimer)), order_(owner.created_++)
    {
        owner.timers_.push_back(this);
    }
    ~Timer() override
    {
        if (owner_)
            std::erase(owner_->timers_, this);
    }
    void setInterval(int ms) override
    {
        interval_ = ms;
        // A running timer starts a new period from the current moment: changed to 50 at time 120,
        // it is next due at 170.
        if (enabled_)
            due_ = owner_->now_ + interval_;
    }
    int interval() const override { return interval_; }
    void setEnabled(bool enabled) override
    {
        enabled_ = enabled && owner_;
        if (enabled_)
            due_ = owner_->now_ + interval_;
    }
    bool isEnabled() const override { return enabled_; }

    ManualWindowTimers *owner_;
    std::function<void()> onTimer_;
    quint64 order_;
    int interval_ = 0;
    bool enabled_ = false;
    qint64 due_ = 0;
};

ManualWindowTimers::~ManualWindowTimers()
{
    // Timers may outlive their owner. Clearing the pointer keeps their destructors from touching
    // the list, and they can't be enabled again.
    for (Timer *t : timers_) {
        t->owner_ = nullptr;
        t->enabled_ = false;
    }
}

std::unique_ptr<WindowTimer> ManualWindowTimers::create(std::function<void()> onTimer)
{
    return std::make_unique<Timer>(*this, std::move(onTimer));
}

void ManualWindowTimers::advance(qint64 ms)
{
    const qint64 end = now_ + ms;
    for (;;) {
        // The next period due, looked up afresh each time: a handler may change any timer.
        Timer *next = nullptr;
        for (Timer *t : timers_) {
            // A period of zero or less would never move due_ past end, so the loop would not
            // finish.
            if (!t->enabled_ || t->interval_ <= 0 || t->due_ > end)
                continue;
            if (!next || t->due_ < next->due_ ||
                (t->due_ == next->due_ && t->order_ < next->order_))
                next = t;
        }
        if (!next)
            break;
        now_ = next->due_;
        // Counted from the due moment, not from end: with interval 100, advance(250) from 0 fires
        // at 100 and 200 and leaves 300 due. Done before the handler, so a restart or new interval
        // set there is not overwritten.
        next->due_ += next->interval_;
        next->onTimer_(); // last: it may destroy the timer
    }
    now_ = end;
}
