#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs one after another on a thread of its own: the output's opens and closes (an open
// through a desktop sound server takes up to 30 ms, a close may wait for a driver's thread that
// a suspended sink holds for seconds) and the start-up check, so none of them holds up the
// interface thread; the decoder has one of its own for the Waves too long to decode at once.
//
// Threads: post(), postLast() and finish() are called from one owning thread (the interface
// thread); the jobs run on the worker. mutex_ guards every field but thread_, which only the
// owning thread touches.
class SerialWorker
{
public:
    // atExit runs on the worker thread as it ends (SDL frees what it keeps per thread only for
    // its own threads, so the owner of SDL's calls cleans up there).
    explicit SerialWorker(std::function<void()> atExit = {}) : atExit_(std::move(atExit)) {}
    ~SerialWorker() { finish(0); }
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    // Queues a job; ignored once finish() was called.
    void post(std::function<void()> job);
    // After a finish() that timed out: the left thread's last job, which may delete the worker
    // itself (the thread touches nothing of it afterwards).
    void postLast(std::function<void()> job);
    // Lets the queued jobs finish for at most timeoutMs, then stops the thread. False when a job
    // is still running: the thread is then left to itself and must not outlive what it uses.
    bool finish(int timeoutMs);

private:
    void run();

    struct Job
    {
        std::function<void()> run;
        bool last;
    };

    std::function<void()> atExit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    bool exited_ = false;
    std::thread thread_;
};
