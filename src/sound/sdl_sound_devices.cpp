#include "sdl_sound_devices.h"

#include "decode_worker.h"
#include "midi_synth.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <SDL.h>
#include <SDL_mixer.h>
#include <fluidsynth.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int outputRate = 48000;
constexpr int outputChannels = 2;
constexpr int bufferFrames = 480;
constexpr int beepChannel = 0;
constexpr int waveChannel = 1;

// The beep: a sine at 880 Hz for 120 ms with 5 ms raised-cosine edges, so it starts and ends
// without a click. Made once per open, in the output's own format.
std::vector<qint16> makeBeepTone()
{
    constexpr double frequency = 880.0;
    constexpr int frames = outputRate * 120 / 1000;
    constexpr int edgeFrames = outputRate * 5 / 1000;
    constexpr double amplitude = 0.35 * 32767.0;
    std::vector<qint16> samples(size_t(frames) * outputChannels);
    for (int i = 0; i < frames; ++i) {
        double gain = 1.0;
        const int fromEdge = std::min(i, frames - 1 - i);
        if (fromEdge < edgeFrames)
            gain = 0.5 - 0.5 * std::cos(M_PI * fromEdge / edgeFrames);
        const double value = amplitude * gain * std::sin(2.0 * M_PI * frequency * i / outputRate);
        const auto sample = qint16(std::lround(value));
        samples[size_t(i) * 2] = sample;
        samples[size_t(i) * 2 + 1] = sample;
    }
    return samples;
}

// The system's General MIDI SoundFont: Debian's default-GM links first, then any other.
QString findSoundFont()
{
    const QStringList preferred = {QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2"),
                                   QStringLiteral("/usr/share/sounds/sf3/default-GM.sf3")};
    for (const QString &path : preferred) {
        if (QFile::exists(path))
            return path;
    }
    const QStringList folders = {QStringLiteral("/usr/share/sounds/sf2"),
                                 QStringLiteral("/usr/share/sounds/sf3"),
                                 QStringLiteral("/usr/share/soundfonts")};
    for (const QString &folder : folders) {
        const QStringList found =
            QDir(folder).entryList({QStringLiteral("*.sf2"), QStringLiteral("*.sf3")},
                                   QDir::Files | QDir::Readable, QDir::Name);
        if (!found.isEmpty())
            return folder + QLatin1Char('/') + found.first();
    }
    return {};
}

} // namespace

struct SdlSoundDevices::Impl
{
    enum class MidiFile { Closed, Loaded, Unplayable };

    bool audioOpen = false;
    std::vector<qint16> beepTone;
    Mix_Chunk *beepChunk = nullptr;
    Mix_Chunk *waveChunk = nullptr;
    // The samples under waveChunk, held for as long as the chunk may play.
    std::shared_ptr<const std::vector<qint16>> wavePcm;
    // Every file is gated and decoded when it is chosen, so a cue only starts what is ready.
    DecodeWorker decoder;
    std::function<void()> beepFallback;

    std::mutex observerMutex;
    std::function<void(const qint16 *, int)> postMixObserver;

    // The MIDI device. The synthesizer lives from the first open to the end; the player holds
    // the file that is playing. midiMutex guards both against the audio thread's renderMidi.
    bool synthTried = false;
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    fluid_player_t *player = nullptr;
    std::mutex midiMutex;
    MidiFile midiFile = MidiFile::Closed;
    QByteArray midiData;
    // Watching the player that plays: it must sound a note before it ends, otherwise the cue
    // failed and the beep is mixed in on the audio thread (midiBeepFrame frames of it so far).
    bool midiWatched = false;
    int midiBeepFrame = -1;

    static void renderMidi(void *udata, Uint8 *stream, int len);
    static void postMix(void *udata, Uint8 *stream, int len);

    void ensureSynth();
    void deletePlayerLocked();
    void close();
};

void SdlSoundDevices::Impl::renderMidi(void *udata, Uint8 *stream, int len)
{
    auto *d = static_cast<Impl *>(udata);
    std::lock_guard lock(d->midiMutex);
    const int frames = len / int(sizeof(qint16) * outputChannels);
    // Render only while something sounds: an idle synthesizer would cost a full render of
    // silence on every buffer for as long as the program runs.
    const bool playing = d->player && fluid_player_get_status(d->player) == FLUID_PLAYER_PLAYING;
    if (playing || fluid_synth_get_active_voice_count(d->synth) > 0)
        fluid_synth_write_s16(d->synth, frames, stream, 0, 2, stream, 1, 2);
    if (d->player && d->midiWatched) {
        if (fluid_synth_get_active_voice_count(d->synth) > 0) {
            d->midiWatched = false;
        } else if (fluid_player_get_status(d->player) != FLUID_PLAYER_PLAYING) {
            // The player ended without a note: a failed cue, which beeps.
            d->midiWatched = false;
            d->midiBeepFrame = 0;
        }
    }
    if (d->midiBeepFrame >= 0) {
        auto *out = reinterpret_cast<qint16 *>(stream);
        const int toneFrames = int(d->beepTone.size()) / outputChannels;
        const int count = std::min(frames, toneFrames - d->midiBeepFrame);
        for (int i = 0; i < count * outputChannels; ++i) {
            const int sum = out[i] + d->beepTone[size_t(d->midiBeepFrame * outputChannels + i)];
            out[i] = qint16(std::clamp(sum, -32768, 32767));
        }
        d->midiBeepFrame += count;
        if (d->midiBeepFrame >= toneFrames)
            d->midiBeepFrame = -1;
    }
}

void SdlSoundDevices::Impl::postMix(void *udata, Uint8 *stream, int len)
{
    auto *d = static_cast<Impl *>(udata);
    std::lock_guard lock(d->observerMutex);
    if (d->postMixObserver)
        d->postMixObserver(reinterpret_cast<const qint16 *>(stream), len / int(sizeof(qint16)));
}

void SdlSoundDevices::Impl::ensureSynth()
{
    if (synthTried || !audioOpen)
        return;
    synthTried = true;
    const QString soundFont = findSoundFont();
    if (soundFont.isEmpty()) {
        fprintf(stderr, "zenrik: no General MIDI SoundFont found; MIDI cues will beep\n");
        return;
    }
    settings = newCueSynthSettings(outputRate);
    synth = new_fluid_synth(settings);
    if (!synth ||
        fluid_synth_sfload(synth, QFile::encodeName(soundFont).constData(), 1) == FLUID_FAILED) {
        fprintf(stderr, "zenrik: cannot load SoundFont %s; MIDI cues will beep\n",
                QFile::encodeName(soundFont).constData());
        if (synth)
            delete_fluid_synth(synth);
        synth = nullptr;
        delete_fluid_settings(settings);
        settings = nullptr;
        return;
    }
    Mix_HookMusic(&Impl::renderMidi, this);
}

void SdlSoundDevices::Impl::deletePlayerLocked()
{
    midiWatched = false;
    if (!player)
        return;
    fluid_player_stop(player);
    delete_fluid_player(player);
    player = nullptr;
    fluid_synth_all_sounds_off(synth, -1);
}

void SdlSoundDevices::Impl::close()
{
    if (!audioOpen)
        return;
    // The hooks go first, so the audio thread no longer touches what is freed below.
    Mix_HookMusic(nullptr, nullptr);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    audioOpen = false;
    if (player) {
        delete_fluid_player(player);
        player = nullptr;
    }
    if (synth)
        delete_fluid_synth(synth);
    synth = nullptr;
    if (settings)
        delete_fluid_settings(settings);
    settings = nullptr;
    if (waveChunk)
        Mix_FreeChunk(waveChunk);
    waveChunk = nullptr;
    if (beepChunk)
        Mix_FreeChunk(beepChunk);
    beepChunk = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SdlSoundDevices::SdlSoundDevices() : d(std::make_unique<Impl>()) {}

SdlSoundDevices::~SdlSoundDevices()
{
    d->close();
}

bool SdlSoundDevices::open(QString *whyNot)
{
    if (d->audioOpen)
        return true;
    auto fail = [whyNot](const char *what) {
        if (whyNot)
            *whyNot = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                   QString::fromUtf8(SDL_GetError()));
        return false;
    };
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return fail("cannot start audio");
    // No changes allowed: the beep tone and the MIDI rendering are made in exactly this format.
    if (Mix_OpenAudioDevice(outputRate, AUDIO_S16SYS, outputChannels, bufferFrames, nullptr, 0) !=
        0) {
        const bool result = fail("cannot open the audio output");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return result;
    }
    d->audioOpen = true;
    Mix_AllocateChannels(2);
    Mix_ReserveChannels(2);
    d->beepTone = makeBeepTone();
    d->beepChunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8 *>(d->beepTone.data()),
                                     Uint32(d->beepTone.size() * sizeof(qint16)));
    Mix_SetPostMix(&Impl::postMix, d.get());
    return true;
}

bool SdlSoundDevices::isOpen() const
{
    return d->audioOpen;
}

void SdlSoundDevices::setBeepFallback(std::function<void()> fallback)
{
    d->beepFallback = std::move(fallback);
}

void SdlSoundDevices::setPostMixObserver(std::function<void(const qint16 *, int)> observer)
{
    std::lock_guard lock(d->observerMutex);
    d->postMixObserver = std::move(observer);
}

void SdlSoundDevices::beep()
{
    if (!d->audioOpen) {
        if (d->beepFallback)
            d->beepFallback();
        return;
    }
    Mix_PlayChannel(beepChannel, d->beepChunk, 0);
}

QString SdlSoundDevices::prepareSound(const QString &path, SoundFileKind kind)
{
    const PreparedSound sound = d->decoder.find(path, kind);
    return sound.state == PreparedSound::State::Refused ? sound.reason : QString();
}

void SdlSoundDevices::waitUntilPrepared()
{
    d->decoder.waitIdle();
}

void SdlSoundDevices::playWave(const QString &path, quint32 flags)
{
    if (!d->audioOpen) {
        beep();
        return;
    }
    if ((flags & SND_NOSTOP) && Mix_Playing(waveChannel))
        return;
    // Only what was decoded before: a file that is still being decoded, changed since or
    // refused by the gate beeps, as a cue must never go silent because of its file.
    const PreparedSound sound = d->decoder.find(path, SoundFileKind::Wave);
    Mix_Chunk *chunk = nullptr;
    if (sound.state == PreparedSound::State::Ready && sound.pcm && !sound.pcm->empty())
        chunk =
            Mix_QuickLoad_RAW(reinterpret_cast<Uint8 *>(const_cast<qint16 *>(sound.pcm->data())),
                              Uint32(sound.pcm->size() * sizeof(qint16)));
    if (!chunk) {
        beep();
        return;
    }
    Mix_HaltChannel(waveChannel);
    if (d->waveChunk)
        Mix_FreeChunk(d->waveChunk);
    d->waveChunk = chunk;
    d->wavePcm = sound.pcm;
    Mix_PlayChannel(waveChannel, chunk, 0);
}

void SdlSoundDevices::midiOpen(const QString &path)
{
    midiClose();
    d->ensureSynth();
    const PreparedSound sound = d->decoder.find(path, SoundFileKind::Midi);
    if (sound.state == PreparedSound::State::Ready) {
        d->midiData = sound.midi;
        d->midiFile = Impl::MidiFile::Loaded;
    } else {
        d->midiFile = Impl::MidiFile::Unplayable;
    }
}

void SdlSoundDevices::midiPlay()
{
    if (d->midiFile == Impl::MidiFile::Closed)
        return;
    if (d->midiFile == Impl::MidiFile::Unplayable || !d->synth) {
        beep();
        return;
    }
    // A fresh player per play starts the file from its beginning, whatever state the last
    // one ended in.
    bool started = false;
    {
        std::lock_guard lock(d->midiMutex);
        d->deletePlayerLocked();
        d->midiBeepFrame = -1;
        d->player = new_fluid_player(d->synth);
        started = d->player &&
                  fluid_player_add_mem(d->player, d->midiData.constData(),
                                       size_t(d->midiData.size())) == FLUID_OK &&
                  fluid_player_play(d->player) == FLUID_OK;
        if (started)
            d->midiWatched = true;
        else
            d->deletePlayerLocked();
    }
    if (!started)
        beep();
}

void SdlSoundDevices::midiStop()
{
    if (!d->synth)
        return;
    std::lock_guard lock(d->midiMutex);
    if (d->player)
        fluid_player_stop(d->player);
    d->midiWatched = false; // a stopped player has not failed
    fluid_synth_all_sounds_off(d->synth, -1);
}

void SdlSoundDevices::midiClose()
{
    if (d->synth) {
        std::lock_guard lock(d->midiMutex);
        d->deletePlayerLocked();
    }
    d->midiFile = Impl::MidiFile::Closed;
    d->midiData.clear();
}
