#include "audio_fixtures.h"
#include "bad_sound_files.h"
#include "file_opens.h"
#include "recording_sound_devices.h"
#include "sound/decode_worker.h"
#include "sound/midi_check.h"
#include "sound/sound_choice.h"
#include "sound/sound_gate.h"
#include "sound/wave_decoder.h"
#include "sound/wave_stream.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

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
    const double k = 2.0 * std::cos(2.0 * M_PI * frequency / outputRate);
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
    const GatedFile gated = gateSoundFile(path, SoundKind::Wave);
    ASSERT_TRUE(gated.ok()) << gated.reason.toStdString();

    std::vector<qint16> stereo;
    QString reason;
    ASSERT_TRUE(decodeWave(gated.data, &stereo, &reason)) << reason.toStdString();
    const double frames = double(stereo.size() / 2);
    EXPECT_GE(frames, GetParam().seconds * outputRate - 2);
    EXPECT_LE(frames, GetParam().seconds * outputRate + 1 + GetParam().slackFrames);
    for (int channel = 0; channel < 2; ++channel) {
        const double tone = tonePower(stereo, channel, 880);
        EXPECT_GT(tone, 1e5) << channel;
        EXPECT_GT(tone, 50 * tonePower(stereo, channel, 2000)) << channel;
        EXPECT_NEAR(peakFrequency(stereo, channel), 880, 880 * 0.02) << channel;
    }
    const PreparedSound prepared = prepareSoundNow(path, SoundKind::Wave);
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
        // Ten minutes, and an hour: a song of any length plays, rendered in pieces.
        GoodMidi{"TenMinutes",
                 bad_sound_files::midiBytes(0, 96, {bad_sound_files::noteTrack(600 * 2 * 96)}),
                 600.0},
        GoodMidi{"AnHour",
                 bad_sound_files::midiBytes(1, 96, {bad_sound_files::noteTrack(3600 * 2 * 96)}),
                 3600.0},
        // The first note 10 s in, the latest the gate lets a song start to sound.
        GoodMidi{
            "FirstNoteAtTenSeconds",
            bad_sound_files::midiBytes(
                0, 96, {QByteArray("\x8f\x00\x90\x3c\x7f\x60\x80\x3c\x00\x00\xff\x2f\x00", 13)}),
            10.5}),
    [](const auto &c) { return std::string(c.param.name); });

TEST(DecodeWorker, PreparesAFileAgainWhenItChangedOnDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cue.wav");
    ASSERT_TRUE(writeFile(path, wavFile(squareWave(100, 8000))));
    DecodeWorker worker;
    worker.prepare(path, SoundKind::Wave, gateSoundFile(path, SoundKind::Wave));
    PreparedSound first = worker.find(path, SoundKind::Wave);
    ASSERT_EQ(first.state, PreparedSound::State::Ready);
    EXPECT_EQ(first.pcm->size(), size_t(framesForMs(100)) * 2);

    ASSERT_TRUE(writeFile(path, wavFile(squareWave(250, 8000))));
    PreparedSound second = worker.find(path, SoundKind::Wave);
    ASSERT_EQ(second.state, PreparedSound::State::Ready);
    EXPECT_EQ(second.pcm->size(), size_t(framesForMs(250)) * 2);

    // Turned into something the gate refuses: no longer playable.
    ASSERT_TRUE(writeFile(path, "not a wave"));
    EXPECT_EQ(worker.find(path, SoundKind::Wave).state, PreparedSound::State::Refused);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(worker.find(path, SoundKind::Wave).state, PreparedSound::State::Refused);
}

TEST(DecodeWorker, DecodesALongFileOnItsThreadAndThenHasItsFirstPieceReady)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("long.wav");
    // Nine minutes of 8000 Hz 8-bit mono: 4.3 MB that would decode to 104 MB.
    ASSERT_TRUE(writeFile(
        path, bad_sound_files::waveBytes(1, 1, 8000, 8, QByteArray(8000 * 540, char(0xa0)))));
    DecodeWorker worker;
    worker.prepare(path, SoundKind::Wave, gateSoundFile(path, SoundKind::Wave));
    // Too large to decode at once: the cue finds it still on its way.
    EXPECT_EQ(worker.find(path, SoundKind::Wave).state, PreparedSound::State::Decoding);
    worker.waitIdle();
    const PreparedSound ready = worker.find(path, SoundKind::Wave);
    ASSERT_EQ(ready.state, PreparedSound::State::Ready);
    // Only its first piece is held; the rest is read from the file as it plays.
    EXPECT_EQ(ready.pcm, nullptr);
    ASSERT_NE(ready.stream, nullptr);
    EXPECT_EQ(ready.stream->first->size(), size_t(WaveStreamer::firstPieceFrames) * 2);
    EXPECT_FALSE(ready.stream->firstIsAll);
}

// What the gate read at the choice is all the worker decodes: neither a short file decoded at
// once nor a longer one decoded whole on the worker is opened again, and a cue that asks for it
// finds it without opening it; a Wave that plays from its file is opened once more for its first
// piece. A file that changed since is read once more, whatever its size.
TEST(DecodeWorker, DecodesWhatTheGateReadAndOpensTheFileAgainOnlyOnceItChanged)
{
    using State = PreparedSound::State;
    const struct
    {
        const char *name;
        SoundKind kind;
        QByteArray bytes;
        State atChoice; // Ready: decoded at once; Decoding: on the worker
        bool streamed;  // played from its file in pieces
    } cases[] = {
        {"short Wave", SoundKind::Wave, wavFile(squareWave(100, 8000)), State::Ready, false},
        // 20 s of 8000 Hz 8-bit mono: small (160 kB), but too long to decode at once.
        {"long small Wave", SoundKind::Wave,
         bad_sound_files::waveBytes(1, 1, 8000, 8, QByteArray(8000 * 20, char(0xa0))),
         State::Decoding, false},
        // 150 s of it: 1.2 MB, too large to read again for a cue, and too long to hold whole.
        {"large Wave", SoundKind::Wave,
         bad_sound_files::waveBytes(1, 1, 8000, 8, QByteArray(8000 * 150, char(0xa0))),
         State::Decoding, true},
        {"MIDI", SoundKind::Midi, midiFile(100), State::Ready, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("cue");
        ASSERT_TRUE(writeFile(path, c.bytes));
        FileOpens opens(path);
        ASSERT_TRUE(opens.valid());
        DecodeWorker worker;

        const GatedFile gated = gateSoundFile(path, c.kind);
        ASSERT_TRUE(gated.ok()) << gated.reason.toStdString();
        EXPECT_EQ(worker.prepare(path, c.kind, gated).state, c.atChoice);
        worker.waitIdle();
        const PreparedSound ready = worker.find(path, c.kind);
        ASSERT_EQ(ready.state, State::Ready);
        EXPECT_EQ(c.kind == SoundKind::Wave && !c.streamed, ready.pcm && !ready.pcm->empty());
        EXPECT_EQ(c.streamed, ready.stream != nullptr);
        EXPECT_EQ(c.kind == SoundKind::Midi, ready.midi == c.bytes);
        const int perRead = c.streamed ? 2 : 1;
        EXPECT_EQ(opens.opens(), perRead) << "read once, by the gate (and for the first piece)";

        // One byte more, which a Wave's reader and a MIDI file's checker both leave alone.
        ASSERT_TRUE(writeFile(path, c.bytes + QByteArray(1, 0)));
        const int written = opens.opens();
        worker.find(path, c.kind);
        worker.waitIdle();
        EXPECT_EQ(worker.find(path, c.kind).state, State::Ready);
        EXPECT_EQ(opens.opens(), written + perRead) << "read once more after the change";
    }
}

// The verdict on a chosen file: only where no file exists by the name is it absent (the slot
// then becomes Beep without a word); whatever is there but cannot be used is refused with its
// reason, and only what passed the gate reaches the devices.
TEST(ChooseSoundFile, KeepsRefusesOrFindsNothingAndHandsOnOnlyWhatPassed)
{
    QTemporaryDir dir;
    const QString wave = dir.filePath("bell.wav");
    ASSERT_TRUE(writeFile(wave, wavFile(squareWave(100, 8000))));
    const QString refusedByDecoder = dir.filePath("coefficients.wav");
    ASSERT_TRUE(writeFile(refusedByDecoder, wavFile(squareWave(100, 8000))));
    const QString fifo = dir.filePath("pipe.wav");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    using Verdict = SoundChoice::Verdict;
    const struct
    {
        QString path;
        Verdict verdict;
        const char *reason; // a part of the reason
    } cases[] = {
        {wave, Verdict::Kept, ""},
        {dir.filePath("gone.wav"), Verdict::Absent, ""},
        {dir.filePath("no/such/folder/a.wav"), Verdict::Absent, ""}, // a stick not plugged in
        {wave + "/x.wav", Verdict::Absent, ""},                      // a file used as a folder
        {QString(), Verdict::Absent, ""},
        {dir.path(), Verdict::Refused, "通常のファイルではありません"},
        {fifo, Verdict::Refused, "通常のファイルではありません"}, // never opened, so never waits
        {refusedByDecoder, Verdict::Refused, "壊れた係数"},
    };
    RecordingSoundDevices devices;
    devices.decoderRefusals[refusedByDecoder] =
        QStringLiteral("Wave を読み込めません（壊れた係数）");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        devices.prepared.clear();
        const SoundChoice choice = chooseSoundFile(devices, c.path, SoundKind::Wave);
        EXPECT_EQ(choice.verdict, c.verdict);
        EXPECT_TRUE(choice.reason.contains(QString::fromUtf8(c.reason)))
            << choice.reason.toStdString();
        EXPECT_EQ(choice.reason.isEmpty(), c.verdict != Verdict::Refused);
        const bool passed = c.verdict == Verdict::Kept || c.path == refusedByDecoder;
        EXPECT_EQ(devices.prepared, passed ? QStringList{"wave " + c.path} : QStringList{});
    }
}

// A folder on the way that may not be read hides whether the file is there: it is refused with
// the reason, not taken for absent.
TEST(ChooseSoundFile, AFolderWeMayNotReadIsNoProofOfAbsence)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, which ignores folder permissions";
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_EQ(chmod(QFile::encodeName(locked).constData(), 0), 0);
    RecordingSoundDevices devices;
    const SoundChoice choice = chooseSoundFile(devices, locked + "/a.wav", SoundKind::Wave);
    chmod(QFile::encodeName(locked).constData(), 0700);
    EXPECT_EQ(choice.verdict, SoundChoice::Verdict::Refused);
    EXPECT_TRUE(choice.reason.contains(QStringLiteral("ファイルを開けません")))
        << choice.reason.toStdString();
    EXPECT_TRUE(devices.prepared.isEmpty());
}

} // namespace
