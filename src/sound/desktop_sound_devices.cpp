#include "desktop_sound_devices.h"

#include "decode_worker.h"
#include "midi_device.h"
#include "output_session.h"
#include "wave_stream.h"

// What the devices own, in one allocation, so a session stuck at the end can be left to its
// worker whole.
struct DesktopSoundDevices::Impl
{
    Impl(const Clock *clock, std::unique_ptr<OutputDriver> driver)
        : session(clock, std::move(driver))
    {
        session.setSoundsCut([this] {
            midi.cut();
            streamer.stop();
        });
    }

    // Every file is gated and decoded when it is chosen, so a cue only starts what is ready.
    DecodeWorker decoder;
    OutputSession session;
    // After the session, so their threads are gone before the session they report to. A long
    // Wave's end, once found, lets the close be timed.
    WaveStreamer streamer{[this] { session.report([this] { session.soundChanged(); }); }};
    MidiDevice midi{session};
};

DesktopSoundDevices::DesktopSoundDevices(const Clock *clock, std::unique_ptr<OutputDriver> driver)
    : d(std::make_unique<Impl>(clock, std::move(driver)))
{
}

DesktopSoundDevices::~DesktopSoundDevices()
{
    d->session.beginEnd();
    // Nothing the sound server does may hold up the end of the program: a close still stuck
    // after half a second is left to finish on its own thread, which then frees the devices.
    if (!d->session.finish(500)) {
        Impl *left = d.release();
        left->session.leaveToWorker([left] { delete left; });
    }
}

void DesktopSoundDevices::startCheck()
{
    d->session.startCheck();
}

bool DesktopSoundDevices::waitForCheck(QString *whyNot, int timeoutMs)
{
    return d->session.waitForCheck(whyNot, timeoutMs);
}

bool DesktopSoundDevices::isOpen() const
{
    return d->session.isOpen();
}

QString DesktopSoundDevices::outputName() const
{
    return d->session.outputName();
}

int DesktopSoundDevices::openCount() const
{
    return d->session.openCount();
}

std::vector<double> DesktopSoundDevices::openDurationsMs() const
{
    return d->session.openDurationsMs();
}

qint64 DesktopSoundDevices::openLeadMs() const
{
    return d->session.openLeadMs();
}

void DesktopSoundDevices::setBeepFallback(std::function<void()> fallback)
{
    d->session.setBeepFallback(std::move(fallback));
}

void DesktopSoundDevices::setNoOutputNotice(std::function<void(const QString &)> notice)
{
    d->session.setNoOutputNotice(std::move(notice));
}

void DesktopSoundDevices::setPostMixObserver(std::function<void(const qint16 *, int)> observer)
{
    d->session.setPostMixObserver(std::move(observer));
}

QString DesktopSoundDevices::prepareSound(const QString &path, SoundKind kind,
                                          const GatedFile &file)
{
    const PreparedSound sound = d->decoder.prepare(path, kind, file);
    // A song's first piece is rendered now, so its cue starts what is ready.
    if (kind == SoundKind::Midi && sound.state == PreparedSound::State::Ready)
        d->midi.prepare(sound.midi);
    return sound.state == PreparedSound::State::Refused ? sound.reason : QString();
}

void DesktopSoundDevices::waitUntilPrepared()
{
    d->decoder.waitIdle();
    d->midi.waitIdle();
}

void DesktopSoundDevices::beep()
{
    d->session.beep();
}

void DesktopSoundDevices::playWave(const QString &path, quint32 flags)
{
    Impl *impl = d.get();
    impl->session.play([impl, path, flags](qint64 at) {
        Mixer &mixer = impl->session.mixer();
        if ((flags & SND_NOSTOP) && mixer.wavePlaying(at))
            return;
        // Only what was decoded before: a file that is still being decoded, changed since or
        // refused by the gate beeps, as a cue must never go silent because of its file.
        const PreparedSound sound = impl->decoder.find(path, SoundKind::Wave);
        if (sound.state == PreparedSound::State::Ready && sound.pcm && !sound.pcm->empty())
            mixer.playWave(at, sound.pcm, false);
        else if (sound.state == PreparedSound::State::Ready && sound.stream)
            mixer.playWave(at, impl->streamer.play(sound.stream), false);
        else
            mixer.beep(at);
    });
}

void DesktopSoundDevices::midiOpen(const QString &path)
{
    d->midi.open(d->decoder.find(path, SoundKind::Midi));
}

void DesktopSoundDevices::midiPlay()
{
    d->midi.play();
}

void DesktopSoundDevices::midiStop()
{
    d->midi.stop();
}

void DesktopSoundDevices::midiClose()
{
    d->midi.close();
}

void DesktopSoundDevices::prepareFor(qint64 boundaryMs)
{
    d->session.prepareFor(boundaryMs);
}

qint64 DesktopSoundDevices::cueLeadMs() const
{
    return d->session.cueLeadMs();
}

bool DesktopSoundDevices::beginCueAhead(qint64 boundaryMs)
{
    return d->session.beginCueAhead(boundaryMs);
}

void DesktopSoundDevices::endCueAhead()
{
    d->session.endCueAhead();
}

void DesktopSoundDevices::withdrawCueAhead(qint64 boundaryMs)
{
    d->session.withdrawCueAhead(boundaryMs);
}
