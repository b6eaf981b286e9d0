// libFuzzer target for the sound gate: arbitrary bytes are taken for a Wave file and for a MIDI
// file. What the gate passes goes through the pieces that play it: a Wave through the decoder and
// the mixer, a MIDI file through the MIDI renderer (FluidSynth with the program's own settings and
// SoundFont). Besides crashes and sanitizer reports it stops on a broken promise of the gate:
// - the bytes it checks and the file it reads agree;
// - a Wave it passes decodes to sound no longer than the gate measured, and the mixer plays it
//   as decoded, the same each time;
// - converted in pieces of any size, or streamed from its file by the streamer (first piece
//   prepared, the rest decoded on the streamer's thread), it is the same sound;
// - FluidSynth's player does not give up at its first render on a MIDI file it passes.
#include "sound/midi_check.h"
#include "sound/midi_renderer.h"
#include "sound/mixer.h"
#include "sound/sndfile_reader.h"
#include "sound/sound_format.h"
#include "sound/sound_gate.h"
#include "sound/wave_decoder.h"
#include "sound/wave_stream.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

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

void fuzzWave(const QByteArray &bytes, const QString &path)
{
    const QString verdict = checkSoundBytes(bytes, SoundKind::Wave);
    const GatedFile gated = gateSoundFile(path, SoundKind::Wave);
    check(gated.ok() == verdict.isEmpty(), "the gate says the same of a file and of its bytes");
    if (!verdict.isEmpty())
        return;
    WaveLayout layout;
    check(checkWaveBytes(bytes, &layout).isEmpty() && layout.seconds > 0,
          "a Wave passed has a length");
    auto pcm = std::make_shared<std::vector<qint16>>();
    QString reason;
    // libsndfile may still refuse what the gate lets through (the devices then report it when
    // the file is chosen, and its cue beeps), but what it decodes is sound in the output's
    // format, as long as the gate measured at most.
    if (!decodeWave(bytes, pcm.get(), &reason))
        return;
    check(!pcm->empty() && pcm->size() % 2 == 0, "a decoded Wave has whole stereo frames");
    check(double(pcm->size() / 2) <= layout.seconds * outputRate + 2,
          "a decoded Wave is no longer than the gate measured");

    // Alone in the mixer, a few buffers of it come out as decoded, and again when mixed again.
    Mixer mixer;
    check(mixer.playWave(0, pcm, false), "a Wave plays in an empty mixer");
    const size_t frames = std::min<size_t>(pcm->size() / 2, 3 * bufferFrames);
    std::vector<qint16> first(frames * 2), again(frames * 2);
    mixer.mix(0, first.data(), int(frames));
    mixer.mix(0, again.data(), int(frames));
    check(std::equal(first.begin(), first.end(), pcm->begin()), "the mixer plays it as decoded");
    check(first == again, "mixing a range again gives the same sound");

    // In pieces of a size the bytes choose, the converter gives the same samples.
    SndfileWaveReader reader;
    if (reader.open(bytes, layout, nullptr)) {
        WaveConverter converter(reader, qint64(std::ceil(layout.seconds * outputRate)) + 1);
        const qint64 piece = 1 + qint64(quint8(bytes[bytes.size() / 2])) * 37;
        std::vector<qint16> pieces;
        while (converter.convert(&pieces, piece) == WaveConverter::Result::More &&
               pieces.size() < pcm->size())
            ;
        const size_t n = std::min(pieces.size(), pcm->size());
        check(std::equal(pieces.begin(), pieces.begin() + ptrdiff_t(n), pcm->begin()),
              "converted in pieces, a Wave is the same sound");
    }

    // Streamed from its file, a few pieces of it are the same sound again.
    QString why;
    const std::shared_ptr<const StreamedWave> wave = prepareStreamedWave(gated, &why);
    if (!wave)
        return;
    static WaveStreamer streamer;
    Mixer streamed;
    check(streamed.playWave(0, streamer.play(wave), false), "a streamed Wave plays");
    const size_t streamedFrames =
        std::min<size_t>(pcm->size() / 2, size_t(WaveStreamer::firstPieceFrames * 2));
    std::vector<qint16> out(streamedFrames * 2);
    constexpr size_t streamedBuffer = 10 * bufferFrames;
    for (size_t at = 0; at < streamedFrames; at += streamedBuffer) {
        streamer.wake();
        streamer.waitIdle();
        const size_t n = std::min<size_t>(streamedBuffer, streamedFrames - at);
        streamed.mix(qint64(at), out.data() + at * 2, int(n));
    }
    check(std::equal(out.begin(), out.end(), pcm->begin()), "streamed, a Wave is the same sound");
}

void fuzzMidi(const QByteArray &bytes, const QString &path)
{
    double seconds = 0;
    const QString verdict = checkMidiBytes(bytes, &seconds);
    const GatedFile gated = gateSoundFile(path, SoundKind::Midi);
    check(gated.ok() == verdict.isEmpty(), "the gate says the same of a file and of its bytes");
    if (!verdict.isEmpty())
        return;
    check(seconds >= 0, "a song passed has a length");
    static MidiRenderer renderer;
    renderer.open(bytes);
    const std::shared_ptr<StreamedSound> song = renderer.play();
    renderer.waitIdle();
    check(song != nullptr, "an open song plays");
    if (renderer.synthReady() && seconds > 0.05)
        check(song->renderedFrames() > bufferFrames,
              "FluidSynth plays on after the first render of a MIDI file the gate passed");
    renderer.stop();
    renderer.close();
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
