#pragma once

// The output to a desktop sound server that speaks the PulseAudio protocol (PulseAudio itself,
// or pipewire-pulse on a PipeWire desktop), through libpulse.
//
// It exists because a stream with large buffer attributes, written only when a cue starts or
// the server asks for more, wakes the program a few times per cue, where SDL's PulseAudio
// backend wakes about 400 times a second while its device is open.
//
// The connection to the server (the main loop thread, which is the driver's own thread, and the
// one context on it) is a PulseConnection that lives as long as this output, across its opens;
// its context is made anew at the next open after the server went away. The playback stream, this
// class's own, exists only between open() and close(): 48000 Hz stereo S16NE, prebuf 0 (the server
// reads on through holes, so a cue is heard the moment it is written), tlength 2 s and minreq
// about 1 s (the server asks for more once a second while a long sound plays; the sink latency
// that follows from the two is below). A change of the mix is written from the server's read index
// on with PA_SEEK_RELATIVE_ON_READ (a plain relative write after an underrun lands behind the read
// index and cuts the start of the sound) and overwrites what was written ahead; long sounds are fed
// from the source as the server asks, never much more than tlength ahead. Nothing in here runs
// on a timer: the main loop thread sleeps until the server sends something or rewrite() wakes
// it through the connection's eventfd.
//
// Threads and locks (see also output_driver.h and pulse_connection.h):
// - The constructor and destructor run on the thread that owns the output, with no lock held.
// - connect(), open() and close() run on the devices' worker; they take the main loop's lock
//   and wait on it (bounded, so a server that stands still never holds them).
// - nowFrame(), rewrite(), msUntilPlayed(), frameHeardIn(), placeAheadMs() and name() run on the
//   interface thread; they take only positionMutex_ (a plain mutex held for a few instructions,
//   never while calling out) or the connection's identity mutex, never the main loop's lock, so
//   they cannot wait for a mix in progress. onPipeWire() is safe on any thread likewise.
// - MixSource::mix() and OutputEvents run on the main loop thread, with the main loop's lock
//   held and positionMutex_ not held. So do connectionLost() and the stream's callbacks.
// - positionMutex_ is never held while the connection's identity is read (PulseConnection::
//   identity() takes the connection's own mutex).
// - The fields under "main loop's lock" are touched only with it held (on the main loop thread
//   in callbacks, elsewhere between pa_threaded_mainloop_lock and _unlock); the fields under
//   positionMutex_ only with positionMutex_ held.

#include "sound/output_driver.h"
#include "sound/pulse_connection.h"
#include "sound/sound_format.h"

#include <QString>

#include <limits>
#include <mutex>
#include <vector>

struct pa_stream;

class PulseOutput final : public OutputDriver, private PulseConnection::Listener
{
public:
    // How long connect() and open() wait for a server that does not answer.
    static constexpr int answerTimeoutMs = PulseConnection::answerTimeoutMs;
    // The context's application.id and application.icon_name (see PulseConnection).
    static constexpr const char *applicationId = PulseConnection::applicationId;
    static constexpr int rate = outputRate;
    static constexpr int frameBytes = 4;
    // The stream's buffer attributes, in frames. PulseAudio gives a stream that does not ask it to
    // adjust the latency a sink latency of tlength - 2 minreq; the sink renders that far ahead, in
    // blocks of that length. A cue reaches PulseAudio's sink ahead of its second and is written on
    // the frame heard at it (placeAheadMs), so the block no longer delays it and can be long: the
    // server wakes 25 times a second while the stream is open (its null sink's wake-ups were
    // most of its CPU at 10 ms blocks), where at its floor of 0.5 ms it woke 2000 times. A sound
    // written on the read index (a cue handed over too late, a cut-off, a stop) waits up to one
    // block. pipewire-pulse keeps its own quantum whatever is asked.
    static constexpr qint64 targetFrames = 2 * rate;
    static constexpr qint64 sinkLatencyFrames = 40 * rate / 1000;
    static constexpr qint64 minRequestFrames = (targetFrames - sinkLatencyFrames) / 2;
    // How long before its moment a sound is wanted to be placed on it: two blocks (the sink
    // latency, and the block the server may have read past the read index's estimate), a
    // margin, and room for a wake-up that comes late on a loaded machine.
    static constexpr qint64 cueLeadMs = 2 * sinkLatencyFrames * 1000 / rate + 40;
    // The least a sound placed on its moment must be ahead of the read index's estimate.
    static constexpr qint64 placeMarginFrames = sinkLatencyFrames + 5 * rate / 1000;

    // Starts the main loop thread; nothing is connected yet.
    PulseOutput();
    ~PulseOutput() override;
    PulseOutput(const PulseOutput &) = delete;
    PulseOutput &operator=(const PulseOutput &) = delete;

    // Worker. Whether a PulseAudio-protocol server answers (PULSE_SERVER, else the user's
    // default; never autospawned): connects the context if it is not, within answerTimeoutMs.
    bool connect(QString *whyNot);
    // Whether the server that answered last is pipewire-pulse.
    bool onPipeWire() const;

    // "PulseAudio", or pipewire-pulse's own name: "PulseAudio (on PipeWire 0.3.65)".
    QString name() const override;
    bool open(MixSource &source, OutputEvents &events, QString *whyNot) override;
    void close() override;
    qint64 nowFrame() const override;
    void rewrite(qint64 from) override;
    qint64 msUntilPlayed(qint64 frame) const override;
    // PulseAudio itself only: pipewire-pulse's read index moves by whole quanta and its timing
    // information is off by up to one.
    qint64 placeAheadMs() const override;
    qint64 frameHeardIn(qint64 us) const override;

private:
    static constexpr qint64 noFrame = std::numeric_limits<qint64>::max();

    // Main loop's lock held.
    void dropStream();
    // Writes the mix from frame `from` on (main loop thread).
    void write(qint64 from);
    void requestTiming();
    void markFlowing(qint64 startedUs);
    // The read index stands still from now on (the sink suspended, the server gone).
    void stopAdvancing();
    void lose(const QString &why);

    // The context failed (main loop thread).
    void connectionLost(const QString &why) override;
    // libpulse's callbacks (main loop thread).
    static void streamStateChanged(pa_stream *stream, void *self);
    static void streamWantsData(pa_stream *stream, size_t bytes, void *self);
    static void streamStarted(pa_stream *stream, void *self);
    static void streamUnderflow(pa_stream *stream, void *self);
    static void streamSuspended(pa_stream *stream, void *self);
    static void timingArrived(pa_stream *stream, int success, void *self);
    // rewrite() woke the main loop thread (PulseConnection::wake()).
    void rewriteWanted();

    // Made first and gone last: the main loop and the context outlive the stream.
    PulseConnection connection_;

    // Main loop's lock.
    pa_stream *stream_ = nullptr;
    MixSource *source_ = nullptr;
    OutputEvents *events_ = nullptr;
    // The server started to read (at flowStartUs_, monotonic), and whether the events were told.
    bool flowing_ = false;
    qint64 flowStartUs_ = 0;
    bool flowTold_ = false;
    bool lost_ = false;
    // Whether the last open succeeded.
    bool opened_ = false;
    // Whether anything was written since the open.
    bool written_ = false;
    // When the last open connected its stream (monotonic microseconds): outputFlowing() counts
    // from there.
    qint64 openedUs_ = 0;
    // The timeline frame up to which the stream holds what was mixed.
    qint64 writeEnd_ = 0;
    std::vector<qint16> mixBuffer_;

    // positionMutex_: where the stream stands on the timeline (its read index's estimate, the
    // sink's latency, a rewrite wanted), as the interface thread reads it.
    mutable std::mutex positionMutex_;
    bool open_ = false;
    // The timeline frame of the stream's byte 0 (the open's frame, corrected by what the server
    // reports about where the writes on the read index landed).
    qint64 streamBase_ = 0;
    // Where the timeline stood when the stream was opened: nothing before it was written to it.
    qint64 openFrame_ = 0;
    // The read index's frame at anchorUs_ (monotonic microseconds), advancing with the clock
    // while advancing_.
    qint64 anchorFrame_ = 0;
    qint64 anchorUs_ = 0;
    bool advancing_ = false;
    qint64 sinkLatencyUs_ = 0;
    // When each frame is heard is known exactly: timing information has come since the sound
    // started to flow, from PulseAudio itself, and said the sink was not still playing out a
    // first long block (a sink that woke from suspend).
    bool timed_ = false;
    // nowFrame() never goes back; while closed it is where the timeline stands.
    mutable qint64 lastNow_ = 0;
    qint64 pendingRewrite_ = noFrame;
};
