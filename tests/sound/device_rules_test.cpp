// The devices' rules over an output of the test's own: it opens at once (or never), stands at
// the frame the test says, and its mix is taken by the test, buffer by buffer. No device, and a
// manual clock.
#include "audio_fixtures.h"
#include "bad_sound_files.h"
#include "engine/clock.h"
#include "sound/desktop_sound_devices.h"
#include "sound/sound_choice.h"
#include "sound/sound_format.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace audio_fixtures;

namespace {

// What the test and its driver share: the driver belongs to the devices.
struct Output
{
    // Read at every open, so a test that wants no output clears it before its first cue. The
    // fields are atomic because the devices open the output from their worker while the test reads
    // and sets them.
    std::atomic<bool> opens{true};
    // Counts opens that succeeded; a refused one leaves it as it was.
    std::atomic<int> openings{0};
    // Null until an open succeeds, and not cleared by a close. It is not owned, so it may be used
    // only while the devices live.
    std::atomic<MixSource *> source{nullptr};
    // Moves only when the test sets it, so where a cue lands does not depend on how fast the test
    // runs.
    std::atomic<qint64> now{0};
};

class TestDriver final : public OutputDriver
{
public:
    explicit TestDriver(std::shared_ptr<Output> out) : out_(std::move(out)) {}
    QString name() const override { return QStringLiteral("test"); }
    bool open(MixSource &source, OutputEvents &, QString *whyNot) override
    {
        if (!out_->opens) {
            *whyNot = QStringLiteral("no device here");
            return false;
        }
        out_->source = &source;
        ++out_->openings;
        return true;
    }
    void close() override {}
    qint64 nowFrame() const override { return out_->now; }
    void rewrite(qint64) override {}
    qint64 msUntilPlayed(qint64 frame) const override
    {
        return std::max<qint64>(frame - out_->now, 0) * 1000 / outputRate;
    }

private:
    std::shared_ptr<Output> out_;
};

// Runs the interface thread's queue until the condition holds (the output's open is reported
// from the devices' worker), for at most two seconds.
bool until(const std::function<bool()> &condition)
{
    QElapsedTimer t;
    t.start();
    // The condition is tried before any event is processed, so one that already holds returns at
    // once. It runs many times and once more after the loop, so it must have no side effects.
    while (!condition() && t.elapsed() < 2000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return condition();
}

struct Files
{
    QString longWave;  // 500 ms of 1000
    QString shortWave; // 100 ms of 3000
    QString missing;
    QString song;       // one note of a second
    QString silentSong; // a drum key the SoundFont has no sound for
};

// What the mix holds from the frame the first cue came at: a stretch of the beep, of one value,
// of some sound, or of silence.
struct Heard
{
    // Beep is compared sample by sample with the tone from its first frame, Value and Silent must
    // match exactly, and Loud asks only that enough samples are far from zero, as a rendered note
    // has no fixed values.
    enum Kind { Beep, Value, Loud, Silent };
    // Counted from `start`, with `toMs` excluded, so {0, 100} and {100, 200} meet without sharing
    // a frame.
    int fromMs;
    int toMs;
    Kind kind;
    int value = 0;
};

struct RuleCase
{
    const char *name;
    // Runs on the interface thread and moves the output's frame itself between cues; the mix is
    // taken only after it returns.
    std::function<void(DesktopSoundDevices &, Output &, const Files &)> cues;
    // Time that no stretch covers is not checked, and an empty list checks the bells alone.
    std::vector<Heard> heard;
    int bells = 0;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of the
// struct's bytes.
void PrintTo(const RuleCase &c, std::ostream *os)
{
    *os << c.name;
}

constexpr qint64 start = framesForMs(1000); // the output's frame when the first cue comes

void at(Output &out, int ms)
{
    out.now = start + framesForMs(ms);
}

class DeviceRules : public ::testing::TestWithParam<RuleCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        files.longWave = dir.filePath("long.wav");
        files.shortWave = dir.filePath("short.wav");
        files.missing = dir.filePath("gone.wav");
        files.song = dir.filePath("song.mid");
        files.silentSong = dir.filePath("silent.mid");
        ASSERT_TRUE(writeFile(files.longWave,
                              wavFile(std::vector<qint16>(size_t(framesForMs(500)) * 2, 1000))));
        ASSERT_TRUE(writeFile(files.shortWave,
                              wavFile(std::vector<qint16>(size_t(framesForMs(100)) * 2, 3000))));
        ASSERT_TRUE(writeFile(files.song, midiFile(1000)));
        ASSERT_TRUE(writeFile(
            files.silentSong,
            bad_sound_files::midiBytes(
                0, 96, {QByteArray("\x00\x99\x01\x7f\x10\x89\x01\x00\x00\xff\x2f\x00", 12)})));
        for (const QString &wave : {files.longWave, files.shortWave})
            chooseSoundFile(devices, wave, SoundKind::Wave);
        devices.setBeepFallback([this] { ++bells; });
        output->now = start;
    }

    QTemporaryDir dir;
    Files files;
    ManualClock clock;
    std::shared_ptr<Output> output = std::make_shared<Output>();
    // Declared after the clock and the output, so it is destroyed before them; it keeps a pointer
    // to the clock.
    DesktopSoundDevices devices{&clock, std::make_unique<TestDriver>(output)};
    int bells = 0;
};

// Opens the MIDI device on a file and waits until its first piece is rendered, as choosing it
// some time before its cue does.
void openSong(DesktopSoundDevices &d, const QString &path)
{
    d.midiOpen(path);
    d.waitUntilPrepared();
}

bool isOpen(DesktopSoundDevices &d)
{
    return until([&d] { return d.isOpen(); });
}

TEST_P(DeviceRules, TheMixHoldsWhatTheCuesPlay)
{
    const RuleCase &c = GetParam();
    c.cues(devices, *output, files);
    QCoreApplication::processEvents();
    EXPECT_EQ(bells, c.bells);
    const qint64 frames = framesForMs(1200);
    std::vector<qint16> mix(size_t(frames) * 2, 0);
    if (MixSource *source = output->source) {
        for (qint64 f = 0; f < frames; f += 480)
            source->mix(start + f, mix.data() + f * 2, 480);
    }
    const std::vector<qint16> &beep = beepTone();
    for (const Heard &h : c.heard) {
        const size_t from = size_t(framesForMs(h.fromMs));
        const size_t to = size_t(framesForMs(h.toMs));
        size_t loud = 0;
        for (size_t f = from; f < to; ++f) {
            const qint16 s = mix[f * 2];
            loud += std::abs(s) > 500;
            if (h.kind == Heard::Beep) {
                ASSERT_EQ(s, beep[(f - from) * 2]) << "the beep, " << f - from << " frames in";
            } else if (h.kind == Heard::Value) {
                ASSERT_EQ(s, h.value) << "at " << f * 1000 / outputRate << " ms";
            } else if (h.kind == Heard::Silent) {
                ASSERT_EQ(s, 0) << "at " << f * 1000 / outputRate << " ms";
            }
        }
        if (h.kind == Heard::Loud) {
            EXPECT_GT(loud, (to - from) / 4) << "from " << h.fromMs << " ms";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cues, DeviceRules,
    ::testing::Values(RuleCase{"TheBeepAtTheFrameTheOutputStandsAt",
                               [](DesktopSoundDevices &d, Output &, const Files &) {
                                   d.beep();
                                   // A failed ASSERT here leaves the lambda only; the test body
                                   // still goes on to judge the mix. The beep is due at 0 ms
                                   // although the open is reported later, as the frame stands
                                   // still meanwhile.
                                   ASSERT_TRUE(isOpen(d));
                               },
                               {{0, 120, Heard::Beep}, {120, 1200, Heard::Silent}}},
                      RuleCase{"AWaveCutsOffTheWaveStillPlaying",
                               [](DesktopSoundDevices &d, Output &o, const Files &f) {
                                   d.playWave(f.longWave, SND_ASYNC);
                                   ASSERT_TRUE(isOpen(d));
                                   at(o, 100);
                                   d.playWave(f.shortWave, SND_ASYNC);
                               },
                               {{0, 100, Heard::Value, 1000},
                                {100, 200, Heard::Value, 3000},
                                {200, 1200, Heard::Silent}}},
                      RuleCase{"ANoStopWaveIsDroppedWhileAWavePlays",
                               [](DesktopSoundDevices &d, Output &o, const Files &f) {
                                   d.playWave(f.longWave, SND_ASYNC);
                                   ASSERT_TRUE(isOpen(d));
                                   at(o, 100);
                                   // Dropped means not queued either: the mix is silent from 500
                                   // ms, where the long wave ends.
                                   d.playWave(f.shortWave, SND_ASYNC | SND_NOSTOP);
                               },
                               {{0, 500, Heard::Value, 1000}, {500, 1200, Heard::Silent}}},
                      RuleCase{"ANoStopWavePlaysOnceTheWaveEnded",
                               [](DesktopSoundDevices &d, Output &o, const Files &f) {
                                   d.playWave(f.longWave, SND_ASYNC);
                                   ASSERT_TRUE(isOpen(d));
                                   // No mix has been taken and the manual clock has not moved, so
                                   // the output's frame is what shows that the 500 ms wave is
                                   // over.
                                   at(o, 600);
                                   d.playWave(f.shortWave, SND_ASYNC | SND_NOSTOP);
                               },
                               {{0, 500, Heard::Value, 1000},
                                {500, 600, Heard::Silent},
                                {600, 700, Heard::Value, 3000}}},
                      RuleCase{"AWaveThatIsGoneBeeps",
                               [](DesktopSoundDevices &d, Output &, const Files &f) {
                                   d.playWave(f.missing, SND_ASYNC);
                                   ASSERT_TRUE(isOpen(d));
                               },
                               {{0, 120, Heard::Beep}, {120, 1200, Heard::Silent}}},
                      RuleCase{"AMidiFileThatCannotBeOpenedBeepsAtPlay",
                               [](DesktopSoundDevices &d, Output &, const Files &f) {
                                   d.midiOpen(f.missing);
                                   d.midiPlay();
                                   ASSERT_TRUE(isOpen(d));
                               },
                               {{0, 120, Heard::Beep}, {120, 1200, Heard::Silent}}},
                      RuleCase{"ASongWithoutANoteBeepsAtPlay",
                               [](DesktopSoundDevices &d, Output &, const Files &f) {
                                   // Waits for the first piece, so that the song is already known
                                   // to have no sound when play comes.
                                   openSong(d, f.silentSong);
                                   d.midiPlay();
                                   ASSERT_TRUE(isOpen(d));
                               },
                               {{0, 120, Heard::Beep}, {120, 1200, Heard::Silent}}},
                      RuleCase{"PlayWithoutAnOpenFileIsSilent",
                               [](DesktopSoundDevices &d, Output &, const Files &f) {
                                   // Two ways to have no open file: none opened yet, and one
                                   // opened and closed again. Neither may beep or open the output.
                                   d.midiPlay();
                                   openSong(d, f.song);
                                   d.midiClose();
                                   d.midiPlay();
                                   QCoreApplication::processEvents();
                                   EXPECT_FALSE(d.isOpen()) << "opened for nothing";
                               },
                               {}},
                      RuleCase{"MidiStopSilencesTheSongAtOnceAndTheDeviceStaysOpen",
                               [](DesktopSoundDevices &d, Output &o, const Files &f) {
                                   // More cues are due, as the tick loop says: the output is held
                                   // open between them.
                                   d.prepareFor(500);
                                   openSong(d, f.song);
                                   d.midiPlay();
                                   ASSERT_TRUE(isOpen(d));
                                   at(o, 300);
                                   d.midiStop();
                                   at(o, 350);
                                   // The beep lasts 120 ms, from 350 to 470, and shows that the
                                   // stop silenced the song but not the output.
                                   d.beep();
                                   at(o, 500);
                                   d.midiPlay(); // still open: plays again
                               },
                               {{0, 300, Heard::Loud},
                                {300, 350, Heard::Silent},
                                {350, 470, Heard::Beep},
                                {470, 500, Heard::Silent},
                                {500, 1200, Heard::Loud}}},
                      RuleCase{"MidiPlaysTheSongOnOverAWave",
                               [](DesktopSoundDevices &d, Output &o, const Files &f) {
                                   openSong(d, f.song);
                                   d.playWave(f.longWave, SND_ASYNC);
                                   ASSERT_TRUE(isOpen(d));
                                   at(o, 100);
                                   d.midiPlay();
                               },
                               {{0, 100, Heard::Value, 1000}, {100, 1000, Heard::Loud}}}),
    [](const auto &c) { return std::string(c.param.name); });

// Play starts the song from its beginning: played again 300 ms in, the mix from there is the
// mix of its first frames once more.
TEST_F(DeviceRules, MidiPlayAgainStartsTheSongFromItsBeginning)
{
    openSong(devices, files.song);
    devices.midiPlay();
    ASSERT_TRUE(isOpen(devices));
    at(*output, 300);
    devices.midiPlay();
    const qint64 frames = framesForMs(600);
    std::vector<qint16> mix(size_t(frames) * 2);
    for (qint64 f = 0; f < frames; f += 480)
        output.get()->source.load()->mix(start + f, mix.data() + f * 2, 480);
    const size_t again = size_t(framesForMs(300)) * 2;
    int loud = 0;
    for (size_t i = 0; i < size_t(framesForMs(250)) * 2; ++i) {
        ASSERT_EQ(mix[again + i], mix[i]) << "frame " << i / 2 << " after the second play";
        loud += std::abs(mix[i]) > 500;
    }
    EXPECT_GT(loud, framesForMs(100));
}

// The start-up check found an output; later opens fail (a sound server that restarts or stands
// still for a while): each such cue rings the bell, the user is shown nothing, and the cue after
// the output is back opens it again.
TEST_F(DeviceRules, AnOutputLostAfterTheStartUpIsTriedAgainWithoutTellingTheUser)
{
    QStringList notices;
    devices.setNoOutputNotice([&notices](const QString &why) { notices << why; });
    QString why;
    ASSERT_TRUE(devices.waitForCheck(&why)) << why.toStdString();
    const int opensAfterCheck = output->openings.load();
    output->opens = false;
    for (int cue = 1; cue <= 2; ++cue) {
        devices.beep();
        ASSERT_TRUE(until([&] { return bells == cue; })) << "cue " << cue;
        clock.advance(1100); // past the wait after a failed open
    }
    EXPECT_FALSE(devices.isOpen());
    output->opens = true;
    devices.beep();
    ASSERT_TRUE(isOpen(devices)) << "the cue after the output came back did not open it";
    EXPECT_EQ(output->openings.load(), opensAfterCheck + 1);
    EXPECT_EQ(bells, 2);
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
}

// No output can be had: every cue rings the bell, and the user is told once.
TEST_F(DeviceRules, WithoutAnOutputEveryCueRingsTheBellAndTheUserIsToldOnce)
{
    output->opens = false;
    QStringList notices;
    devices.setNoOutputNotice([&notices](const QString &why) { notices << why; });
    // A file has to be open, since play without one is silent and would ring no bell.
    openSong(devices, files.song);
    const std::vector<std::function<void()>> cues = {
        [this] { devices.beep(); },
        [this] { devices.playWave(files.longWave, SND_ASYNC); },
        [this] { devices.midiPlay(); },
    };
    int expected = 0;
    for (const auto &cue : cues) {
        cue();
        ++expected;
        // Waits for the exact count after each cue, so a cue that rings no bell fails under its
        // own number.
        ASSERT_TRUE(until([&] { return bells == expected; })) << "cue " << expected;
        // The next try waits a second after a failed open; the clock is the test's.
        clock.advance(1100);
    }
    // Three cues found no output, yet only one notice may come.
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(output->openings.load(), 0);
    EXPECT_FALSE(devices.isOpen());
}

} // namespace
