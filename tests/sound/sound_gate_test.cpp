#include "audio_fixtures.h"
#include "bad_sound_files.h"
#include "sound/decode_worker.h"
#include "sound/midi_check.h"
#include "sound/sound_gate.h"
#include "sound/wave_decoder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace audio_fixtures;

namespace {

class RefusedFileTest : public ::testing::TestWithParam<bad_sound_files::Case>
{
};

// Each kind of bad file is refused with its reason, before any decoder sees it, and leaves
// nothing to play.
TEST_P(RefusedFileTest, IsRefusedWithItsReason)
{
    const bad_sound_files::Case &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(c.fileName));
    ASSERT_TRUE(c.make(path));

    const GatedFile gated = gateSoundFile(path, c.kind);
    EXPECT_FALSE(gated.ok());
    EXPECT_TRUE(gated.reason.contains(QString::fromUtf8(c.reason))) << gated.reason.toStdString();
    EXPECT_TRUE(gated.data.isEmpty());

    const PreparedSound prepared = prepareSoundNow(path, c.kind);
    EXPECT_EQ(prepared.state, PreparedSound::State::Refused);
    EXPECT_EQ(prepared.reason, gated.reason);
    EXPECT_FALSE(prepared.pcm);
    EXPECT_TRUE(prepared.midi.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFileTest, ::testing::ValuesIn(bad_sound_files::cases()),
                         [](const auto &c) { return std::string(c.param.name); });

// Power of one frequency over a stretch of one channel (Goertzel), normalised by its length.
double tonePower(const std::vector<qint16> &stereo, int channel, double frequency)
{
    const double k = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double s1 = 0, s2 = 0;
    const size_t frames = stereo.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
        const double s0 = stereo[i * 2 + size_t(channel)] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / double(frames * frames);
}

// The frequency, 600 to 1200 Hz to the hertz, at which one channel holds the most power.
double peakFrequency(const std::vector<qint16> &stereo, int channel)
{
    double best = 0, bestPower = -1;
    for (double f = 600; f <= 1200; f += 1) {
        const double power = tonePower(stereo, channel, f);
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

struct GoodWave
{
    const char *file;
    double seconds;
    // Codecs of whole blocks or frames decode to the end of the last one: up to this many frames
    // more at 48000 Hz (a block of ADPCM or GSM 6.10; an MPEG frame and the encoder's delay).
    int slackFrames = 0;
};

class GoodWaveTest : public ::testing::TestWithParam<GoodWave>
{
};

// Every encoding the gate lets through, and every size field that lies about the data, decodes to
// the 880 Hz tone it holds, at its own pitch at 48000 Hz stereo, as long as the file holds it.
TEST_P(GoodWaveTest, PassesAndDecodesToItsTone)
{
    const QString path =
        QStringLiteral(ZENRIK_TEST_DATA "/sound/corpus/") + QString::fromLatin1(GetParam().file);
    const GatedFile gated = gateSoundFile(path, SoundFileKind::Wave);
    ASSERT_TRUE(gated.ok()) << gated.reason.toStdString();

    std::vector<qint16> stereo;
    QString reason;
    ASSERT_TRUE(decodeWave(gated.data, &stereo, &reason)) << reason.toStdString();
    const double frames = double(stereo.size() / 2);
    EXPECT_GE(frames, GetParam().seconds * rate - 2);
    EXPECT_LE(frames, GetParam().seconds * rate + 1 + GetParam().slackFrames);
    for (int channel = 0; channel < 2; ++channel) {
        const double tone = tonePower(stereo, channel, 880);
        EXPECT_GT(tone, 1e5) << channel;
        EXPECT_GT(tone, 50 * tonePower(stereo, channel, 2000)) << channel;
        EXPECT_NEAR(peakFrequency(stereo, channel), 880, 880 * 0.02) << channel;
    }
    const PreparedSound prepared = prepareSoundNow(path, SoundFileKind::Wave);
    ASSERT_EQ(prepared.state, PreparedSound::State::Ready);
    EXPECT_EQ(*prepared.pcm, stereo);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, GoodWaveTest,
    ::testing::Values(
        GoodWave{"u8_mono_8000.wav", 0.02}, GoodWave{"u8_stereo_48000.wav", 0.02},
        GoodWave{"s16_mono_22050.wav", 0.02}, GoodWave{"s16_stereo_44100.wav", 0.02},
        GoodWave{"s24_stereo_48000.wav", 0.02}, GoodWave{"s32_mono_48000.wav", 0.02},
        GoodWave{"f32_stereo_44100.wav", 0.02}, GoodWave{"f64_mono_48000.wav", 0.02},
        GoodWave{"alaw_mono_8000.wav", 0.02}, GoodWave{"ulaw_stereo_11025.wav", 220.0 / 11025},
        GoodWave{"ima_mono_22050.wav", 0.02, 1100}, GoodWave{"ima_stereo_44100.wav", 0.02, 1100},
        GoodWave{"ms_stereo_22050.wav", 0.02, 2300}, GoodWave{"gsm_mono_8000.wav", 0.2, 320 * 6},
        GoodWave{"mp3_stereo_44100.wav", 0.3, (1152 + 1105) * 48000 / 44100 + 1},
        GoodWave{"s16_6ch_96000.wav", 0.005},
        // A data size of 0, sizes of 0xFFFFFFFF, a data chunk past the end.
        GoodWave{"size0_mono_22050.wav", 0.02}, GoodWave{"pipe_mono_22050.wav", 0.02},
        GoodWave{"cut_mono_22050.wav", 341.0 / 22050}),
    [](const auto &c) {
        std::string name = c.param.file;
        name.resize(name.find('.'));
        return name;
    });

TEST(WaveDecoder, KeepsTheSidesApartAndResamplesEvenly)
{
    // Left a constant +0.5, right -0.25, at 22050 Hz: every output frame holds the same pair.
    QByteArray data;
    for (int i = 0; i < 2205; ++i)
        data += bad_sound_files::le16(quint16(16384)) + bad_sound_files::le16(quint16(-8192));
    std::vector<qint16> stereo;
    ASSERT_TRUE(decodeWave(bad_sound_files::waveBytes(1, 2, 22050, 16, data), &stereo, nullptr));
    EXPECT_EQ(stereo.size() / 2, size_t(4800));
    for (size_t i = 0; i < stereo.size(); i += 2) {
        ASSERT_NEAR(stereo[i], 16383, 1) << i;
        ASSERT_NEAR(stereo[i + 1], -8192, 1) << i;
    }
}

struct GoodMidi
{
    const char *name;
    QByteArray bytes;
    double seconds;
};

class GoodMidiTest : public ::testing::TestWithParam<GoodMidi>
{
};

// Valid files pass, and their length is measured at their own tempos.
TEST_P(GoodMidiTest, PassesWithItsLength)
{
    double seconds = -1;
    EXPECT_EQ(checkMidiBytes(GetParam().bytes, &seconds), QString());
    EXPECT_NEAR(seconds, GetParam().seconds, 1e-6);
}

QByteArray corpusFile(const char *name)
{
    QFile f(QStringLiteral(ZENRIK_TEST_DATA "/sound/corpus/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

INSTANTIATE_TEST_SUITE_P(
    Files, GoodMidiTest,
    ::testing::Values(
        // 480 ticks a beat at 120 beats a minute.
        GoodMidi{"OneNote", midiFile(600), 0.6},
        // 48 ticks at 0.5 s a beat, then 24 at 0.25 s, 96 ticks a beat.
        GoodMidi{"Format0RunningStatus", corpusFile("format0_running_status.mid"), 0.3125},
        // The tempo map in its own track; the notes end with it, 48 ticks at 0.6 s a beat.
        GoodMidi{"Format1TempoMap", corpusFile("format1_tempo_map.mid"), 0.06},
        // A tempo change in the middle of a format 1 file's first track applies to the others.
        GoodMidi{"Format1TempoInAnotherTrack",
                 bad_sound_files::midiBytes(
                     1, 96,
                     {QByteArray("\x60\xff\x51\x03\x0f\x42\x40\x00\xff\x2f\x00", 11),
                      bad_sound_files::noteTrack(192)}),
                 0.5 + 1.0},
        // Exactly ten minutes still passes.
        GoodMidi{"TenMinutes",
                 bad_sound_files::midiBytes(0, 96, {bad_sound_files::noteTrack(600 * 2 * 96)}),
                 600.0}),
    [](const auto &c) { return std::string(c.param.name); });

TEST(DecodeWorker, PreparesAFileAgainWhenItChangedOnDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cue.wav");
    ASSERT_TRUE(writeFile(path, wavFile(squareWave(100, 8000))));
    DecodeWorker worker;
    worker.prepare(path, SoundFileKind::Wave);
    PreparedSound first = worker.find(path, SoundFileKind::Wave);
    ASSERT_EQ(first.state, PreparedSound::State::Ready);
    EXPECT_EQ(first.pcm->size(), size_t(framesFor(100)) * 2);

    ASSERT_TRUE(writeFile(path, wavFile(squareWave(250, 8000))));
    PreparedSound second = worker.find(path, SoundFileKind::Wave);
    ASSERT_EQ(second.state, PreparedSound::State::Ready);
    EXPECT_EQ(second.pcm->size(), size_t(framesFor(250)) * 2);

    // Turned into something the gate refuses: no longer playable.
    ASSERT_TRUE(writeFile(path, "not a wave"));
    EXPECT_EQ(worker.find(path, SoundFileKind::Wave).state, PreparedSound::State::Refused);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(worker.find(path, SoundFileKind::Wave).state, PreparedSound::State::Refused);
}

TEST(DecodeWorker, DecodesALongFileOnItsThreadAndThenHasItReady)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("long.wav");
    // Nine minutes of 8000 Hz 8-bit mono: 4.3 MB that decode to 104 MB.
    ASSERT_TRUE(writeFile(
        path, bad_sound_files::waveBytes(1, 1, 8000, 8, QByteArray(8000 * 540, char(0xa0)))));
    DecodeWorker worker;
    worker.prepare(path, SoundFileKind::Wave);
    // Too large to decode at once: the cue finds it still on its way.
    EXPECT_EQ(worker.find(path, SoundFileKind::Wave).state, PreparedSound::State::Pending);
    worker.waitIdle();
    const PreparedSound ready = worker.find(path, SoundFileKind::Wave);
    ASSERT_EQ(ready.state, PreparedSound::State::Ready);
    EXPECT_EQ(ready.pcm->size(), size_t(540) * rate * 2);
}

} // namespace
