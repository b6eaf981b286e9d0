#include "sdl_sound_devices.h"

#include "decode_worker.h"
#include "engine/clock.h"
#include "midi_synth.h"
#include "output_lifecycle.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <SDL.h>
#include <SDL_mixer.h>
#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int outputRate = 48000;
constexpr int outputChannels = 2;
constexpr int bufferFrames = 480;
constexpr int beepChannel = 0;
constexpr int waveChannel = 1;

// The beep: a sine at 880 Hz for 120 ms with 5 ms raised-cosine edges, so it starts and ends
// without a click. Made once, in the output's own format, and kept between openings.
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

// Opens and closes the output one job after another on a thread of its own: an open through a
// desktop sound server takes up to 30 ms, and a close waits for SDL's audio thread, which a
// suspended sink can hold for seconds.
class OutputWorker
{
public:
    ~OutputWorker() { finish(0); }

    void post(std::function<void()> job)
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        jobs_.push_back({std::move(job), false});
        if (!thread_.joinable())
            thread_ = std::thread([this] {
                run();
                // What SDL keeps per thread (its error text) is freed only for its own threads.
                SDL_TLSCleanup();
            });
        wake_.notify_all();
    }

    // After a finish() that timed out: the left thread's last job, which may delete the worker
    // itself (the thread touches nothing of it afterwards).
    void postLast(std::function<void()> job)
    {
        std::unique_lock lock(mutex_);
        if (exited_) {
            // The stuck job returned in the meantime and the thread is gone.
            lock.unlock();
            job();
            return;
        }
        jobs_.push_back({std::move(job), true});
        wake_.notify_all();
    }

    // Lets the queued jobs finish for at most timeoutMs, then stops the thread. False when a job
    // is still running: the thread is then left to itself and must not outlive what it uses.
    bool finish(int timeoutMs)
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        const bool done = idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [this] { return jobs_.empty() && !busy_; });
        lock.unlock();
        if (!thread_.joinable())
            return true;
        if (done) {
            thread_.join();
            return true;
        }
        thread_.detach();
        return false;
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                exited_ = true;
                idle_.notify_all();
                return;
            }
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lock.unlock();
            if (job.last) {
                job.run();
                return;
            }
            job.run();
            lock.lock();
            busy_ = false;
            if (jobs_.empty())
                idle_.notify_all();
        }
    }

    struct Job
    {
        std::function<void()> run;
        bool last;
    };

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    bool exited_ = false;
    std::thread thread_;
};

// Buffers of silence the output must have played after the last sound before it may close:
// what a desktop sound server still holds of the sound by then has reached the speaker.
constexpr int tailBuffers = 3;
constexpr int quietLevel = 16;
// An open output whose mix has not run for this long has lost its device, and is opened again.
// Just after an open a sound server may hold the mix for two seconds before the sound starts to
// flow (PulseAudio's null sink, woken from suspend, sleeps one whole block first), and an output
// opened again then finds it so again: until its sound flows, an output on a server is given
// serverStalledMs. A server that went away is told by SDL itself.
constexpr qint64 stalledMs = 500;
constexpr qint64 serverStalledMs = 4000;
// The first mixes of an open tell how long the sound took to start flowing: the longest pause
// between them. A pause of warmUpMs or more is remembered (the longest of the last
// warmUpsKept opens), and the output is opened that much earlier before a cue, so the pause is
// over when the cue comes.
constexpr int warmMixes = 8;
constexpr qint64 warmUpMs = 200;
constexpr size_t warmUpsKept = 4;
// How long the start-up check waits for the sound to flow, to learn the pause of this output.
constexpr int checkFlowMs = 3000;

// SDL keeps a device whose server or card went away as opened but disabled: stopped.
bool anyDeviceRunning()
{
    for (SDL_AudioDeviceID id = 1; id <= 16; ++id) {
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED)
            return true;
    }
    return false;
}
// How long before the next opening a sound server's output stays open (see opened()).
constexpr qint64 serverHoldMs = 1000;
// A cue this soon after an open failed goes straight to the bell.
constexpr qint64 retryMs = 1000;

} // namespace

struct SdlSoundDevices::Impl final : public AudioOutput
{
    enum class MidiFile { Closed, Loaded, Unplayable };
    // The output as the interface thread sees it; only that thread changes it. The worker's
    // jobs run in the order they were posted, so a close and the open after it never cross.
    enum class Output { Closed, Opening, Open, Closing };

    explicit Impl(const Clock *c) : clock(c ? c : &ownClock), lifecycle(*clock, *this) {}
    ~Impl() override;

    SystemClock ownClock;
    const Clock *clock;
    OutputLifecycle lifecycle; // also the interface thread's object the worker reports to
    OutputWorker worker;

    Output output = Output::Closed;
    std::vector<std::function<void()>> waiting; // sounds that wait for the output to open
    bool midiWaiting = false;                   // a MIDI player waits for the output to open
    qint64 failedAtMs = -1;                     // when the last open failed
    bool told = false;
    std::vector<double> openMs;
    std::function<void(const QString &)> noOutputNotice;

    std::vector<qint16> beepTone = makeBeepTone();
    Mix_Chunk beepChunk{};
    Mix_Chunk *waveChunk = nullptr;
    // The samples under waveChunk, held for as long as the chunk may play.
    std::shared_ptr<const std::vector<qint16>> wavePcm;
    // Every file is gated and decoded when it is chosen, so a cue only starts what is ready.
    DecodeWorker decoder;
    std::function<void()> beepFallback;

    std::mutex observerMutex;
    std::function<void(const qint16 *, int)> postMixObserver;
    std::atomic<int> silentBuffers{0};
    std::atomic<bool> onServer{false}; // the output goes through a desktop sound server
    std::atomic<bool> orphaned{false}; // left to the worker: report nothing back
    std::atomic<qint64> mixes{0};
    qint64 lastMixes = -1;
    qint64 lastMixSeenMs = 0;
    // The first mixes of the output open now (the audio thread's; reset before each open).
    std::atomic<int> mixesSinceOpen{0};
    qint64 lastMixNs = 0;
    qint64 longestPauseNs = 0;
    // The pauses measured, in ms, until the interface thread takes them; the start-up check
    // waits on flowed for its own.
    std::mutex flowMutex;
    std::condition_variable flowed;
    std::vector<qint64> pausesMs;
    bool stopWaiting = false;          // the start-up check stops waiting: the devices end
    int openRequests = 0;              // or a sound wants the output
    std::deque<qint64> recentPausesMs; // the interface thread's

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

    // On the worker thread.
    bool openHere(QString *whyNot);
    void closeHere();

    // On the interface thread.
    void requestOpen();
    void opened(bool ok, const QString &why, double ms);
    void whenOpen(std::function<void()> sound);
    void bell();
    bool midiPlaying();
    void takePauses();
    void ensureSynth();
    void deletePlayerLocked();

    // AudioOutput, for the lifecycle.
    void openOutput() override { requestOpen(); }
    void closeOutput() override;
    bool outputOpen() const override { return output == Output::Open || output == Output::Opening; }
    bool outputSilent() const override;
    bool outputLost() const override;
};

void SdlSoundDevices::Impl::renderMidi(void *udata, Uint8 *stream, int len)
{
    auto *d = static_cast<Impl *>(udata);
    std::lock_guard lock(d->midiMutex);
    if (!d->synth)
        return;
    const int frames = len / int(sizeof(qint16) * outputChannels);
    // Render only while something sounds: an idle synthesizer would cost a full render of
    // silence on every buffer.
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
    d->mixes.fetch_add(1, std::memory_order_relaxed);
    const int sinceOpen = d->mixesSinceOpen.load(std::memory_order_relaxed);
    if (sinceOpen < warmMixes) {
        const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        if (sinceOpen > 0)
            d->longestPauseNs = std::max(d->longestPauseNs, now - d->lastMixNs);
        d->lastMixNs = now;
        d->mixesSinceOpen.store(sinceOpen + 1, std::memory_order_relaxed);
        if (sinceOpen + 1 == warmMixes) {
            std::lock_guard lock(d->flowMutex);
            d->pausesMs.push_back(d->longestPauseNs / 1000000);
            d->flowed.notify_all();
        }
    }
    // Quiet enough to end on: below -66 dBFS, where a synthesizer voice's last release is.
    const auto *samples = reinterpret_cast<const qint16 *>(stream);
    bool silent = true;
    for (int i = 0; i < len / int(sizeof(qint16)) && silent; ++i)
        silent = std::abs(samples[i]) < quietLevel;
    if (silent)
        d->silentBuffers.fetch_add(1, std::memory_order_relaxed);
    else
        d->silentBuffers.store(0, std::memory_order_relaxed);
    std::lock_guard lock(d->observerMutex);
    if (d->postMixObserver)
        d->postMixObserver(reinterpret_cast<const qint16 *>(stream), len / int(sizeof(qint16)));
}

bool SdlSoundDevices::Impl::openHere(QString *whyNot)
{
    auto fail = [whyNot](const char *what) {
        if (whyNot)
            *whyNot = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                   QString::fromUtf8(SDL_GetError()));
        return false;
    };
    // The program handles SIGINT and SIGTERM itself; SDL's handlers would only swallow them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // PipeWire's own protocol where its server runs (through its PulseAudio service a cue comes
    // about 10 ms later and costs more), then PulseAudio, then the sound card itself. The
    // user's SDL_AUDIODRIVER goes before this hint.
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio,alsa");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        const bool result = fail("cannot start audio");
        SDL_ClearHints();
        return result;
    }
    // No changes allowed: the beep tone and the MIDI rendering are made in exactly this format.
    if (Mix_OpenAudioDevice(outputRate, AUDIO_S16SYS, outputChannels, bufferFrames, nullptr, 0) !=
        0) {
        const bool result = fail("cannot open the audio output");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_ClearHints();
        return result;
    }
    Mix_AllocateChannels(2);
    Mix_ReserveChannels(2);
    const char *driver = SDL_GetCurrentAudioDriver();
    onServer =
        driver && (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pipewire") == 0);
    silentBuffers = 0;
    mixesSinceOpen = 0;
    longestPauseNs = 0;
    Mix_SetPostMix(&Impl::postMix, this);
    Mix_HookMusic(&Impl::renderMidi, this);
    return true;
}

void SdlSoundDevices::Impl::closeHere()
{

    // The hooks go first, so the audio thread no longer touches the devices.
    Mix_HookMusic(nullptr, nullptr);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // The hints are set again at the next open; SDL would keep them to the end otherwise.
    SDL_ClearHints();
}

void SdlSoundDevices::Impl::requestOpen()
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
        QString why;
        const bool ok = openHere(&why);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (orphaned)
            return;
        QMetaObject::invokeMethod(
            &lifecycle, [this, ok, why, ms] { opened(ok, why, ms); }, Qt::QueuedConnection);
    });
}

void SdlSoundDevices::Impl::opened(bool ok, const QString &why, double ms)
{

    if (output != Output::Opening)
        return; // closed again before the open finished: a close job is already queued
    std::vector<std::function<void()>> sounds;
    sounds.swap(waiting);
    if (ok) {
        openMs.push_back(ms);
        output = Output::Open;
        // A sound server's stream may hold its close for a second or more after the sink woke
        // (SDL's audio thread waits for the server to ask for more), and the next open would
        // wait behind it: there, a group of cues one second apart keeps the output open.
        lifecycle.setHoldMs(onServer ? serverHoldMs : OutputLifecycle::defaultHoldMs);
        failedAtMs = -1;
        lastMixes = -1;
        midiWaiting = false;
        for (auto &sound : sounds)
            sound();
        lifecycle.soundStarted();
        return;
    }
    output = Output::Closed;
    failedAtMs = clock->nowMs();
    if (!told) {
        told = true;
        std::fprintf(stderr, "zenrik: no audio output: %s\n", qPrintable(why));
        if (noOutputNotice)
            noOutputNotice(why);
    }
    // Every cue that waited still reaches the user, as the bell.
    bool rang = false;
    if (midiWaiting) {
        std::lock_guard lock(midiMutex);
        deletePlayerLocked();
        rang = true;
    }
    midiWaiting = false;
    rang = rang || !sounds.empty();
    if (rang)
        bell();
}

void SdlSoundDevices::Impl::closeOutput()
{
    if (output == Output::Closed || output == Output::Closing)
        return;
    if (output == Output::Open) {
        Mix_HaltChannel(-1);
        // What is left of a finished file's last notes would come back at the next open.
        std::lock_guard lock(midiMutex);
        if (synth && !(player && fluid_player_get_status(player) == FLUID_PLAYER_PLAYING))
            fluid_synth_all_sounds_off(synth, -1);
    }
    output = Output::Closing;
    worker.post([this] {
        closeHere();
        if (orphaned)
            return;
        QMetaObject::invokeMethod(
            &lifecycle,
            [this] {
                if (output == Output::Closing)
                    output = Output::Closed;
            },
            Qt::QueuedConnection);
    });
}

bool SdlSoundDevices::Impl::midiPlaying()
{
    std::lock_guard lock(midiMutex);
    // A player that has not sounded a note yet is watched to its end, and the beep for a failed
    // one is still to be mixed: the output must stay open for both.
    if (midiWatched || midiBeepFrame >= 0)
        return true;
    // The player still says it plays for a while after its last event: the ticks tell, once
    // it has read its file (at its first rendered buffer).
    if (!synth || !player || fluid_player_get_status(player) != FLUID_PLAYER_PLAYING)
        return false;
    const int total = fluid_player_get_total_ticks(player);
    return total == 0 || fluid_player_get_current_tick(player) < total;
}

bool SdlSoundDevices::Impl::outputSilent() const
{
    auto *self = const_cast<Impl *>(this);
    if (output != Output::Open)
        return output != Output::Opening;
    // A synthesizer voice may fade for seconds far below hearing: the quiet buffers decide.
    return waiting.empty() && Mix_Playing(-1) == 0 && !self->midiPlaying() &&
           silentBuffers.load() >= tailBuffers;
}

bool SdlSoundDevices::Impl::outputLost() const
{
    auto *self = const_cast<Impl *>(this);
    if (output != Output::Open)
        return false;
    if (!anyDeviceRunning())
        return true;
    self->takePauses();
    const qint64 now = clock->nowMs();
    const qint64 count = mixes.load();
    if (count != lastMixes) {
        self->lastMixes = count;
        self->lastMixSeenMs = now;
        return false;
    }
    const bool flowing = mixesSinceOpen.load(std::memory_order_relaxed) >= warmMixes;
    return now - lastMixSeenMs > (onServer && !flowing ? serverStalledMs : stalledMs);
}

void SdlSoundDevices::Impl::takePauses()
{
    std::vector<qint64> taken;
    {
        std::lock_guard lock(flowMutex);
        taken.swap(pausesMs);
    }
    if (taken.empty())
        return;
    for (qint64 ms : taken) {
        recentPausesMs.push_back(ms);
        if (recentPausesMs.size() > warmUpsKept)
            recentPausesMs.pop_front();
    }
    const qint64 longest = *std::max_element(recentPausesMs.begin(), recentPausesMs.end());
    lifecycle.setLeadMs(OutputLifecycle::defaultLeadMs + (longest >= warmUpMs ? longest : 0));
}

void SdlSoundDevices::Impl::whenOpen(std::function<void()> sound)
{
    if (output == Output::Open) {
        sound();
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

void SdlSoundDevices::Impl::bell()
{
    if (beepFallback)
        beepFallback();
}

void SdlSoundDevices::Impl::ensureSynth()
{
    if (synthTried)
        return;
    synthTried = true;
    const QString soundFont = findSoundFont();
    if (soundFont.isEmpty()) {
        fprintf(stderr, "zenrik: no General MIDI SoundFont found; MIDI cues will beep\n");
        return;
    }
    auto *newSettings = newCueSynthSettings(outputRate);
    auto *newSynth = new_fluid_synth(newSettings);
    if (!newSynth ||
        fluid_synth_sfload(newSynth, QFile::encodeName(soundFont).constData(), 1) == FLUID_FAILED) {
        fprintf(stderr, "zenrik: cannot load SoundFont %s; MIDI cues will beep\n",
                QFile::encodeName(soundFont).constData());
        if (newSynth)
            delete_fluid_synth(newSynth);
        delete_fluid_settings(newSettings);
        return;
    }
    std::lock_guard lock(midiMutex);
    settings = newSettings;
    synth = newSynth;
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

SdlSoundDevices::SdlSoundDevices(const Clock *clock) : d(std::make_unique<Impl>(clock))
{
    d->beepChunk.allocated = 0;
    d->beepChunk.abuf = reinterpret_cast<Uint8 *>(d->beepTone.data());
    d->beepChunk.alen = Uint32(d->beepTone.size() * sizeof(qint16));
    d->beepChunk.volume = MIX_MAX_VOLUME;
}

SdlSoundDevices::Impl::~Impl()
{
    // The output is closed by now: nothing on the audio thread uses these any more.
    if (player)
        delete_fluid_player(player);
    if (synth)
        delete_fluid_synth(synth);
    if (settings)
        delete_fluid_settings(settings);
    if (waveChunk)
        Mix_FreeChunk(waveChunk);
}

SdlSoundDevices::~SdlSoundDevices()
{
    {
        std::lock_guard lock(d->flowMutex);
        d->stopWaiting = true;
        d->flowed.notify_all();
    }
    d->closeOutput();
    // Nothing the sound server does may hold up the end of the program: a close still stuck
    // after half a second is left to finish on its own thread, which then frees the devices.
    if (!d->worker.finish(500)) {
        std::fprintf(stderr, "zenrik: the audio output did not close in time\n");
        Impl *left = d.release();
        left->orphaned = true;
        left->lifecycle.stop();
        left->worker.postLast([left] { delete left; });
    }
}

bool SdlSoundDevices::open(QString *whyNot)
{
    if (d->output == Impl::Output::Open)
        return true;
    // The check runs on the worker like every open, after any close still queued there; the
    // close that follows it does not keep the start-up waiting.
    struct Result
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool ok = false;
        QString why;
        double ms = 0;
    };
    auto result = std::make_shared<Result>();
    int requests = 0;
    {
        std::lock_guard lock(d->flowMutex);
        requests = d->openRequests;
    }
    d->worker.post([this, result, requests] {
        const auto start = std::chrono::steady_clock::now();
        QString why;
        const bool ok = d->openHere(&why);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        {
            std::lock_guard lock(result->mutex);
            result->finished = true;
            result->ok = ok;
            result->why = why;
            result->ms = ms;
        }
        result->done.notify_all();
        if (!ok)
            return;
        // Until the sound flows, to learn how long it takes on this output; a sink that has to
        // wake first holds it for a while, and the cues' opens are made that much earlier. A
        // sound that wants the output meanwhile goes first.
        {
            std::unique_lock flowLock(d->flowMutex);
            d->flowed.wait_for(flowLock, std::chrono::milliseconds(checkFlowMs), [&] {
                return d->stopWaiting || d->openRequests != requests ||
                       d->mixesSinceOpen.load() >= warmMixes;
            });
        }
        d->closeHere();
    });
    std::unique_lock lock(result->mutex);
    if (!result->done.wait_for(lock, std::chrono::seconds(5), [&] { return result->finished; })) {
        result->why = QStringLiteral("the audio output did not open within 5 s");
    } else if (result->ok) {
        d->openMs.push_back(result->ms);
        return true;
    }
    if (whyNot)
        *whyNot = result->why;
    d->told = true;
    d->failedAtMs = d->clock->nowMs();
    return false;
}

bool SdlSoundDevices::isOpen() const
{
    return d->output == Impl::Output::Open;
}

int SdlSoundDevices::openCount() const
{
    return int(d->openMs.size());
}

std::vector<double> SdlSoundDevices::openDurationsMs() const
{
    return d->openMs;
}

void SdlSoundDevices::setBeepFallback(std::function<void()> fallback)
{
    d->beepFallback = std::move(fallback);
}

void SdlSoundDevices::setNoOutputNotice(std::function<void(const QString &)> notice)
{
    d->noOutputNotice = std::move(notice);
}

void SdlSoundDevices::setPostMixObserver(std::function<void(const qint16 *, int)> observer)
{
    std::lock_guard lock(d->observerMutex);
    d->postMixObserver = std::move(observer);
}

void SdlSoundDevices::prepareFor(qint64 boundaryMs)
{
    d->takePauses();
    d->lifecycle.cueDue(boundaryMs);
}

qint64 SdlSoundDevices::openLeadMs() const
{
    d->takePauses();
    return d->lifecycle.leadMs();
}

void SdlSoundDevices::beep()
{
    d->whenOpen([this] { Mix_PlayChannel(beepChannel, &d->beepChunk, 0); });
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
    // SDL_mixer takes a chunk only while its output is open: the chunk is made once it is.
    d->whenOpen([this, path, flags] {
        if ((flags & SND_NOSTOP) && Mix_Playing(waveChannel))
            return;
        // Only what was decoded before: a file that is still being decoded, changed since or
        // refused by the gate beeps, as a cue must never go silent because of its file.
        const PreparedSound sound = d->decoder.find(path, SoundFileKind::Wave);
        Mix_Chunk *chunk = nullptr;
        if (sound.state == PreparedSound::State::Ready && sound.pcm && !sound.pcm->empty())
            chunk = Mix_QuickLoad_RAW(
                reinterpret_cast<Uint8 *>(const_cast<qint16 *>(sound.pcm->data())),
                Uint32(sound.pcm->size() * sizeof(qint16)));
        if (!chunk) {
            Mix_PlayChannel(beepChannel, &d->beepChunk, 0);
            return;
        }
        Mix_HaltChannel(waveChannel);
        if (d->waveChunk)
            Mix_FreeChunk(d->waveChunk);
        d->waveChunk = chunk;
        d->wavePcm = sound.pcm;
        Mix_PlayChannel(waveChannel, chunk, 0);
    });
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
    if (d->output == Impl::Output::Closed && d->failedAtMs >= 0 &&
        d->clock->nowMs() - d->failedAtMs < retryMs) {
        d->bell();
        return;
    }
    bool started = false;
    {
        // A fresh player per play starts the file from its beginning, whatever state the last
        // one ended in. It advances only as the output renders, so one made while the output
        // is still opening starts with its first buffer.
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
    if (!started) {
        beep();
        return;
    }
    if (d->output != Impl::Output::Open) {
        d->midiWaiting = true;
        d->requestOpen();
    }
    d->lifecycle.soundStarted();
}

void SdlSoundDevices::midiStop()
{
    std::lock_guard lock(d->midiMutex);
    if (!d->synth)
        return;
    if (d->player)
        fluid_player_stop(d->player);
    d->midiWatched = false; // a stopped player has not failed
    fluid_synth_all_sounds_off(d->synth, -1);
}

void SdlSoundDevices::midiClose()
{
    {
        std::lock_guard lock(d->midiMutex);
        if (d->synth)
            d->deletePlayerLocked();
    }
    d->midiFile = Impl::MidiFile::Closed;
    d->midiData.clear();
}
