// How long the interface thread waits on sound files: for each kind of file the gate refuses,
// and for short and large files it lets through, the time of choosing it (the gate and the
// hand-over to the decoder), of the cue that follows at once, and of the decoding behind it. Prints
// "<file>_choose_ms", "<file>_cue_ms" and "<file>_decode_ms" for each, then the largest cue
// time over all files, which the tick loop's next pass has to wait for, and the memory held
// (sound_gate_rss_mb). First, the memory with five ten-minute 48000 Hz stereo 16-bit Waves
// chosen (long_waves_rss_mb) against the idle figure before them (long_waves_idle_rss_mb), and the
// difference (long_waves_over_idle_mb; the goal is at most 20 MB).
#include "bad_sound_files.h"
#include "bench_common.h"
#include "sound/desktop_sound_devices.h"
#include "sound/sound_choice.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

double msSince(qint64 startNs)
{
    return double(bench::bootNs() - startNs) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // The devices' timers need an application object, even where no event loop runs.
    QCoreApplication app(argc, argv);
    bench::useDummyAudioUnlessSet();
    DesktopSoundDevices devices;
    if (!bench::openDevices(devices, "sound_gate_bench"))
        return 1;
    QTemporaryDir dir;

    // Five ten-minute Waves of silence, sparse on disk (the header, then a hole): 115 MB each
    // as the program sees them, nothing on the disk.
    const double idleMb = bench::residentMb();
    for (int i = 0; i < 5; ++i) {
        const QString path = dir.filePath(QStringLiteral("ten-%1.wav").arg(i));
        const qint64 dataBytes = qint64(600) * 48000 * 4;
        QByteArray header = bad_sound_files::waveBytes(1, 2, 48000, 16, {});
        header.replace(4, 4, bad_sound_files::le32(quint32(header.size() - 8 + dataBytes)));
        header.replace(header.size() - 4, 4, bad_sound_files::le32(quint32(dataBytes)));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(header) != header.size() ||
            !f.resize(header.size() + dataBytes)) {
            std::fprintf(stderr, "sound_gate_bench: cannot make %s\n", qPrintable(path));
            return 1;
        }
        f.close();
        chooseSoundFile(devices, path, SoundKind::Wave);
    }
    devices.waitUntilPrepared();
    const double longMb = bench::residentMb();
    bench::print("long_waves_idle_rss_mb", idleMb, "MB");
    bench::print("long_waves_rss_mb", longMb, "MB");
    bench::print("long_waves_over_idle_mb", longMb - idleMb, "MB");

    std::vector<bad_sound_files::Case> files = bad_sound_files::cases();
    // Short files that pass, the usual choice: decoded while the user waits.
    files.push_back(
        {"TwoSecondWave", SoundKind::Wave, "short.wav",
         bad_sound_files::bytes(audio_fixtures::wavFile(audio_fixtures::squareWave(2000, 8000))),
         ""});
    files.push_back({"TwoSecondMidi", SoundKind::Midi, "short.mid",
                     bad_sound_files::bytes(audio_fixtures::midiFile(2000)), ""});
    // Large files that pass: nine minutes at 8000 Hz (4.3 MB, 104 MB decoded), in PCM and in
    // A-law, and five and a half minutes of 48000 Hz stereo (61 MB).
    files.push_back({"NineMinutes8kWave", SoundKind::Wave, "nine.wav",
                     bad_sound_files::bytes(bad_sound_files::waveBytes(
                         1, 1, 8000, 8, QByteArray(8000 * 540, char(0xa0)))),
                     ""});
    files.push_back({"NineMinutesALaw8kWave", SoundKind::Wave, "alaw.wav",
                     bad_sound_files::bytes(bad_sound_files::waveBytes(
                         6, 1, 8000, 8, QByteArray(8000 * 540, char(0xa0)))),
                     ""});
    files.push_back({"Big48kStereoWave", SoundKind::Wave, "big.wav",
                     bad_sound_files::bytes(bad_sound_files::waveBytes(
                         1, 2, 48000, 16, QByteArray(48000 * 4 * 330, char(0x11)))),
                     ""});

    // The synthesizer and its SoundFont load at the first MIDI file opened (in the program, when
    // one is chosen), apart from any file's cost.
    const QString warm = dir.filePath(QStringLiteral("warm.mid"));
    audio_fixtures::writeFile(warm, audio_fixtures::midiFile(100));
    qint64 start = bench::bootNs();
    devices.midiOpen(warm);
    bench::print("synth_load_ms", msSince(start), "ms");
    devices.midiClose();

    double worstCue = 0;
    for (const bad_sound_files::Case &c : files) {
        const QString path = dir.filePath(QString::fromLatin1(c.fileName));
        if (!c.make(path)) {
            std::fprintf(stderr, "sound_gate_bench: cannot make %s\n", c.name);
            continue;
        }
        start = bench::bootNs();
        chooseSoundFile(devices, path, c.kind);
        const double choose = msSince(start);

        start = bench::bootNs();
        if (c.kind == SoundKind::Wave) {
            devices.playWave(path, SND_ASYNC);
        } else {
            devices.midiStop();
            devices.midiClose();
            devices.midiOpen(path);
            devices.midiPlay();
        }
        const double cue = msSince(start);
        worstCue = std::max(worstCue, cue);

        start = bench::bootNs();
        devices.waitUntilPrepared();
        const double decode = msSince(start);

        const std::string name(c.name);
        bench::print((name + "_choose_ms").c_str(), choose, "ms");
        bench::print((name + "_cue_ms").c_str(), cue, "ms");
        bench::print((name + "_decode_ms").c_str(), decode, "ms");
        QFile::remove(path);
    }
    bench::print("cue_call_max_ms", worstCue, "ms");
    bench::print("sound_gate_rss_mb", bench::residentMb(), "MB");
    return 0;
}
