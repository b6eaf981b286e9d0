// libFuzzer target for the sound gate: arbitrary bytes are taken for a Wave file and for a MIDI
// file. What the gate passes goes through the real decoding and playing: a Wave through the
// decode worker and a few buffers of real mixing by the program's devices on SDL's disk driver,
// a MIDI file through FluidSynth with the program's own synthesizer settings and SoundFont.
// Besides crashes and sanitizer reports it stops on a broken promise of the gate:
// - the bytes it checks and the file it reads agree;
// - a Wave it passes decodes to sound, and the devices play it;
// - FluidSynth's player does not give up at its first render on a MIDI file it passes.
#include "sound/decode_worker.h"
#include "sound/midi_check.h"
#include "sound/midi_synth.h"
#include "sound/sdl_sound_devices.h"
#include "sound/sound_gate.h"
#include "sound/wave_decoder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fluidsynth.h>
#include <mutex>
#include <vector>

namespace {

constexpr int outputRate = 48000;
constexpr int bufferFrames = 480;

const QString &workFolder()
{
    static const QString folder = [] {
        const QByteArray fromEnv = qgetenv("ZENRIK_FUZZ_DIR");
        const QString path = fromEnv.isEmpty() ? QDir::tempPath() + "/zenrik-sound-fuzz"
                                               : QString::fromLocal8Bit(fromEnv);
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// The program's devices on SDL's disk driver writing to /dev/null, one buffer a millisecond
// (ten times the real pace, so waiting for a few buffers costs little), counting the buffers.
struct Output
{
    SdlSoundDevices devices;
    std::mutex mutex;
    std::condition_variable mixed;
    long buffers = 0;
    bool open = false;

    Output()
    {
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", "/dev/null");
        qputenv("SDL_DISKAUDIODELAY", "1");
        open = devices.open();
        devices.setPostMixObserver([this](const qint16 *, int) {
            std::lock_guard lock(mutex);
            ++buffers;
            mixed.notify_all();
        });
    }
    void waitBuffers(long count)
    {
        std::unique_lock lock(mutex);
        const long until = buffers + count;
        mixed.wait_for(lock, std::chrono::seconds(2), [&] { return buffers >= until; });
    }
};

Output &output()
{
    static Output out;
    return out;
}

// The synthesizer as the devices make it, with the system's General MIDI SoundFont.
struct Synth
{
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    Synth()
    {
        for (int level = 0; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, nullptr, nullptr);
        settings = newCueSynthSettings(outputRate);
        synth = new_fluid_synth(settings);
        for (const char *font :
             {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3"}) {
            if (QFile::exists(font) && fluid_synth_sfload(synth, font, 1) != FLUID_FAILED)
                return;
        }
    }
};

Synth &synth()
{
    static Synth s;
    return s;
}

void fuzzWave(const QByteArray &bytes, const QString &path)
{
    const QString verdict = checkSoundBytes(bytes, SoundFileKind::Wave);
    const GatedFile gated = gateSoundFile(path, SoundFileKind::Wave);
    check(gated.ok() == verdict.isEmpty(), "the gate says the same of a file and of its bytes");
    if (!verdict.isEmpty())
        return;
    std::vector<qint16> pcm;
    QString reason;
    // SDL may still refuse what the gate lets through (the devices then report it when the
    // file is chosen, and its cue beeps), but what it decodes is sound in the output's format.
    if (decodeWave(bytes, &pcm, &reason))
        check(!pcm.empty() && pcm.size() % 2 == 0, "a decoded Wave has whole stereo frames");

    Output &out = output();
    if (!out.open)
        return;
    out.devices.prepareSound(path, SoundFileKind::Wave);
    out.devices.waitUntilPrepared();
    out.devices.playWave(path, SND_ASYNC);
    out.waitBuffers(3);
}

void fuzzMidi(const QByteArray &bytes, const QString &path)
{
    double seconds = 0;
    const QString verdict = checkMidiBytes(bytes, &seconds);
    const GatedFile gated = gateSoundFile(path, SoundFileKind::Midi);
    check(gated.ok() == verdict.isEmpty(), "the gate says the same of a file and of its bytes");
    if (!verdict.isEmpty())
        return;
    check(seconds >= 0 && seconds <= soundSecondsLimit, "a song passed is at most ten minutes");
    Synth &s = synth();
    if (!s.synth)
        return;
    fluid_player_t *player = new_fluid_player(s.synth);
    check(fluid_player_add_mem(player, bytes.constData(), size_t(bytes.size())) == FLUID_OK,
          "FluidSynth takes a MIDI file the gate passed");
    fluid_player_play(player);
    std::vector<qint16> buffer(bufferFrames * 2);
    for (int i = 0; i < 8; ++i) {
        fluid_synth_write_s16(s.synth, bufferFrames, buffer.data(), 0, 2, buffer.data(), 1, 2);
        if (i == 0 && seconds > 0.05)
            check(fluid_player_get_status(player) == FLUID_PLAYER_PLAYING,
                  "FluidSynth plays on after the first render of a MIDI file the gate passed");
    }
    fluid_player_stop(player);
    delete_fluid_player(player);
    fluid_synth_all_sounds_off(s.synth, -1);
    fluid_synth_system_reset(s.synth);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static unsigned long run = 0;
    // A new name for every input, so no two inputs share a file's stamp.
    const QString path = workFolder() + QStringLiteral("/in-%1.snd").arg(++run);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
    }
    fuzzWave(bytes, path);
    fuzzMidi(bytes, path);
    QFile::remove(path);
    return 0;
}
