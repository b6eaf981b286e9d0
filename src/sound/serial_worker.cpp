/*
 * Runs queued jobs in order on one thread, which the first post() starts. Each job runs with the
 * mutex released, so posting never waits for a running job. finish() refuses further posts, then
 * joins the thread once the queue has drained or detaches it on timeout.
 */
#include "serial_worker.h"

#include <chrono>

void SerialWorker::post(std::function<void()> job)
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    jobs_.push_back({std::move(job), false});
    if (!thread_.joinable())
        thread_ = std::thread([this] {
            // Copied first: the last job may delete the worker.
            const std::function<void()> atExit = atExit_;
            run();
            if (atExit)
                atExit();
        });
    wake_.notify_all();
}

void SerialWorker::postLast(std::function<void()> job)
{
    std::unique_lock lock(mutex_);
    if (exited_) {
        // The stuck job returned in the meantime and the thread is gone.
        lock.unlock();
        // Unlocked first, since the job may destroy this worker and its mutex.
        job();
        return;
    }
    jobs_.push_back({std::move(job), true});
    wake_.notify_all();
}

bool SerialWorker::finish(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    const bool done = idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [this] { return jobs_.empty() && !busy_; });
    lock.unlock();
    if (!thread_.joinable())
        return true;
    if (done) {
        thread_.join();
        return true;
    }
    thread_.detach();
    return false;
}

void SerialWorker::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Stopping alone does not end the loop; jobs still queued run first.
        if (jobs_.empty()) {
            exited_ = true;
            idle_.notify_all();
            return;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set before unlocking, so finish() cannot mistake an empty queue for an idle thread.
        busy_ = true;
        lock.unlock();
        if (job.last) {
            // The job and the released lock are locals, so returning touches no member.
            job.run();
            return;
        }
        job.run();
        lock.lock();
        busy_ = false;
        if (jobs_.empty())
            idle_.notify_all();
    }
}
