#pragma once

// What an output driver told while it was open, kept for the output's tests and its benchmark.

#include "sound/output_driver.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// The driver calls it on its own thread; a test or a benchmark reads it on its own. mutex_
// guards lost_ and orders each flowing with the waits for it.
class OutputEventsRecorder final : public OutputEvents
{
public:
    void outputFlowing(qint64 afterOpenMs) override
    {
        std::lock_guard guard(mutex_);
        flowingMs = afterOpenMs;
        ++flowings;
        changed_.notify_all();
    }
    void outputLost(const QString &why) override
    {
        std::lock_guard guard(mutex_);
        lost_ << why;
    }

    // Waits up to `timeout` for the sound to flow; whether it has.
    bool waitFlowing(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return flowings > 0; });
    }
    QStringList lostReasons() const
    {
        std::lock_guard guard(mutex_);
        return lost_;
    }

    std::atomic<qint64> flowingMs{-1}; // what the last outputFlowing said
    std::atomic<int> flowings{0};

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QStringList lost_;
};
