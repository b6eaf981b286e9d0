#include "desktop_sound_impl.h"

using namespace desktop_sound;

// The output as the devices keep it: opened on the worker a lead before a cue, closed when the
// last sound has played, opened again after a loss; the sounds that wait for it, and what the
// MIDI renderer tells about the song.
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
        const qint64 at = startFrame();
        sound(at);
        out()->rewrite(at);
        lifecycle.soundStarted(aheadFrame >= 0 ? placedBoundaryMs : -1);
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
