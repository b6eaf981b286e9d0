#include "sound/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <time.h>

#include <algorithm>

namespace {

qint64 monotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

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

// The stream of one open, on the connection's main loop: opened around cue groups, written on the
// read index and fed as the server asks, its read index estimated for the devices.
PulseOutput::PulseOutput()
{
    PulseConnection::Lock lock(connection_);
    connection_.setListener(this);
    connection_.setWakeHandler([this] { rewriteWanted(); });
}

PulseOutput::~PulseOutput()
{
    PulseConnection::Lock lock(connection_);
    dropStream();
    connection_.setListener(nullptr);
    connection_.setWakeHandler({});
}

bool PulseOutput::connect(QString *whyNot)
{
    PulseConnection::Lock lock(connection_);
    return connection_.ensureReady(whyNot);
}

bool PulseOutput::onPipeWire() const
{
    return connection_.identity().onPipeWire;
}

QString PulseOutput::name() const
{
    const PulseConnection::Identity server = connection_.identity();
    return server.onPipeWire ? server.serverName : QStringLiteral("PulseAudio");
}

void PulseOutput::connectionLost(const QString &why)
{
    if (stream_)
        lose(why);
}

bool PulseOutput::open(MixSource &source, OutputEvents &events, QString *whyNot)
{
    PulseConnection::Lock lock(connection_);
    dropStream();
    if (!connection_.ensureReady(whyNot))
        return false;
    const pa_sample_spec spec{PA_SAMPLE_S16NE, quint32(rate), 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream_ = pa_stream_new(connection_.context(), "Zenrik", &spec, &map);
    if (!stream_) {
        *whyNot = connection_.error();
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
        *whyNot = connection_.error();
        dropStream();
        return false;
    }
    const bool settled = connection_.waitFor(
        [this] {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        answerTimeoutMs);
    if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        *whyNot = settled ? connection_.error()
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
    PulseConnection::Lock lock(connection_);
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
    const PulseConnection::Identity server = connection_.identity();
    return server.serverName.isEmpty() || server.onPipeWire ? 0 : cueLeadMs;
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
    connection_.wake();
}

void PulseOutput::rewriteWanted()
{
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
    output->connection_.signal();
    if (stream == output->stream_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        output->lose(QStringLiteral("the sound server ended the stream: ") +
                     output->connection_.error());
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
    const bool onPipeWire = output->connection_.identity().onPipeWire;
    {
        std::lock_guard guard(output->positionMutex_);
        // The write index stands where the last write ended, unless a write on the read index
        // was made after this information was asked for.
        if (!info->write_index_corrupt)
            output->streamBase_ = output->writeEnd_ - info->write_index / frameBytes;
        output->anchorFrame_ = output->streamBase_ + readFrames;
        output->anchorUs_ = atUs;
        output->sinkLatencyUs_ = qint64(info->sink_usec) + (onPipeWire ? pipeWireCycleUs : 0);
        // A sink that woke from suspend plays out a first block of up to seconds: the read index
        // is far ahead of what is heard until it has. pipewire-pulse's read index moves by whole
        // quanta, its timing off by up to one: never exact enough.
        output->timed_ =
            output->flowing_ && !onPipeWire && output->sinkLatencyUs_ < steadySinkLatencyUs;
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
