#include "desktop_sound_impl.h"

using namespace desktop_sound;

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

qint64 DesktopSoundDevices::cueLeadMs() const
{
    const OutputDriver *driver = d->out();
    return driver ? driver->placeAheadMs() : 0;
}

bool DesktopSoundDevices::beginCueAhead(qint64 boundaryMs)
{
    if (d->output != Impl::Output::Open || d->outputLost())
        return false;
    const qint64 frame = d->out()->frameHeardIn(boundaryMs * 1000 - d->clock->nowUs());
    if (frame < 0)
        return false;
    d->aheadFrame = frame;
    d->placedBoundaryMs = boundaryMs;
    d->placedFrame = frame;
    return true;
}

void DesktopSoundDevices::endCueAhead()
{
    d->aheadFrame = -1;
}

void DesktopSoundDevices::withdrawCueAhead(qint64 boundaryMs)
{
    if (boundaryMs != d->placedBoundaryMs || d->output != Impl::Output::Open)
        return;
    d->placedBoundaryMs = -1;
    // Only while none of it can have been read yet; after that it sounds as it was placed.
    if (d->placedFrame <= d->out()->nowFrame())
        return;
    d->mixer.withdrawFrom(d->placedFrame);
    d->out()->rewrite(d->placedFrame);
    d->lifecycle.update();
}

qint64 DesktopSoundDevices::openLeadMs() const
{
    d->takePauses();
    return d->lifecycle.leadMs();
}

QString DesktopSoundDevices::prepareSound(const QString &path, SoundKind kind,
                                          const GatedFile &file)
{
    const PreparedSound sound = d->decoder.prepare(path, kind, file);
    // A song's first piece is rendered now, so its cue starts what is ready.
    if (kind == SoundKind::Midi && sound.state == PreparedSound::State::Ready)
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
        const PreparedSound sound = d->decoder.find(path, SoundKind::Wave);
        if (sound.state == PreparedSound::State::Ready && sound.pcm && !sound.pcm->empty())
            d->mixer.playWave(at, sound.pcm, false);
        else
            d->mixer.beep(at);
    });
}

void DesktopSoundDevices::midiOpen(const QString &path)
{
    midiClose();
    const PreparedSound sound = d->decoder.find(path, SoundKind::Midi);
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
        const qint64 at = d->startFrame();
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
