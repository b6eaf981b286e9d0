#include "desktop_sound_devices.h"

#include "decode_worker.h"
#include "engine/clock.h"
#include "flow_monitor.h"
#include "interface_mailbox.h"
#include "midi_renderer.h"
#include "mixer.h"
#include "output_lifecycle.h"
#include "pulse_output.h"
#include "sdl_output.h"
#include "serial_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

std::unique_ptr<OutputDriver> makeOutputDriver()
{
    // SDL_AUDIODRIVER set by the user or a test names one of SDL's drivers.
    if (!qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        return std::make_unique<SdlOutput>();
    auto pulse = std::make_unique<PulseOutput>();
    QString why;
    if (pulse->connect(&why))
        return pulse;
    return std::make_unique<SdlOutput>();
}

namespace {

// How long before the next opening a sound server's output stays open (see opened()).
constexpr qint64 serverHoldMs = 1000;
// A cue this soon after an open failed goes straight to the bell.
constexpr qint64 retryMs = 1000;
// How long the start-up check waits for the sound to flow, to learn the pause of this output.
constexpr int checkFlowMs = 3000;

// SDL's own drivers that go through a desktop sound server, and every driver of the project's
// own (they all speak to one).
bool goesThroughServer(const QString &name)
{
    if (!name.startsWith(QLatin1String("SDL")))
        return true;
    return name == QLatin1String("SDL pulseaudio") || name == QLatin1String("SDL pipewire");
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

// Threads: the interface thread owns every field that is not said otherwise. The worker runs
// the driver's open and close; the driver's thread calls mix() and the OutputEvents; the
// renderer's thread tells a song's end; what they report comes through the mailbox. flowMutex
// guards pausesMs, openRequests and stopWaiting; checkMutex guards check; observerMutex guards
// postMixObserver; lost, flowing and orphaned are atomics any thread sets.
struct DesktopSoundDevices::Impl final : public AudioOutput, public OutputEvents, public MixSource
{
    enum class MidiFile { Closed, Loaded, Unplayable };
    // The output as the interface thread sees it; only that thread changes it. The worker's
    // jobs run in the order they were posted, so a close and the open after it never cross.
    enum class Output { Closed, Opening, Open, Closing };

    Impl(const Clock *c, std::unique_ptr<OutputDriver> out)
        : clock(c ? c : &ownClock), lifecycle(*clock, *this), ownDriver(std::move(out)),
          driver(ownDriver.get())
    {
    }
    ~Impl() override
    {
        if (driver)
            driver.load()->close();
    }

    // The driver, chosen by the worker's first job (asking a sound server whether it answers
    // may take a while). The interface thread uses it only while the output is open, after the
    // worker's report of the open.
    OutputDriver &chosenDriver()
    {
        if (!driver) {
            ownDriver = makeOutputDriver();
            driver = ownDriver.get();
        }
        return *driver;
    }
    OutputDriver *out() const { return driver.load(); }

    SystemClock ownClock;
    const Clock *clock;
    OutputLifecycle lifecycle;
    InterfaceMailbox mailbox; // what the other threads report, for the interface thread
    std::unique_ptr<OutputDriver> ownDriver;
    std::atomic<OutputDriver *> driver;
    Mixer mixer;
    FlowMonitor flow;
    SerialWorker worker{&SdlOutput::releaseThread};
    // Every file is gated and decoded when it is chosen, so a cue only starts what is ready.
    DecodeWorker decoder;

    Output output = Output::Closed;
    bool onServer = false;
    std::vector<std::function<void(qint64 at)>> waiting; // sounds that wait for the output
    qint64 failedAtMs = -1;                              // when the last open failed
    bool told = false;
    std::vector<double> openMs;
    std::function<void(const QString &)> noOutputNotice;
    std::function<void()> beepFallback;

    std::mutex observerMutex;
    std::function<void(const qint16 *, int)> postMixObserver;
    std::atomic<bool> lost{false};     // the open output's device went away
    std::atomic<bool> flowing{false};  // the open output's sound flows
    std::atomic<bool> orphaned{false}; // left to the worker: report nothing back

    std::mutex flowMutex;
    std::condition_variable flowed;
    std::vector<qint64> pausesMs; // measured at the opens, until the interface thread takes them
    int openRequests = 0;         // a sound wants the output: the start-up check gives way
    bool stopWaiting = false;     // the devices end: the start-up check gives way

    struct Check
    {
        bool started = false;
        bool finished = false;
        bool ok = false;
        bool taken = false; // waitForCheck gave the result to its caller
        QString why;
        double ms = 0;
    };
    std::mutex checkMutex;
    std::condition_variable checkDone;
    Check check;

    MidiFile midiFile = MidiFile::Closed;
    std::shared_ptr<StreamedSound> song; // the MIDI device's song that plays now
    // Last, so it is gone before what its thread reports to.
    MidiRenderer renderer{[this](const std::shared_ptr<StreamedSound> &ended) {
                              if (orphaned)
                                  return;
                              mailbox.post([this, ended] { songEnded(ended); });
                          },
                          [this](const std::shared_ptr<StreamedSound> &arrived) {
                              if (orphaned)
                                  return;
                              mailbox.post([this, arrived] { songArrived(arrived); });
                          }};

    // MixSource, on the driver's thread.
    void mix(qint64 from, qint16 *out, int frames) override
    {
        mixer.mix(from, out, frames);
        std::lock_guard lock(observerMutex);
        if (postMixObserver)
            postMixObserver(out, frames * 2);
    }
    qint64 endFrame() const override { return mixer.endFrame(); }

    // OutputEvents, on the driver's thread or the worker.
    void outputFlowing(qint64 afterOpenMs) override
    {
        flowing = true;
        std::lock_guard lock(flowMutex);
        pausesMs.push_back(afterOpenMs);
        flowed.notify_all();
    }
    void outputLost(const QString &why) override
    {
        std::fprintf(stderr, "zenrik: the audio output was lost: %s\n", qPrintable(why));
        lost = true;
        if (orphaned)
            return;
        mailbox.post([this] { lifecycle.update(); });
    }

    // On the interface thread.
    void requestOpen();
    void opened(bool ok, const QString &why, double ms);
    void checked(bool ok, const QString &why, double ms);
    void failed(const QString &why);
    void whenOpen(std::function<void(qint64 at)> sound);
    void songEnded(const std::shared_ptr<StreamedSound> &ended);
    void songArrived(const std::shared_ptr<StreamedSound> &arrived);
    void bell();
    void takePauses();

    // AudioOutput, for the lifecycle.
    void openOutput() override { requestOpen(); }
    void closeOutput() override;
    bool outputOpen() const override { return output == Output::Open || output == Output::Opening; }
    qint64 msUntilSilent() const override;
    bool outputLost() const override;
};

void DesktopSoundDevices::Impl::requestOpen()
{
    if (output == Output::Open || output == Output::Opening)
        return;
    output = Output::Opening;
    {
        std::lock_guard lock(flowMutex);
        ++openRequests;
        flowed.notify_all();
    }
    worker.post([this] {
        const auto start = std::chrono::steady_clock::now();
        lost = false;
        flowing = false;
        QString why;
        const bool ok = chosenDriver().open(*this, *this, &why);
        const double ms = msSince(start);
        if (orphaned)
            return;
        mailbox.post([this, ok, why, ms] { opened(ok, why, ms); });
    });
}

void DesktopSoundDevices::Impl::opened(bool ok, const QString &why, double ms)
{
    if (output != Output::Opening)
        return; // closed again before the open finished: a close job is already queued
    std::vector<std::function<void(qint64)>> sounds;
    sounds.swap(waiting);
    if (ok) {
        openMs.push_back(ms);
        output = Output::Open;
        onServer = goesThroughServer(out()->name());
        mixer.setJustInTime(out()->name().startsWith(QLatin1String("SDL")));
        flow.opened(clock->nowMs());
        // A sound server's stream may hold its close for a second or more after the sink woke
        // (SDL's audio thread waits for the server to ask for more), and the next open would
        // wait behind it: there, a group of cues one second apart keeps the output open.
        lifecycle.setHoldMs(onServer ? serverHoldMs : OutputLifecycle::defaultHoldMs);
        failedAtMs = -1;
        const qint64 at = out()->nowFrame();
        for (auto &sound : sounds)
            sound(at);
        if (!sounds.empty())
            out()->rewrite(at);
        lifecycle.soundStarted();
        return;
    }
    output = Output::Closed;
    failed(why);
    // Every cue that waited still reaches the user, as the bell.
    if (!sounds.empty())
        bell();
}

void DesktopSoundDevices::Impl::failed(const QString &why)
{
    failedAtMs = clock->nowMs();
    if (told)
        return;
    told = true;
    std::fprintf(stderr, "zenrik: no audio output: %s\n", qPrintable(why));
    if (noOutputNotice)
        noOutputNotice(why);
}

void DesktopSoundDevices::Impl::checked(bool ok, const QString &why, double ms)
{
    {
        std::lock_guard lock(checkMutex);
        if (check.taken)
            return; // waitForCheck took it
        check.taken = true;
    }
    if (ok)
        openMs.push_back(ms);
    else if (output == Output::Closed)
        failed(why);
}

void DesktopSoundDevices::Impl::closeOutput()
{
    if (output == Output::Closed || output == Output::Closing)
        return;
    if (output == Output::Open) {
        // What is still to sound is cut: the output closes because everything has been played,
        // or because it was lost.
        mixer.stopAll(out()->nowFrame());
        if (song) {
            renderer.stop();
            song.reset();
        }
    }
    output = Output::Closing;
    worker.post([this] {
        out()->close();
        if (orphaned)
            return;
        mailbox.post([this] {
            if (output == Output::Closing)
                output = Output::Closed;
        });
    });
}

qint64 DesktopSoundDevices::Impl::msUntilSilent() const
{
    if (output != Output::Open)
        return output == Output::Opening ? -1 : 0;
    if (!waiting.empty())
        return -1;
    const qint64 end = mixer.endFrame();
    return end < 0 ? -1 : out()->msUntilPlayed(end);
}

bool DesktopSoundDevices::Impl::outputLost() const
{
    if (output != Output::Open)
        return false;
    if (lost)
        return true;
    auto *self = const_cast<Impl *>(this);
    if (msUntilSilent() == 0) {
        self->flow.idle(clock->nowMs(), out()->nowFrame());
        return false;
    }
    return self->flow.stalled(clock->nowMs(), out()->nowFrame(), flowing, onServer);
}

void DesktopSoundDevices::Impl::takePauses()
{
    std::vector<qint64> taken;
    {
        std::lock_guard lock(flowMutex);
        taken.swap(pausesMs);
    }
    if (taken.empty())
        return;
    for (qint64 ms : taken)
        flow.flowed(ms);
    lifecycle.setLeadMs(flow.leadMs());
}

void DesktopSoundDevices::Impl::whenOpen(std::function<void(qint64 at)> sound)
{
    if (output == Output::Open && outputLost())
        closeOutput(); // and opened again below
    if (output == Output::Open) {
        const qint64 at = out()->nowFrame();
        sound(at);
        out()->rewrite(at);
        lifecycle.soundStarted();
        return;
    }
    if (output == Output::Closed && failedAtMs >= 0 && clock->nowMs() - failedAtMs < retryMs) {
        bell();
        return;
    }
    waiting.push_back(std::move(sound));
    requestOpen();
    lifecycle.soundStarted();
}

void DesktopSoundDevices::Impl::songEnded(const std::shared_ptr<StreamedSound> &ended)
{
    if (ended != song)
        return; // stopped or played again meanwhile
    if (ended->failed()) {
        // The song sounded nothing: a failed cue, which beeps.
        song.reset();
        whenOpen([this](qint64 at) { mixer.beep(at); });
        return;
    }
    lifecycle.update(); // the close can be timed now
}

void DesktopSoundDevices::Impl::songArrived(const std::shared_ptr<StreamedSound> &arrived)
{
    // A song played before its first piece was rendered starts at the first mix that finds it;
    // an output that wrote ahead without it mixes again from now, or it would start only where
    // the output next asks for more.
    if (arrived != song || output != Output::Open)
        return;
    out()->rewrite(out()->nowFrame());
    lifecycle.update();
}

void DesktopSoundDevices::Impl::bell()
{
    if (beepFallback)
        beepFallback();
}

DesktopSoundDevices::DesktopSoundDevices(const Clock *clock, std::unique_ptr<OutputDriver> driver)
    : d(std::make_unique<Impl>(clock, std::move(driver)))
{
}

DesktopSoundDevices::~DesktopSoundDevices()
{
    {
        std::lock_guard lock(d->flowMutex);
        d->stopWaiting = true;
        d->flowed.notify_all();
    }
    d->lifecycle.stop();
    d->closeOutput();
    // Nothing the sound server does may hold up the end of the program: a close still stuck
    // after half a second is left to finish on its own thread, which then frees the devices.
    if (!d->worker.finish(500)) {
        std::fprintf(stderr, "zenrik: the audio output did not close in time\n");
        Impl *left = d.release();
        left->orphaned = true;
        left->worker.postLast([left] { delete left; });
    }
}

void DesktopSoundDevices::startCheck()
{
    {
        std::lock_guard lock(d->checkMutex);
        if (d->check.started)
            return;
        d->check.started = true;
    }
    int requests = 0;
    {
        std::lock_guard lock(d->flowMutex);
        requests = d->openRequests;
    }
    Impl *impl = d.get();
    // The check runs on the worker like every open, after any close still queued there.
    d->worker.post([impl, requests] {
        const auto start = std::chrono::steady_clock::now();
        impl->lost = false;
        impl->flowing = false;
        QString why;
        const bool ok = impl->chosenDriver().open(*impl, *impl, &why);
        const double ms = msSince(start);
        if (ok) {
            // Until the sound flows, to learn how long it takes on this output; a sink that
            // has to wake first holds it for a while, and the cues' opens are made that much
            // earlier. A sound that wants the output meanwhile goes first.
            {
                std::unique_lock flowLock(impl->flowMutex);
                impl->flowed.wait_for(flowLock, std::chrono::milliseconds(checkFlowMs), [&] {
                    return impl->stopWaiting || impl->openRequests != requests ||
                           impl->flowing.load();
                });
            }
            impl->out()->close();
        }
        {
            std::lock_guard lock(impl->checkMutex);
            impl->check.finished = true;
            impl->check.ok = ok;
            impl->check.why = why;
            impl->check.ms = ms;
        }
        impl->checkDone.notify_all();
        if (impl->orphaned)
            return;
        impl->mailbox.post([impl, ok, why, ms] { impl->checked(ok, why, ms); });
    });
}

bool DesktopSoundDevices::waitForCheck(QString *whyNot, int timeoutMs)
{
    startCheck();
    std::unique_lock lock(d->checkMutex);
    const bool finished = d->checkDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                [this] { return d->check.finished; });
    if (d->check.taken)
        return d->check.ok; // handed on already
    if (finished && d->check.ok) {
        d->check.taken = true;
        lock.unlock();
        d->openMs.push_back(d->check.ms);
        return true;
    }
    const QString why =
        finished
            ? d->check.why
            : QStringLiteral("the audio output did not open within %1 s").arg(timeoutMs / 1000);
    if (finished)
        d->check.taken = true;
    lock.unlock();
    if (whyNot)
        *whyNot = why;
    // The caller was told.
    d->told = true;
    d->failedAtMs = d->clock->nowMs();
    return false;
}

bool DesktopSoundDevices::isOpen() const
{
    return d->output == Impl::Output::Open;
}

QString DesktopSoundDevices::outputName() const
{
    OutputDriver *driver = d->out();
    return driver ? driver->name() : QString();
}

int DesktopSoundDevices::openCount() const
{
    return int(d->openMs.size());
}

std::vector<double> DesktopSoundDevices::openDurationsMs() const
{
    return d->openMs;
}

void DesktopSoundDevices::setBeepFallback(std::function<void()> fallback)
{
    d->beepFallback = std::move(fallback);
}

void DesktopSoundDevices::setNoOutputNotice(std::function<void(const QString &)> notice)
{
    d->noOutputNotice = std::move(notice);
}

void DesktopSoundDevices::setPostMixObserver(std::function<void(const qint16 *, int)> observer)
{
    std::lock_guard lock(d->observerMutex);
    d->postMixObserver = std::move(observer);
}

void DesktopSoundDevices::prepareFor(qint64 boundaryMs)
{
    d->takePauses();
    d->lifecycle.cueDue(boundaryMs);
}

qint64 DesktopSoundDevices::openLeadMs() const
{
    d->takePauses();
    return d->lifecycle.leadMs();
}

QString DesktopSoundDevices::prepareSound(const QString &path, SoundFileKind kind)
{
    const PreparedSound sound = d->decoder.find(path, kind);
    // A song's first piece is rendered now, so its cue starts what is ready.
    if (kind == SoundFileKind::Midi && sound.state == PreparedSound::State::Ready)
        d->renderer.prepare(sound.midi);
    return sound.state == PreparedSound::State::Refused ? sound.reason : QString();
}

void DesktopSoundDevices::waitUntilPrepared()
{
    d->decoder.waitIdle();
    d->renderer.waitIdle();
}

void DesktopSoundDevices::beep()
{
    d->whenOpen([this](qint64 at) { d->mixer.beep(at); });
}

void DesktopSoundDevices::playWave(const QString &path, quint32 flags)
{
    d->whenOpen([this, path, flags](qint64 at) {
        if ((flags & SND_NOSTOP) && d->mixer.wavePlaying(at))
            return;
        // Only what was decoded before: a file that is still being decoded, changed since or
        // refused by the gate beeps, as a cue must never go silent because of its file.
        const PreparedSound sound = d->decoder.find(path, SoundFileKind::Wave);
        if (sound.state == PreparedSound::State::Ready && sound.pcm && !sound.pcm->empty())
            d->mixer.playWave(at, sound.pcm, false);
        else
            d->mixer.beep(at);
    });
}

void DesktopSoundDevices::midiOpen(const QString &path)
{
    midiClose();
    const PreparedSound sound = d->decoder.find(path, SoundFileKind::Midi);
    if (sound.state == PreparedSound::State::Ready) {
        d->renderer.open(sound.midi);
        d->midiFile = Impl::MidiFile::Loaded;
    } else {
        d->midiFile = Impl::MidiFile::Unplayable;
    }
}

void DesktopSoundDevices::midiPlay()
{
    if (d->midiFile == Impl::MidiFile::Closed)
        return;
    std::shared_ptr<StreamedSound> song;
    if (d->midiFile == Impl::MidiFile::Loaded)
        song = d->renderer.play();
    if (!song || song->failed()) {
        beep();
        return;
    }
    // From the beginning: whatever played of the song before is cut where this one starts.
    d->song = song;
    d->whenOpen([this, song](qint64 at) {
        if (d->song == song)
            d->mixer.playSong(at, song);
    });
}

void DesktopSoundDevices::midiStop()
{
    d->renderer.stop();
    if (!d->song)
        return;
    d->song.reset();
    if (d->output == Impl::Output::Open) {
        const qint64 at = d->out()->nowFrame();
        d->mixer.stopSong(at);
        d->out()->rewrite(at);
        d->lifecycle.update();
    }
}

void DesktopSoundDevices::midiClose()
{
    midiStop();
    d->renderer.close();
    d->midiFile = Impl::MidiFile::Closed;
}
