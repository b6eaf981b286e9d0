/*
 * Queues jobs under a mutex and runs them in batches, one queued call emptying the whole queue.
 */
#include "interface_mailbox.h"

void InterfaceMailbox::post(std::function<void()> job)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        wake = jobs_.empty();
        jobs_.push_back(std::move(job));
    }
    // One wake-up for the jobs posted before it runs.
    if (wake)
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void InterfaceMailbox::drain()
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run without the lock, so a job may itself post without deadlock.
        job();
    }
}
