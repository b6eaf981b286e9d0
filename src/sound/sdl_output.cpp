#include "sdl_output.h"

#include "sound_format.h"

#include "sdl_library.h"

#include <chrono>
#include <cstring>
#include <dlfcn.h>

namespace {

void ignoreAlsaMessage(const char *, int, const char *, int, const char *, ...) {}

// The ALSA library writes some ten lines of its own to standard error at every open that finds
// no card or no "default" device; the program says once that there is no output. Where SDL has
// loaded the library, its messages go nowhere (the handler is the library's, set anew at each
// start of SDL's audio, which may have loaded it afresh).
void silenceAlsa()
{
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!alsa)
        return;
    using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
    using SetHandler = int (*)(Handler);
    if (const auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&ignoreAlsaMessage);
    dlclose(alsa);
}

} // namespace

SdlOutput::~SdlOutput()
{
    close();
}

namespace {

// SDL's audio drivers that are clients of a desktop sound server; the others speak to the card
// (alsa) or to no device at all (dummy, disk).
bool isServerClient(const char *driver)
{
    static constexpr const char *serverClients[] = {"pulseaudio", "pipewire"};
    for (const char *client : serverClients) {
        if (driver && std::strcmp(driver, client) == 0)
            return true;
    }
    return false;
}

} // namespace

QString SdlOutput::name() const
{
    std::lock_guard lock(nameMutex_);
    return name_;
}

bool SdlOutput::goesThroughServer() const
{
    std::lock_guard lock(nameMutex_);
    return onServer_;
}

bool SdlOutput::open(MixSource &source, OutputEvents &events, QString *whyNot)
{
    const char *notLoaded = nullptr;
    // Held while the device is open, so the library stays mapped under SDL's audio thread.
    const SdlApi *sdl = SdlLibrary::hold(&notLoaded);
    if (!sdl) {
        if (whyNot)
            *whyNot = QString::fromUtf8(notLoaded);
        return false;
    }
    auto fail = [whyNot, sdl](const char *what) {
        if (whyNot)
            *whyNot = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                   QString::fromUtf8(sdl->getError()));
        return false;
    };
    // The program handles SIGINT and SIGTERM itself; SDL's handlers would only swallow them.
    sdl->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // PipeWire's own protocol where its server runs (through its PulseAudio service a cue comes
    // about 10 ms later and costs more), then PulseAudio, then the sound card itself. The
    // user's SDL_AUDIODRIVER goes before this hint.
    sdl->setHint(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio,alsa");
    if (sdl->initSubSystem(SDL_INIT_AUDIO) != 0) {
        const bool result = fail("cannot start audio");
        sdl->clearHints();
        SdlLibrary::release();
        return result;
    }
    silenceAlsa();
    sdl_ = sdl;
    source_ = &source;
    events_ = &events;
    meter_.reset();
    lostTold_ = false;
    SDL_AudioSpec want{};
    want.freq = outputRate;
    want.format = AUDIO_S16SYS;
    want.channels = outputChannels;
    want.samples = bufferFrames;
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: every sound is made in exactly this format.
    device_ = sdl->openAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        const bool result = fail("cannot open the audio output");
        sdl->quitSubSystem(SDL_INIT_AUDIO);
        sdl->clearHints();
        sdl_ = nullptr;
        SdlLibrary::release();
        return result;
    }
    {
        std::lock_guard lock(nameMutex_);
        const char *driver = sdl->getCurrentAudioDriver();
        name_ = QStringLiteral("SDL ") + QString::fromUtf8(driver ? driver : "?");
        onServer_ = isServerClient(driver);
    }
    started_.store(true, std::memory_order_release);
    sdl->pauseAudioDevice(device_, 0);
    return true;
}

void SdlOutput::close()
{
    if (device_ == 0)
        return;
    const SdlApi *sdl = sdl_;
    // Waits for SDL's audio thread: nothing calls the source afterwards.
    sdl->closeAudioDevice(device_);
    callbacks_.load(std::memory_order_acquire);
    started_.store(false, std::memory_order_relaxed);
    device_ = 0;
    sdl->quitSubSystem(SDL_INIT_AUDIO);
    // The hints are set again at the next open; SDL would keep them to the end otherwise.
    sdl->clearHints();
    sdl_ = nullptr;
    SdlLibrary::release();
}

qint64 SdlOutput::msUntilPlayed(qint64 frame) const
{
    const qint64 left = frame + heldFrames - nowFrame();
    return left > 0 ? (left * 1000 + outputRate - 1) / outputRate : 0;
}

void SdlOutput::releaseThread()
{
    // A thread that never used SDL has nothing to release, and SDL is not loaded for it.
    SdlLibrary::releaseThread();
}

void SdlOutput::callback(void *self, unsigned char *stream, int len)
{
    auto *out = static_cast<SdlOutput *>(self);
    if (!out->started_.load(std::memory_order_acquire)) {
        std::memset(stream, 0, size_t(len));
        return;
    }
    const int frames = len / int(sizeof(qint16) * outputChannels);
    const qint64 from = out->frame_.load(std::memory_order_relaxed);
    out->source_->mix(from, reinterpret_cast<qint16 *>(stream), frames);
    out->frame_.store(from + frames, std::memory_order_release);
    qint64 pauseMs = 0;
    const qint64 nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    if (out->meter_.mixed(nowNs, &pauseMs))
        out->events_->outputFlowing(pauseMs);
    // SDL keeps a device whose server or card went away as opened but stopped, and goes on
    // calling for sound at the device's pace.
    if (!out->lostTold_ && out->sdl_->getAudioDeviceStatus(out->device_) == SDL_AUDIO_STOPPED) {
        out->lostTold_ = true;
        out->events_->outputLost(QStringLiteral("the audio device went away"));
    }
    out->callbacks_.fetch_add(1, std::memory_order_release);
}
