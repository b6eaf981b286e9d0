#pragma once

// What the two halves of the libpulse output share: the server connection (pulse_context.cpp)
// and the playback stream (pulse_output.cpp). Only those two files include it.

#include "sound/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <time.h>

namespace pulse_detail {

inline qint64 monotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The main loop's lock for one scope (never on the main loop thread itself).
class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop *loop) : loop_(loop)
    {
        pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *loop_;
};

inline QString pulseError(pa_context *context)
{
    return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN));
}

} // namespace pulse_detail

// Waits on the main loop, its lock held, until done() or timeoutMs pass; true when done().
template <typename Done> bool PulseOutput::waitFor(Done done, int timeoutMs)
{
    timedOut_ = false;
    pa_time_event *timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *self) {
            auto *output = static_cast<PulseOutput *>(self);
            output->timedOut_ = true;
            pa_threaded_mainloop_signal(output->loop_, 0);
        },
        this);
    while (!done() && !timedOut_)
        pa_threaded_mainloop_wait(loop_);
    if (timer)
        pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return done();
}
