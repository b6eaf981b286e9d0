#include "audio_fixtures.h"
#include "bad_sound_files.h"
#include "blank_display.h"
#include "engine/timer_loop.h"
#include "fifo_recorder.h"
#include "recorded_sound.h"
#include "sound/cue_player.h"
#include "sound/desktop_sound_devices.h"
#include "sound/sound_choice.h"
#include "sound/thread_sanitizer.h"
#include "sound/wave_stream.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace audio_fixtures;

namespace {

constexpr int beepFrames = outputRate * 120 / 1000;

// Lets real time pass with the event loop running, as in the program: the devices open and
// close their output from it.
void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct LoudRun
{
    size_t start;
    size_t end; // one past the last loud frame
    size_t length() const { return end - start; }
};

// Stretches of sound: frames above the threshold, with gaps shorter than 10 ms bridged (a
// tone crosses zero all the time).
std::vector<LoudRun> loudRuns(const std::vector<qint16> &frames, int threshold = 64)
{
    std::vector<LoudRun> runs;
    const size_t bridge = size_t(framesForMs(10));
    for (size_t i = 0; i < frames.size(); ++i) {
        if (std::abs(frames[i]) <= threshold)
            continue;
        if (!runs.empty() && i - runs.back().end <= bridge)
            runs.back().end = i + 1;
        else
            runs.push_back({i, i + 1});
    }
    return runs;
}

size_t countMagnitude(const std::vector<qint16> &frames, int magnitude, size_t from = 0,
                      size_t to = SIZE_MAX)
{
    size_t n = 0;
    for (size_t i = from; i < std::min(to, frames.size()); ++i)
        n += std::abs(frames[i]) == magnitude;
    return n;
}

// Power of one frequency over a stretch (Goertzel), normalised by its length.
double tonePower(const std::vector<qint16> &frames, size_t from, size_t count, double frequency)
{
    const double k = 2.0 * std::cos(2.0 * M_PI * frequency / outputRate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count && i < frames.size(); ++i) {
        const double s0 = frames[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / double(count * count);
}

// The beep as it must come out: one stretch of about 120 ms, an 880 Hz tone that fades in.
void expectOneBeep(const std::vector<qint16> &frames)
{
    const std::vector<LoudRun> runs = loudRuns(frames);
    ASSERT_EQ(runs.size(), 1u);
    const LoudRun beep = runs.front();
    EXPECT_NEAR(double(beep.length()), beepFrames, framesForMs(10));
    size_t crossings = 0;
    for (size_t i = beep.start + 1; i < beep.end; ++i)
        crossings += (frames[i - 1] < 0) != (frames[i] < 0);
    const double hz = crossings / 2.0 / (double(beep.length()) / outputRate);
    EXPECT_NEAR(hz, 880.0, 30.0);
    int peak = 0;
    for (size_t i = beep.start; i < beep.end; ++i)
        peak = std::max(peak, std::abs(int(frames[i])));
    EXPECT_GT(peak, 8000);
    EXPECT_LT(peak, 32767);
    // No click: the first millisecond stays well below the peak.
    for (size_t i = beep.start; i < beep.start + size_t(framesForMs(1)); ++i)
        EXPECT_LT(std::abs(int(frames[i])), peak / 4) << "frame " << i - beep.start;
}

// Real devices writing their mix to a pipe of their own through SDL's disk driver.
class RecordedAudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(recorder.valid());
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(recorder.path()));
        devices = std::make_unique<DesktopSoundDevices>();
        devices->setBeepFallback([this] { ++fallbackBeeps; });
        devices->setPostMixObserver([this](const qint16 *mix, int count) {
            const qint64 first = mixedFrames;
            for (int i = 0; i < count; ++i) {
                if (std::abs(int(mix[i])) > 64)
                    loudEnd = first + i / 2 + 1;
            }
            mixedFrames += count / 2;
        });
        QString why;
        ASSERT_TRUE(devices->waitForCheck(&why)) << why.toStdString();
    }

    QString fixture(const QString &name, const QByteArray &data)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeFile(path, data));
        return path;
    }

    // Plays a file as its cue does: a Wave at once, a MIDI file after the song before it was
    // stopped and closed, as the cue player does at slot 0's cue.
    void playCue(const QString &path, bool midi)
    {
        if (midi) {
            devices->midiStop();
            devices->midiClose();
            devices->midiOpen(path);
            devices->midiPlay();
        } else {
            devices->playWave(path, SND_ASYNC);
        }
    }

    // Pumps for at least ms, then on until the mix, from the frame `since` on, has sounded and
    // then either closed the output or been quiet for 50 ms (5 s more at the most): the sound
    // asked for last is then heard to its end before the devices are ended, however late a
    // loaded machine started it (ending them cuts what still plays).
    void pumpUntilPlayedOut(int ms, qint64 since)
    {
        pump(ms);
        QElapsedTimer t;
        t.start();
        const auto playedOut = [&] {
            return loudEnd > since &&
                   (!devices->isOpen() || mixedFrames - loudEnd >= framesForMs(50));
        };
        while (!playedOut() && t.elapsed() < 5000)
            pump(10);
    }

    // Closes the output and reads what was played, the openings one after the other.
    std::vector<qint16> recorded()
    {
        devices.reset();
        recorder.stop();
        return leftChannel(recorder.contiguous());
    }

    QTemporaryDir dir;
    FifoRecorder recorder;
    std::unique_ptr<DesktopSoundDevices> devices;
    int fallbackBeeps = 0;
    std::atomic<qint64> mixedFrames{0};
    std::atomic<qint64> loudEnd{0}; // one past the last loud frame mixed
};

TEST_F(RecordedAudioTest, BeepIsAShortToneOnTheOutput)
{
    pump(50);
    const qint64 asked = mixedFrames;
    devices->beep();
    pumpUntilPlayedOut(250, asked);
    const auto frames = recorded();
    expectOneBeep(frames);
    EXPECT_EQ(fallbackBeeps, 0);
}

TEST_F(RecordedAudioTest, WaveSlotZeroCutsOffAndOtherSlotsAreDropped)
{
    // Every sample of a fixture has one magnitude, so the mix tells which one was playing.
    const QString longWave =
        fixture(QStringLiteral("長い \"wave\" it's.wav"), wavFile(squareWave(600, 8000)));
    const QString shortWave = fixture("short.wav", wavFile(squareWave(100, 16000)));

    devices->playWave(longWave, SND_ASYNC);
    pump(100);
    devices->playWave(shortWave, SND_ASYNC | SND_NOSTOP); // dropped: the long one plays on
    pump(200);
    devices->playWave(shortWave, SND_ASYNC); // cuts the long one off
    pump(300);
    const qint64 asked = mixedFrames;
    devices->playWave(shortWave, SND_ASYNC | SND_NOSTOP); // nothing plays now: it sounds
    pumpUntilPlayedOut(200, asked);
    const auto frames = recorded();

    const size_t shortFrames = size_t(framesForMs(100));
    EXPECT_EQ(countMagnitude(frames, 16000), 2 * shortFrames);
    size_t firstShort = 0, lastLong = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (std::abs(frames[i]) == 16000 && !firstShort)
            firstShort = i;
        if (std::abs(frames[i]) == 8000)
            lastLong = i;
    }
    const size_t longPlayed = countMagnitude(frames, 8000);
    EXPECT_LT(lastLong, firstShort) << "the long Wave went on after slot 0 cut it off";
    EXPECT_GT(longPlayed, size_t(framesForMs(200))) << "the dropped cue cut the long Wave";
    EXPECT_LT(longPlayed, size_t(framesForMs(500))) << "the long Wave was never cut off";
    EXPECT_EQ(loudRuns(frames).size(), 2u);
}

TEST_F(RecordedAudioTest, BeepDoesNotStopAWave)
{
    const QString wave = fixture("wave.wav", wavFile(squareWave(400, 8000)));
    devices->playWave(wave, SND_ASYNC);
    pump(100);
    const qint64 asked = mixedFrames;
    devices->beep();
    pumpUntilPlayedOut(400, asked);
    const auto frames = recorded();

    const std::vector<LoudRun> runs = loudRuns(frames);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(double(runs.front().length()), framesForMs(400), framesForMs(5));
    size_t mixed = 0;
    for (qint16 s : frames)
        mixed += s != 0 && std::abs(s) != 8000;
    EXPECT_NEAR(double(mixed), beepFrames, framesForMs(10));
    // The Wave is still there after the beep ended.
    EXPECT_GT(countMagnitude(frames, 8000, runs.front().end - size_t(framesForMs(100))),
              size_t(framesForMs(90)));
}

TEST_F(RecordedAudioTest, MidiPlaysAndTheBeepSoundsOverIt)
{
    const QString midi = fixture(QStringLiteral("曲 \"1\".mid"), midiFile(600, 48));
    devices->midiOpen(midi);
    devices->waitUntilPrepared(); // as when the file was chosen, well before its cue
    devices->midiPlay();
    pump(200);
    // Where the beep was asked for in the recording: after what had been mixed by then, however
    // late a loaded machine ran this thread.
    const size_t asked = size_t(mixedFrames.load());
    devices->beep();
    pumpUntilPlayedOut(600, qint64(asked));
    const auto frames = recorded();

    const std::vector<LoudRun> runs = loudRuns(frames, 256);
    ASSERT_FALSE(runs.empty());
    const LoudRun music = runs.front();
    EXPECT_GT(music.length(), size_t(framesForMs(550))) << "the MIDI note was cut short";
    // 880 Hz stands out only while the beep sounds: in the note once the beep was asked for (it
    // goes in after what was mixed then, a buffer or two later), not in the note before.
    const size_t window = size_t(framesForMs(80));
    ASSERT_GE(asked, music.start + window) << "the note had not played long when the beep came";
    ASSERT_LE(asked + size_t(framesForMs(200)), music.end) << "the note ended before the beep";
    double during = 0;
    for (size_t at = asked; at <= asked + size_t(framesForMs(100)); at += size_t(framesForMs(5)))
        during = std::max(during, tonePower(frames, at, window, 880.0));
    const double before = tonePower(frames, asked - window, window, 880.0);
    EXPECT_GT(during, 20 * before);
    EXPECT_EQ(fallbackBeeps, 0);
}

TEST_F(RecordedAudioTest, MidiStopSilencesAndPlayStartsAgain)
{
    devices->midiOpen(fixture("long.mid", midiFile(3000)));
    devices->waitUntilPrepared();
    devices->midiPlay();
    pump(200);
    const qint64 stoppedAt = mixedFrames;
    devices->midiStop();
    pump(200);
    const qint64 replayedAt = mixedFrames;
    devices->midiPlay();
    pump(200);
    devices->midiClose();
    const qint64 closedAt = mixedFrames;
    pump(100);
    const auto frames = recorded();
    ASSERT_GT(frames.size(), size_t(closedAt));

    auto loudIn = [&frames](qint64 from, qint64 to) {
        size_t n = 0;
        for (qint64 i = std::max<qint64>(from, 0); i < to; ++i)
            n += std::abs(frames[size_t(i)]) > 64;
        return n;
    };
    const qint64 buffer = 480;
    EXPECT_GT(loudIn(0, stoppedAt), size_t(framesForMs(100)));
    EXPECT_EQ(loudIn(stoppedAt + 2 * buffer, replayedAt), 0u) << "stop left the note sounding";
    EXPECT_GT(loudIn(replayedAt, closedAt), size_t(framesForMs(100))) << "play did not restart";
    EXPECT_EQ(loudIn(closedAt + 2 * buffer, qint64(frames.size())), 0u);
}

struct BrokenCue
{
    const char *name;
    bool midi;
    const char *file;     // created under the test's folder unless null
    const char *contents; // written into it
};

void PrintTo(const BrokenCue &c, std::ostream *os)
{
    *os << c.name;
}

class BrokenCueTest : public RecordedAudioTest, public ::testing::WithParamInterface<BrokenCue>
{
};

// A Wave or MIDI cue whose file is gone or cannot be decoded plays the beep instead.
TEST_P(BrokenCueTest, PlaysTheBeepInstead)
{
    const BrokenCue &c = GetParam();
    const QString path = dir.filePath(QString::fromUtf8(c.file));
    if (c.contents) {
        ASSERT_TRUE(writeFile(path, c.contents));
    }
    pump(50);
    const qint64 asked = mixedFrames;
    playCue(path, c.midi);
    pumpUntilPlayedOut(250, asked);
    expectOneBeep(recorded());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenCueTest,
    ::testing::Values(BrokenCue{"MissingWave", false, "gone.wav", nullptr},
                      BrokenCue{"TextAsWave", false, "text.wav", "not a sound at all"},
                      BrokenCue{"EmptyWave", false, "empty.wav", ""},
                      BrokenCue{"MissingMidi", true, "gone.mid", nullptr},
                      BrokenCue{"TextAsMidi", true, "text.mid", "MThd but nothing more here"},
                      BrokenCue{"EmptyMidi", true, "empty.mid", ""}),
    [](const auto &c) { return std::string(c.param.name); });

class RefusedCueTest : public RecordedAudioTest,
                       public ::testing::WithParamInterface<bad_sound_files::Case>
{
};

// Whatever the gate refuses, chosen for a cue (and so prepared), sounds as the beep at the cue.
TEST_P(RefusedCueTest, PlaysTheBeepInstead)
{
    const bad_sound_files::Case &c = GetParam();
    const QString path = dir.filePath(QString::fromLatin1(c.fileName));
    ASSERT_TRUE(c.make(path));
    chooseSoundFile(*devices, path, c.kind);
    pump(50);
    const qint64 asked = mixedFrames;
    playCue(path, c.kind == SoundKind::Midi);
    pumpUntilPlayedOut(250, asked);
    expectOneBeep(recorded());
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedCueTest, ::testing::ValuesIn(bad_sound_files::cases()),
                         [](const auto &c) { return std::string(c.param.name); });

// An MS ADPCM Wave whose header passes the gate but whose count of samples a block is 0, which
// the Wave reader cannot decode: reported when it is prepared, and its cue beeps.
TEST_F(RecordedAudioTest, AWaveTheReaderRefusesIsReportedWhenPreparedAndBeeps)
{
    const QString path =
        QStringLiteral(ZENRIK_TEST_DATA "/sound/decoder/ms_adpcm_no_samples_per_block.wav");
    EXPECT_TRUE(gateSoundFile(path, SoundKind::Wave).ok());
    const SoundChoice choice = chooseSoundFile(*devices, path, SoundKind::Wave);
    EXPECT_EQ(choice.verdict, SoundChoice::Verdict::Refused);
    EXPECT_TRUE(choice.reason.contains("Wave を読み込めません"));
    pump(50);
    const qint64 asked = mixedFrames;
    devices->playWave(path, SND_ASYNC);
    pumpUntilPlayedOut(250, asked);
    expectOneBeep(recorded());
}

// A MIDI file can pass every check and still sound nothing (here a drum key the SoundFont
// has no sound for): the player that ends without a note is a failed cue, and beeps. FluidSynth's
// player ends about two seconds after the song's last event.
TEST_F(RecordedAudioTest, AMidiPlayerThatEndsWithoutANoteBeeps)
{
    const QString silent =
        fixture("silent.mid",
                bad_sound_files::midiBytes(
                    0, 96, {QByteArray("\x00\x99\x01\x7f\x10\x89\x01\x00\x00\xff\x2f\x00", 12)}));
    chooseSoundFile(*devices, silent, SoundKind::Midi);
    // FluidSynth is loaded and the song's first piece rendered when the file is chosen: seconds
    // under the sanitizers on a loaded machine, longer than the wait for the beep below.
    devices->waitUntilPrepared();
    const qint64 asked = mixedFrames;
    playCue(silent, true);
    pumpUntilPlayedOut(2600, asked);
    expectOneBeep(recorded());
}

// A cue whose file is still being decoded beeps; once it is decoded the next cue plays it.
// A long Wave is ready once its first piece is: its cue plays that, and the rest follows from
// the file without a gap where the first piece ends.
TEST_F(RecordedAudioTest, ALongWavePlaysOnPastItsFirstPiece)
{
    // Nine minutes of a loud 8000 Hz 8-bit square wave.
    QByteArray data(8000 * 540, char(0xf0));
    for (qsizetype i = 0; i < data.size(); i += 20)
        data.replace(i, 10, QByteArray(10, char(0x10)));
    const QString wave = fixture("long.wav", bad_sound_files::waveBytes(1, 1, 8000, 8, data));
    chooseSoundFile(*devices, wave, SoundKind::Wave);
    devices->waitUntilPrepared();
    const qint64 before = mixedFrames;
    devices->playWave(wave, SND_ASYNC);
    pump(2800);
    const std::vector<LoudRun> runs = loudRuns(recorded());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GE(qint64(runs[0].start), before - framesForMs(20));
    EXPECT_GT(runs[0].length(), size_t(WaveStreamer::firstPieceFrames + framesForMs(300)));
}

TEST_F(RecordedAudioTest, OpeningAMidiFileAloneIsSilent)
{
    // Choosing a file for a slot opens it; only play sounds, even when the file is broken.
    devices->midiOpen(fixture("song.mid", midiFile(300)));
    devices->midiClose();
    devices->midiOpen(dir.filePath("gone.mid"));
    devices->midiStop();
    pump(200);
    devices->midiClose();
    devices->midiPlay(); // closed: nothing to play
    pump(100);
    EXPECT_TRUE(loudRuns(recorded()).empty());
}

// A disk driver whose file is a pipe nobody reads: SDL's open of it blocks until a reader comes,
// as an open through a sound server that does not answer does.
class UnreadPipe
{
public:
    UnreadPipe()
    {
        path_ = dir_.filePath(QStringLiteral("nobody.fifo"));
        ok_ = dir_.isValid() && ::mkfifo(QFile::encodeName(path_).constData(), 0600) == 0;
    }
    // Lets the blocked open through and reads until the writer has closed the pipe again, so
    // the devices' worker, left to itself, finishes before the next test.
    ~UnreadPipe()
    {
        if (!ok_)
            return;
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        bool opened = false; // the writer came (a read of 0 before that means nothing)
        char buffer[65536];
        for (int i = 0; i < 500; ++i) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 10);
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            opened = opened || n > 0;
            if (n == 0 && opened)
                break;
        }
        ::close(fd);
    }
    bool ok() const { return ok_; }
    QString path() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
    bool ok_ = false;
};

// The start-up check runs on the worker: the interface thread goes on while the output's open
// hangs, and the devices still end at once.
TEST(StartUpCheck, NeverHoldsUpTheInterfaceThreadNorTheEnd)
{
    UnreadPipe pipe;
    ASSERT_TRUE(pipe.ok());
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(pipe.path()));
    auto devices = std::make_unique<DesktopSoundDevices>();
    QStringList notices;
    devices->setNoOutputNotice([&notices](const QString &why) { notices << why; });
    devices->startCheck();
    pump(300);
    // Still under way: not failed, nobody told.
    QString why;
    EXPECT_FALSE(devices->waitForCheck(&why, 50));
    EXPECT_TRUE(why.contains(QLatin1String("did not open"))) << why.toStdString();
    EXPECT_TRUE(notices.isEmpty());
    QElapsedTimer t;
    t.start();
    devices.reset();
    // Half a second for the worker, with room for a loaded machine.
    EXPECT_LT(t.elapsed(), 1000) << "ending waited on the check";
    qputenv("SDL_AUDIODRIVER", "dummy");
}

// What the check finds reaches the interface thread by itself: a failure as the no-output
// notice, once, and cues go to the bell; a success as the first open.
TEST(StartUpCheck, TellsWhatItFoundOnTheInterfaceThread)
{
    const struct
    {
        const char *driver;
        bool works;
    } cases[] = {{"no-such-driver", false}, {"dummy", true}};
    for (const auto &c : cases) {
        qputenv("SDL_AUDIODRIVER", c.driver);
        DesktopSoundDevices devices;
        QStringList notices;
        int bells = 0;
        devices.setNoOutputNotice([&notices](const QString &why) { notices << why; });
        devices.setBeepFallback([&bells] { ++bells; });
        devices.startCheck();
        for (int i = 0; i < 50 && notices.isEmpty() && devices.openCount() == 0; ++i)
            pump(100);
        EXPECT_EQ(notices.size(), c.works ? 0 : 1) << c.driver;
        EXPECT_EQ(devices.openCount(), c.works ? 1 : 0) << c.driver;
        devices.beep();
        EXPECT_EQ(bells, c.works ? 0 : 1) << c.driver;
        pump(300);
        EXPECT_EQ(notices.size(), c.works ? 0 : 1) << c.driver << ": told again";
    }
    qputenv("SDL_AUDIODRIVER", "dummy");
}

// Whether SDL2 is mapped into this process.
bool sdlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libSDL2");
}

// Where SDL is the output, the start-up check loads SDL2 and lets it go again: the program waits
// for its first cue without it. The first cue loads it once more, for good, and sounds. Ends
// the process: with 0 when all of it held.
[[noreturn]] void checkThenCueOnSdl()
{
    EXPECT_FALSE(sdlMapped()) << "loaded before anything asked for it";
    FifoRecorder recorder;
    EXPECT_TRUE(recorder.valid());
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(recorder.path()));
    auto devices = std::make_unique<DesktopSoundDevices>();
    QString why;
    EXPECT_TRUE(devices->waitForCheck(&why)) << why.toStdString();
    EXPECT_FALSE(sdlMapped()) << "still loaded after the check";
    devices->beep();
    pump(300);
    EXPECT_TRUE(sdlMapped()) << "not loaded for the cue";
    devices.reset();
    EXPECT_TRUE(sdlMapped()) << "unloaded a second time";
    recorder.stop();
    expectOneBeep(leftChannel(recorder.contiguous()));
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(StartUpCheck, LeavesSdlUnloadedUntilTheFirstCue)
{
    if (underThreadSanitizer)
        GTEST_SKIP() << "a ThreadSanitizer build keeps SDL loaded";
    // In a process of its own: SDL is unloaded only the first time nothing holds it, and other
    // tests of this program may have loaded it before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkThenCueOnSdl(), ::testing::ExitedWithCode(0), "");
}

TEST(NoAudioOutput, StaysSilentAndBeepsThroughTheFallback)
{
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    QTemporaryDir dir;
    const QString wave = dir.filePath("w.wav");
    const QString midi = dir.filePath("m.mid");
    ASSERT_TRUE(writeFile(wave, wavFile(squareWave(100, 8000))));
    ASSERT_TRUE(writeFile(midi, midiFile(100)));

    DesktopSoundDevices devices;
    int bells = 0;
    devices.setBeepFallback([&bells] { ++bells; });
    QString why;
    EXPECT_FALSE(devices.waitForCheck(&why));
    EXPECT_FALSE(devices.isOpen());
    EXPECT_FALSE(why.isEmpty());

    devices.beep();
    EXPECT_EQ(bells, 1);
    // A cue that cannot sound still reaches the user as the bell.
    devices.playWave(wave, SND_ASYNC);
    EXPECT_EQ(bells, 2);
    devices.midiStop();
    devices.midiClose();
    devices.midiOpen(midi);
    devices.midiPlay();
    EXPECT_EQ(bells, 3);
    devices.midiStop();
    devices.midiClose();
    devices.midiPlay();
    EXPECT_EQ(bells, 3);
}

TEST(NoAudioOutput, ACueWhoseOpenFailsRingsTheBellAndTheUserIsToldOnce)
{
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    DesktopSoundDevices devices;
    int bells = 0;
    QStringList notices;
    devices.setBeepFallback([&bells] { ++bells; });
    devices.setNoOutputNotice([&notices](const QString &why) { notices << why; });
    // No start-up check: the first cue finds out for itself.
    devices.beep();
    pump(200);
    EXPECT_EQ(bells, 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_FALSE(notices.first().isEmpty());
    // Announced cues fail the same way; the user has heard of it already.
    pump(1100);
    SystemClock clock;
    devices.prepareFor(clock.nowMs() + 50);
    pump(100);
    devices.beep();
    pump(200);
    EXPECT_EQ(bells, 2);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_FALSE(devices.isOpen());
}

// Two intervals of 5 s through the real tick loop: slots 3, 2, 1 beep, slot 0 plays a MIDI
// file. Every cue sounds at its second, and the output was closed between the cues.
TEST(RecordedRun, EveryCueOfTwoIntervalsSoundsAndTheOutputClosesBetweenThem)
{
    FifoRecorder recorder;
    ASSERT_TRUE(recorder.valid());
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(recorder.path()));
    QTemporaryDir dir;
    const QString midi = dir.filePath("end.mid");
    ASSERT_TRUE(writeFile(midi, midiFile(400, 72)));

    SystemClock clock;
    auto devices = std::make_unique<DesktopSoundDevices>(&clock);
    QString why;
    ASSERT_TRUE(devices->waitForCheck(&why)) << why.toStdString();
    CueSlotTable table;
    table.soundKind[0] = Midi;
    table.soundFile[0] = midi;
    devices->midiOpen(midi); // as choosing it in the option panel does
    TimerState state;
    state.flagTimer = true;
    state.intervalSec = 5;
    CuePlayer player(state, table, *devices);
    BlankDisplay display;
    TimerLoop loop(state, clock, display, player);

    // Whether the output is open, looked at every 50 ms.
    std::vector<std::pair<double, bool>> looks;
    QTimer look;
    const qint64 beginNs = FifoRecorder::nowNs();
    QObject::connect(&look, &QTimer::timeout, [&] {
        looks.emplace_back(double(FifoRecorder::nowNs() - beginNs) / 1e9, devices->isOpen());
    });
    look.start(50);
    loop.begin();
    pump(11200); // the last MIDI note (10 s, 400 ms) is played out before the end
    state.flagTimer = false;
    loop.end();
    look.stop();
    const int opened = devices->openCount();
    devices.reset();
    recorder.stop();

    // The sounds: loud 10 ms blocks after at least 200 ms of silence.
    const std::vector<recorded_sound::Sound> heard = recorded_sound::findSounds(
        recorded_sound::loudestChannel(recorder.timeline()), {1000, 480, outputRate / 5});
    const double offset = double(beginNs - recorder.startNs()) / 1e9;
    const double seconds[] = {2, 3, 4, 5, 7, 8, 9, 10};
    QStringList said;
    for (const recorded_sound::Sound &s : heard)
        said << QStringLiteral("%1 s (%2 ms)")
                    .arg(double(s.start) / outputRate - offset, 0, 'f', 3)
                    .arg(recorded_sound::msOf(s.frames()));
    ASSERT_EQ(heard.size(), std::size(seconds)) << said.join(", ").toStdString();
    // Each on its own second, on the recorder's wall clock: within 130 ms, for the tick loop's
    // timer on the interface thread, which a machine with every core busy wakes up to about
    // 100 ms late, the recorder's resolution of one 10 ms buffer (a cue opens the output anew,
    // so it is laid where its first buffer arrived) and the reader's own delay under load. A cue
    // on a neighbouring second is 1000 ms out.
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_NEAR(double(heard[i].start) / outputRate - offset, seconds[i], 0.13)
            << "cue " << i << ": " << said.join(", ").toStdString();
        // The MIDI note lasts about 400 ms, the beep 120 ms.
        if (seconds[i] == 5 || seconds[i] == 10)
            EXPECT_GT(recorded_sound::msOf(heard[i].frames()), 200)
                << "the MIDI cue at " << seconds[i] << " s";
        else
            EXPECT_LT(recorded_sound::msOf(heard[i].frames()), 180)
                << "the beep at " << seconds[i] << " s";
    }
    // Closed in the middle of every gap between two cues, and opened for each one of them
    // after the start-up check.
    for (size_t i = 0; i + 1 < std::size(seconds); ++i) {
        const double middle = (seconds[i] + seconds[i + 1]) / 2 + (i == 3 ? 0.5 : 0.1);
        const auto near = std::min_element(looks.begin(), looks.end(), [middle](auto a, auto b) {
            return std::abs(a.first - middle) < std::abs(b.first - middle);
        });
        ASSERT_NE(near, looks.end());
        EXPECT_FALSE(near->second) << "open at " << near->first << " s";
    }
    EXPECT_GE(opened, 1 + int(std::size(seconds)));
}

} // namespace
