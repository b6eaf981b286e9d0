// Long Waves played from their files in pieces: through the real mixer, fed by the streamer's
// own thread, with the tests driving the output faster than real time.
#include "audio_fixtures.h"
#include "bad_sound_files.h"
#include "sound/mixer.h"
#include "sound/sndfile_reader.h"
#include "sound/sound_gate.h"
#include "sound/wave_decoder.h"
#include "sound/wave_stream.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// 8000 Hz 8-bit mono: a ramp of 199 steps, so a piece lost, repeated or out of place (8000
// source frames a second) shows as an offset of the ramp.
QByteArray rampWave(int seconds)
{
    QByteArray data(qsizetype(8000) * seconds, 0);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(0x80 - 99 + int(i % 199));
    return bad_sound_files::waveBytes(1, 1, 8000, 8, data);
}

// The same file converted here from its bytes in memory, a stretch at a time, to compare with.
class Reference
{
public:
    explicit Reference(const QByteArray &bytes) : bytes_(bytes)
    {
        EXPECT_EQ(checkWaveBytes(bytes_, &layout_), QString());
        EXPECT_TRUE(reader_.open(bytes_, layout_, nullptr));
        converter_ = std::make_unique<WaveConverter>(reader_, -1);
    }
    std::vector<qint16> next(qint64 frames)
    {
        std::vector<qint16> out;
        converter_->convert(&out, frames);
        out.resize(size_t(frames) * 2, 0); // silence after the end
        return out;
    }

private:
    QByteArray bytes_;
    WaveLayout layout_;
    SndfileWaveReader reader_;
    std::unique_ptr<WaveConverter> converter_;
};

std::shared_ptr<const StreamedWave> prepare(const QString &path)
{
    QString reason;
    const std::shared_ptr<const StreamedWave> wave =
        prepareStreamedWave(gateSoundFile(path, SoundKind::Wave), &reason);
    EXPECT_NE(wave, nullptr) << reason.toStdString();
    return wave;
}

} // namespace

// An hour-long Wave, far beyond what the program held whole before (691 MB decoded), plays to
// its end sample for sample as converted from the file at once, while what it holds stays a few
// pieces long.
TEST(WaveStreamTest, AnHourLongWavePlaysToItsEndInTheMemoryOfAFewPieces)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("hour.wav");
    const QByteArray bytes = rampWave(3600);
    ASSERT_TRUE(audio_fixtures::writeFile(path, bytes));
    const std::shared_ptr<const StreamedWave> wave = prepare(path);
    ASSERT_NE(wave, nullptr);
    ASSERT_FALSE(wave->firstIsAll);

    WaveStreamer streamer;
    Mixer mixer;
    const std::shared_ptr<StreamedSound> sound = streamer.play(wave);
    ASSERT_TRUE(mixer.playWave(0, sound, false));
    EXPECT_TRUE(mixer.wavePlaying(framesForMs(3599 * 1000)));
    Reference reference(bytes);

    const qint64 chunk = framesForMs(1000);
    const qint64 hour = qint64(3600) * outputRate;
    std::vector<qint16> out(size_t(chunk) * 2);
    qint64 at = 0;
    qint64 mostHeld = 0;
    qint64 firstWrong = -1;
    while (at < hour + chunk) {
        streamer.waitIdle();
        mostHeld = std::max(mostHeld, sound->heldFrames());
        mixer.mix(at, out.data(), int(chunk));
        streamer.wake();
        if (firstWrong < 0 && out != reference.next(chunk))
            firstWrong = at;
        at += chunk;
    }
    EXPECT_EQ(firstWrong, -1) << "the sound differs in the second from frame " << firstWrong;
    EXPECT_NEAR(double(sound->endFrames()), double(hour), 6.0);
    EXPECT_FALSE(sound->failed());
    EXPECT_FALSE(mixer.wavePlaying(hour + 10));
    // The first piece, the stretch kept behind what was taken and the one ahead, and a piece
    // on its way: about a quarter of a minute, whatever the file's length.
    EXPECT_LE(mostHeld, WaveStreamer::firstPieceFrames + WaveStreamer::keptBehindFrames +
                            WaveStreamer::aheadFrames + 2 * WaveStreamer::pieceFrames);
}

// A file that changes or vanishes while it plays ends quietly: what was decoded before the
// change plays as it was, then silence; the next cue's look at the file refuses it as before.
TEST(WaveStreamTest, AFileThatChangesOrVanishesWhileItPlaysEndsQuietly)
{
    const QByteArray bytes = rampWave(60);
    const struct
    {
        const char *name;
        std::function<bool(const QString &path)> change;
    } cases[] = {
        {"removed", [](const QString &path) { return QFile::remove(path); }},
        {"cut short",
         [&bytes](const QString &path) { return QFile(path).resize(bytes.size() / 3); }},
        // Other sound of the same size written over it in place.
        {"written over",
         [&bytes](const QString &path) {
             QFile f(path);
             return f.open(QIODevice::ReadWrite) && f.seek(bytes.size() / 2) &&
                    f.write(QByteArray(bytes.size() / 2, char(0xff))) == bytes.size() / 2;
         }},
        // Another file put in its place, as an editor saves.
        {"replaced",
         [](const QString &path) {
             const QString other = path + ".new";
             return audio_fixtures::writeFile(other, rampWave(60)) && QFile::remove(path) &&
                    QFile::rename(other, path);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("cue.wav");
        ASSERT_TRUE(audio_fixtures::writeFile(path, bytes));
        const std::shared_ptr<const StreamedWave> wave = prepare(path);
        ASSERT_NE(wave, nullptr);

        WaveStreamer streamer;
        Mixer mixer;
        const std::shared_ptr<StreamedSound> sound = streamer.play(wave);
        ASSERT_TRUE(mixer.playWave(0, sound, false));
        Reference reference(bytes);
        const qint64 chunk = framesForMs(500);
        std::vector<qint16> out(size_t(chunk) * 2);
        std::vector<qint16> heard;
        std::vector<qint16> expected;
        qint64 at = 0;
        // Three seconds, past the first piece, then the change, then twenty more.
        for (; at < framesForMs(3000); at += chunk) {
            streamer.waitIdle();
            mixer.mix(at, out.data(), int(chunk));
            streamer.wake();
            heard.insert(heard.end(), out.begin(), out.end());
        }
        ASSERT_TRUE(c.change(path));
        for (; at < framesForMs(23000); at += chunk) {
            streamer.wake();
            streamer.waitIdle();
            mixer.mix(at, out.data(), int(chunk));
            heard.insert(heard.end(), out.begin(), out.end());
        }
        const qint64 end = sound->endFrames();
        ASSERT_GE(end, framesForMs(3000)) << "it ended, after what was decoded before";
        EXPECT_LT(end, framesForMs(23000)) << "it ended before the file's own end";
        EXPECT_FALSE(mixer.wavePlaying(at));
        const std::vector<qint16> original = reference.next(at);
        // What plays up to the end is the file as it was; nothing but silence after it.
        EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + end * 2, original.begin()));
        EXPECT_TRUE(
            std::all_of(heard.begin() + end * 2, heard.end(), [](qint16 s) { return s == 0; }));
        // The next cue's look at the file: gone or changed, it is no longer this sound.
        FileStamp now;
        EXPECT_FALSE(stampSoundFile(path, &now, nullptr) && now == wave->stamp);
    }
}

// A streamed Wave keeps the Wave slot's rules while its length is not known yet: it plays on
// until it ends, a noStop Wave is dropped meanwhile, and a new Wave cuts it.
TEST(WaveStreamTest, AStreamedWaveKeepsTheRulesOfTheWaveSlot)
{
    auto piece = std::make_shared<const std::vector<qint16>>(size_t(framesForMs(100)) * 2, 1000);
    auto stream = std::make_shared<StreamedSound>();
    stream->append(piece);
    Mixer mixer;
    ASSERT_TRUE(mixer.playWave(0, stream, false));
    EXPECT_TRUE(mixer.wavePlaying(framesForMs(5000))) << "its end is not known yet";
    EXPECT_FALSE(mixer.playWave(framesForMs(50), piece, true));
    EXPECT_EQ(mixer.endFrame(), -1);
    stream->append(piece);
    stream->finish(false);
    EXPECT_EQ(mixer.endFrame(), framesForMs(200));
    EXPECT_FALSE(mixer.wavePlaying(framesForMs(200)));

    auto second = std::make_shared<StreamedSound>();
    second->append(piece);
    ASSERT_TRUE(mixer.playWave(framesForMs(300), second, false));
    ASSERT_TRUE(mixer.playWave(framesForMs(350), piece, false)); // cuts it
    std::vector<qint16> out(size_t(framesForMs(100)) * 2);
    mixer.mix(framesForMs(300), out.data(), int(framesForMs(100)));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](qint16 s) { return s == 1000; }))
        << "the new Wave in place of the streamed one, not added to it";
}
