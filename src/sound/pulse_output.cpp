#include "sound/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

qint64 monotonicUs()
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

QString pulseError(pa_context *context)
{
    return QString::fromUtf8(pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN));
}

} // namespace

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

// The main loop and the one context for the program's life: made, connected, told about the
// server, and made anew after the server went away.
PulseOutput::PulseOutput()
{
    loop_ = pa_threaded_mainloop_new();
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    pa_threaded_mainloop_set_name(loop_, "zenrik-pulse");
    pa_threaded_mainloop_start(loop_);
    LoopLock lock(loop_);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
    wakeEvent_ = api->io_new(
        api, wakeFd_, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api *, pa_io_event *, int, pa_io_event_flags_t, void *self) {
            static_cast<PulseOutput *>(self)->rewriteWanted();
        },
        this);
}

PulseOutput::~PulseOutput()
{
    {
        LoopLock lock(loop_);
        dropStream();
        dropContext();
        pa_threaded_mainloop_get_api(loop_)->io_free(wakeEvent_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    ::close(wakeFd_);
}

bool PulseOutput::connect(QString *whyNot)
{
    LoopLock lock(loop_);
    return ensureContext(whyNot);
}

bool PulseOutput::onPipeWire() const
{
    std::lock_guard guard(positionMutex_);
    return onPipeWire_;
}

QString PulseOutput::name() const
{
    std::lock_guard guard(positionMutex_);
    return onPipeWire_ ? serverName_ : QStringLiteral("PulseAudio");
}

bool PulseOutput::contextReady() const
{
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseOutput::ensureContext(QString *whyNot)
{
    if (contextReady())
        return true;
    // A context that failed (the server died or restarted) cannot connect again.
    dropContext();
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Zenrik");
    // As the desktop file and the installed icon are named, so that a desktop's mixer shows the
    // stream with the program's name and icon. The server keeps the volume a user gives it under
    // this id and gives it to the next stream: each group of cues opens a new one. No media
    // role: a server keeps the volume under the role first, so the program would share it with
    // every other program of that role (and the "event" role puts it under the desktop's switch
    // for alert sounds).
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, applicationId);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, applicationId);
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Zenrik", props);
    pa_proplist_free(props);
    if (!context_) {
        *whyNot = QStringLiteral("libpulse could not make a context");
        return false;
    }
    pa_context_set_state_callback(context_, contextStateChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *whyNot = pulseError(context_);
        dropContext();
        return false;
    }
    const bool settled = waitFor(
        [this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        answerTimeoutMs);
    if (!settled || !contextReady()) {
        *whyNot = settled ? pulseError(context_)
                          : QStringLiteral("the sound server did not answer within %1 ms")
                                .arg(answerTimeoutMs);
        dropContext();
        return false;
    }
    serverInfoDone_ = false;
    if (pa_operation *op = pa_context_get_server_info(context_, serverInfoArrived, this)) {
        waitFor([this] { return serverInfoDone_ || !contextReady(); }, answerTimeoutMs);
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    if (!serverInfoDone_ || !contextReady()) {
        *whyNot = QStringLiteral("the sound server did not tell what it is");
        dropContext();
        return false;
    }
    return true;
}

void PulseOutput::dropContext()
{
    if (!context_)
        return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseOutput::serverInfoArrived(pa_context *, const pa_server_info *info, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    if (info) {
        const QString serverName = QString::fromUtf8(info->server_name);
        std::lock_guard guard(output->positionMutex_);
        output->serverName_ = serverName;
        output->onPipeWire_ = serverName.contains(QLatin1String("PipeWire"));
    }
    output->serverInfoDone_ = true;
    pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseOutput::contextStateChanged(pa_context *context, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    pa_threaded_mainloop_signal(output->loop_, 0);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && output->stream_)
        output->lose(QStringLiteral("the sound server went away: ") + pulseError(context));
}

// The playback stream: opened around cue groups, written on the read index and fed as the
// server asks, its read index estimated for the devices.
namespace {

// Writes of a tenth of a second: one write of a whole group of cues came out garbled.
constexpr qint64 writeFrames = PulseOutput::rate / 10;
// A write that would append less than this ahead of the estimated read index is made on the read
// index instead: the estimate may be a block of pipewire-pulse's quantum (about 21 ms) off, and
// an append behind the read index would be lost.
constexpr qint64 appendMarginFrames = PulseOutput::rate / 20;
constexpr qint64 primeFrames = PulseOutput::rate / 10;
// Silence written after the end of the sound: pipewire-pulse plays nothing of a last piece
// shorter than its quantum (seen: a tone's last 256 frames lost).
constexpr qint64 tailFrames = PulseOutput::rate / 20;
// pipewire-pulse reports no sink latency, but the graph still plays a cycle (up to 1024 frames at
// its default quantum) of what has left its read index.
constexpr qint64 pipeWireCycleUs = 1024 * 1000000LL / PulseOutput::rate;
// The server's threads may run behind the read index's estimate on a loaded machine (seen: 8 ms
// with every core busy): a stream disconnected when the estimate says its last frame was played
// lost the end of the sound. A sound counts as played this much later; the silence written after
// it (tailFrames) is longer, so waiting for it costs nothing that was not written anyway.
constexpr qint64 serverLagUs = 30000;
// Up to this sink latency the sink is taken to render in its usual blocks.
constexpr qint64 steadySinkLatencyUs = 200000;

} // namespace

bool PulseOutput::open(MixSource &source, OutputEvents &events, QString *whyNot)
{
    LoopLock lock(loop_);
    dropStream();
    if (!ensureContext(whyNot))
        return false;
    const pa_sample_spec spec{PA_SAMPLE_S16NE, quint32(rate), 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream_ = pa_stream_new(context_, "Zenrik", &spec, &map);
    if (!stream_) {
        *whyNot = pulseError(context_);
        return false;
    }
    {
        std::lock_guard guard(positionMutex_);
        open_ = true;
        streamBase_ = lastNow_;
        openFrame_ = lastNow_;
        anchorFrame_ = lastNow_;
        anchorUs_ = monotonicUs();
        advancing_ = false;
        sinkLatencyUs_ = 0;
        timed_ = false;
        pendingRewrite_ = noFrame;
        writeEnd_ = lastNow_;
    }
    source_ = &source;
    events_ = &events;
    flowing_ = false;
    flowTold_ = false;
    lost_ = false;
    written_ = false;
    opened_ = false;
    pa_stream_set_state_callback(stream_, streamStateChanged, this);
    pa_stream_set_write_callback(stream_, streamWantsData, this);
    pa_stream_set_started_callback(stream_, streamStarted, this);
    pa_stream_set_underflow_callback(stream_, streamUnderflow, this);
    pa_stream_set_suspended_callback(stream_, streamSuspended, this);
    pa_buffer_attr attr{};
    attr.maxlength = quint32(-1);
    attr.tlength = quint32(targetFrames * frameBytes);
    attr.prebuf = 0;
    attr.minreq = quint32(minRequestFrames * frameBytes);
    attr.fragsize = quint32(-1);
    // No automatic timing updates: they come on a timer. The read index is estimated from the
    // updates asked for when something happens, and the clock.
    openedUs_ = monotonicUs();
    if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
        0) {
        *whyNot = pulseError(context_);
        dropStream();
        return false;
    }
    const bool settled = waitFor(
        [this] {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        answerTimeoutMs);
    if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        *whyNot = settled ? pulseError(context_)
                          : QStringLiteral("the sound server did not open a stream within %1 ms")
                                .arg(answerTimeoutMs);
        dropStream();
        return false;
    }
    opened_ = true;
    return true;
}

void PulseOutput::close()
{
    LoopLock lock(loop_);
    dropStream();
}

void PulseOutput::dropStream()
{
    if (!stream_)
        return;
    // Disconnecting does not wait for the server; no drain (a stream with holes can hang it).
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    source_ = nullptr;
    events_ = nullptr;
    nowFrame(); // where the timeline stands until the next open
    std::lock_guard guard(positionMutex_);
    open_ = false;
    advancing_ = false;
    pendingRewrite_ = noFrame;
}

qint64 PulseOutput::nowFrame() const
{
    std::lock_guard guard(positionMutex_);
    if (open_) {
        qint64 frame = anchorFrame_;
        if (advancing_)
            frame += (monotonicUs() - anchorUs_) * rate / 1000000;
        lastNow_ = std::max(lastNow_, frame);
    }
    return lastNow_;
}

qint64 PulseOutput::msUntilPlayed(qint64 frame) const
{
    const qint64 now = nowFrame();
    std::lock_guard guard(positionMutex_);
    // A sound that ended before this stream was opened was played by an earlier one: none of it
    // is in the sink, however long the sink's latency now (a sink woken from suspend reports
    // seconds of it).
    if (frame <= openFrame_)
        return 0;
    const qint64 us = (frame - now) * 1000000 / rate + (open_ ? sinkLatencyUs_ + serverLagUs : 0);
    return us <= 0 ? 0 : (us + 999) / 1000;
}

qint64 PulseOutput::placeAheadMs() const
{
    std::lock_guard guard(positionMutex_);
    return serverName_.isEmpty() || onPipeWire_ ? 0 : cueLeadMs;
}

qint64 PulseOutput::frameHeardIn(qint64 us) const
{
    const qint64 now = nowFrame();
    std::lock_guard guard(positionMutex_);
    if (!open_ || !advancing_ || !timed_)
        return -1;
    // The read index's frame is heard a sink latency after the server read it; the server may
    // have read up to a block of the sink's (the asked latency, or the longer one it reports)
    // past the estimate.
    const qint64 ahead = (us - sinkLatencyUs_) * rate / 1000000;
    const qint64 block = std::max(sinkLatencyFrames, sinkLatencyUs_ * rate / 1000000);
    return ahead < block + placeMarginFrames - sinkLatencyFrames ? -1 : now + ahead;
}

void PulseOutput::rewrite(qint64 from)
{
    {
        std::lock_guard guard(positionMutex_);
        if (!open_)
            return;
        pendingRewrite_ = std::min(pendingRewrite_, from);
    }
    const quint64 one = 1;
    // The eventfd's counter cannot overflow from this; a full one would mean a wake is pending.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void PulseOutput::rewriteWanted()
{
    quint64 count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
    qint64 from = noFrame;
    {
        std::lock_guard guard(positionMutex_);
        std::swap(from, pendingRewrite_);
    }
    if (from != noFrame)
        write(from);
}

void PulseOutput::write(qint64 from)
{
    if (!stream_ || !source_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return;
    const qint64 now = nowFrame();
    qint64 start = from;
    pa_seek_mode_t seek = PA_SEEK_RELATIVE_ON_READ;
    qint64 offsetFrames = 0;
    bool exact = false;
    qint64 base = 0;
    {
        std::lock_guard guard(positionMutex_);
        exact = timed_;
        base = streamBase_;
    }
    if (from >= writeEnd_ && writeEnd_ > now + appendMarginFrames) {
        start = writeEnd_;
        seek = PA_SEEK_RELATIVE;
    } else if (exact && from >= now + placeMarginFrames) {
        // A change placed ahead on the frame heard at its moment (a cue handed over before its
        // second) goes exactly there in the stream, whatever the read index does meanwhile.
        seek = PA_SEEK_ABSOLUTE;
        offsetFrames = from - base;
    } else {
        // On the read index, or ahead of it where the mix changed, over what was written ahead.
        // A change placed at nowFrame() a moment ago, which the estimate has passed since (it
        // moves by pipewire-pulse's quanta when a timing update comes), starts whole on the read
        // index: the timing update after the write moves the timeline by the difference.
        start = std::max(from, now - appendMarginFrames);
        offsetFrames = std::max<qint64>(0, start - now);
    }
    const qint64 soundEnd = source_->endFrame();
    qint64 end = now + targetFrames;
    if (soundEnd >= 0)
        end = std::min(end, soundEnd + tailFrames);
    // What the stream holds ahead must be replaced too, if only by silence.
    end = std::max(end, writeEnd_);
    if (end <= start) {
        if (written_)
            return;
        // pipewire-pulse tells a stream that was never written, or got less than its quantum,
        // nothing when it starts to read it: some silence at the open makes both servers say
        // when the sound flows.
        end = start + primeFrames;
    }
    written_ = true;
    const bool onReadIndex = seek == PA_SEEK_RELATIVE_ON_READ;
    mixBuffer_.resize(size_t(writeFrames) * 2);
    for (qint64 at = start; at < end; at += writeFrames) {
        const int frames = int(std::min(writeFrames, end - at));
        source_->mix(at, mixBuffer_.data(), frames);
        if (pa_stream_write(stream_, mixBuffer_.data(), size_t(frames) * frameBytes, nullptr,
                            offsetFrames * frameBytes, seek) < 0)
            break;
        seek = PA_SEEK_RELATIVE;
        offsetFrames = 0;
        writeEnd_ = at + frames;
    }
    // Where a write on the read index landed is known from the next timing information.
    if (onReadIndex)
        requestTiming();
}

void PulseOutput::requestTiming()
{
    if (pa_operation *op = pa_stream_update_timing_info(stream_, timingArrived, this))
        pa_operation_unref(op);
}

void PulseOutput::markFlowing(qint64 startedUs)
{
    if (flowing_)
        return;
    flowing_ = true;
    flowStartUs_ = startedUs;
    {
        std::lock_guard guard(positionMutex_);
        anchorFrame_ = streamBase_;
        anchorUs_ = startedUs;
        advancing_ = true;
    }
    // Told once the read index says how far the server has read by now: pipewire-pulse says it
    // started some blocks after it did.
    requestTiming();
}

void PulseOutput::stopAdvancing()
{
    const qint64 now = nowFrame();
    std::lock_guard guard(positionMutex_);
    anchorFrame_ = now;
    anchorUs_ = monotonicUs();
    advancing_ = false;
}

void PulseOutput::lose(const QString &why)
{
    if (lost_)
        return;
    lost_ = true;
    stopAdvancing();
    // An open that fails says so itself.
    if (events_ && opened_)
        events_->outputLost(why);
}

void PulseOutput::streamStateChanged(pa_stream *stream, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    pa_threaded_mainloop_signal(output->loop_, 0);
    if (stream == output->stream_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        output->lose(QStringLiteral("the sound server ended the stream: ") +
                     pulseError(output->context_));
}

void PulseOutput::streamWantsData(pa_stream *stream, size_t, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    if (stream == output->stream_)
        output->write(output->writeEnd_);
}

void PulseOutput::streamStarted(pa_stream *stream, void *self)
{

    auto *output = static_cast<PulseOutput *>(self);
    if (stream == output->stream_)
        output->markFlowing(monotonicUs());
}

void PulseOutput::streamUnderflow(pa_stream *stream, void *self)
{

    auto *output = static_cast<PulseOutput *>(self);
    if (stream == output->stream_)
        output->markFlowing(monotonicUs());
}

void PulseOutput::streamSuspended(pa_stream *stream, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    if (stream != output->stream_)
        return;
    if (pa_stream_is_suspended(stream)) {
        output->stopAdvancing();
    } else if (output->flowing_) {
        std::lock_guard guard(output->positionMutex_);
        output->anchorUs_ = monotonicUs();
        output->advancing_ = true;
    }
    output->requestTiming();
}

void PulseOutput::timingArrived(pa_stream *stream, int success, void *self)
{
    auto *output = static_cast<PulseOutput *>(self);
    if (stream != output->stream_ || !success)
        return;
    const pa_timing_info *info = pa_stream_get_timing_info(stream);
    if (!info || info->read_index_corrupt)
        return;
    // The server's read index at the time of the information, on this process's clock.
    const qint64 age = std::min<qint64>(qint64(pa_timeval_age(&info->timestamp)), 1000000);
    const qint64 atUs = monotonicUs() - age;
    const qint64 readFrames = info->read_index / frameBytes;
    {
        std::lock_guard guard(output->positionMutex_);
        // The write index stands where the last write ended, unless a write on the read index
        // was made after this information was asked for.
        if (!info->write_index_corrupt)
            output->streamBase_ = output->writeEnd_ - info->write_index / frameBytes;
        output->anchorFrame_ = output->streamBase_ + readFrames;
        output->anchorUs_ = atUs;
        output->sinkLatencyUs_ =
            qint64(info->sink_usec) + (output->onPipeWire_ ? pipeWireCycleUs : 0);
        // A sink that woke from suspend plays out a first block of up to seconds: the read index
        // is far ahead of what is heard until it has. pipewire-pulse's read index moves by whole
        // quanta, its timing off by up to one: never exact enough.
        output->timed_ = output->flowing_ && !output->onPipeWire_ &&
                         output->sinkLatencyUs_ < steadySinkLatencyUs;
    }
    const qint64 readSinceUs = atUs - readFrames * 1000000 / rate;
    if (!output->flowing_ && readFrames > 0) {
        output->markFlowing(readSinceUs);
    } else if (output->flowing_ && !output->flowTold_) {
        output->flowTold_ = true;
        const qint64 startedUs =
            std::max(output->openedUs_, std::min(output->flowStartUs_, readSinceUs));
        if (output->events_)
            output->events_->outputFlowing((startedUs - output->openedUs_) / 1000);
    }
}
