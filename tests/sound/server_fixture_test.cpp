// The real devices against real desktop sound servers, each a private one with a null sink: a
// PulseAudio (the program on its libpulse output, the monitor recorded with parecord), a
// PipeWire with WirePlumber (the program on SDL's own pipewire driver, the monitor recorded with
// pw-record) and the same PipeWire with pipewire-pulse (the program on its libpulse output
// again). The devices choose their output themselves, as in the program: SDL_AUDIODRIVER is
// left unset where a PulseAudio-protocol server answers. Every test runs on all three; one
// forces SDL's pulseaudio driver for comparison. Skipped with a message where a server cannot be
// started.
#include "audio_fixtures.h"
#include "blank_display.h"
#include "engine/timer_loop.h"
#include "heard_at_moments.h"
#include "recorded_sound.h"
#include "sound/cue_player.h"
#include "sound/desktop_sound_devices.h"
#include "sound/output_lifecycle.h"
#include "sound/sound_choice.h"
#include "sound_servers.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

using namespace audio_fixtures;
using namespace sound_servers;

namespace {

void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The start times in seconds of the sounds in a recording of the monitor, which it ends: loud
// 10 ms blocks after at least 200 ms of quiet (the cues are a second apart, a beep lasts 120 ms),
// to the frame, timed as the recording keeps time (see MonitorRecording).
std::vector<double> onsets(MonitorRecording &monitor)
{
    const QByteArray raw = monitor.stop();
    std::vector<double> found;
    for (qint64 frame :
         recorded_sound::onsets(recorded_sound::loudestChannel(raw), {1000, 480, outputRate / 5}))
        found.push_back(monitor.secondsAt(frame));
    return found;
}

// Finds, buffer by buffer on the output's thread, the sounds that start in the mix: a loud
// sample after at least 100 ms of quiet ones, carried across buffers. SDL mixes 10 ms at a time,
// silence included; the libpulse output mixes a cue from its moment on to the end of what
// sounds, in larger buffers, and nothing in between: a buffer that comes 100 ms or more after
// the one before follows quiet too. A start is told with its place in the buffer.
class SoundStarts
{
public:
    // Milliseconds from the buffer's first frame to each sound that starts in it; nowMs is when
    // the buffer is mixed.
    std::vector<double> in(const qint16 *samples, int count, qint64 nowMs)
    {
        if (nowMs - lastMixMs_ >= 100)
            quietFrames_ = 4800;
        lastMixMs_ = nowMs;
        std::vector<double> found;
        for (int i = 0; i < count; i += 2) {
            if (std::abs(samples[i]) > 1000) {
                if (quietFrames_ >= 4800)
                    found.push_back(double(i / 2) * 1000.0 / outputRate);
                quietFrames_ = 0;
            } else {
                ++quietFrames_;
            }
        }
        return found;
    }

private:
    int quietFrames_ = 4800;
    qint64 lastMixMs_ = 0;
};

// A timer run of beeps through the real tick loop on the server.
class ServerRunTest : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        ++casesInThisProcess;
        if (QString why; !server->startIfInstalled(&why, suspendSeconds()))
            GTEST_SKIP() << why.toStdString();
        server->pointSdlHere();
        if (!server->pulseServer().isEmpty() && !sdlPulse()) {
            qunsetenv("SDL_AUDIODRIVER");
            server->pointPulseHere();
            // The devices take SDL where no PulseAudio-protocol server answers at their
            // start-up check: pipewire-pulse may come up a while after PipeWire on a loaded
            // machine.
            QElapsedTimer t;
            t.start();
            while (runTool(server->clientEnvironment(), QStringLiteral("pactl"),
                           {QStringLiteral("info")})
                       .isEmpty() &&
                   t.elapsed() < 10000)
                pump(100);
        }
        newDevices();
    }
    // CTest runs each case in a process of its own; run by hand, the cases share one.
    static inline int casesInThisProcess = 0;
    // SDL's pulseaudio driver instead of the libpulse output, for comparison.
    virtual bool sdlPulse() const { return false; }
    // The output the devices are expected to choose.
    bool onLibpulse() const { return !server->pulseServer().isEmpty() && !sdlPulse(); }
    // The devices and the run on them, new; their start-up check finds the sink as it is now.
    void newDevices()
    {
        loop.reset();
        player.reset();
        devices.reset();
        devices = std::make_unique<DesktopSoundDevices>(&clock);
        devices->setBeepFallback([this] { ++bells; });
        QString why;
        ASSERT_TRUE(devices->waitForCheck(&why)) << why.toStdString();
        player = std::make_unique<CuePlayer>(state, table, *devices);
        loop = std::make_unique<TimerLoop>(state, clock, display, *player);
    }
    void TearDown() override
    {
        loop.reset();
        devices.reset();
        server->forget();
        qputenv("SDL_AUDIODRIVER", "dummy");
    }
    virtual int suspendSeconds() const { return 2; }

    void begin(int interval)
    {
        state.flagTimer = true;
        state.intervalSec = interval;
        loop->begin();
    }
    void end()
    {
        state.flagTimer = false;
        loop->end();
    }
    // A run of interval 5 over two intervals (the cues of twoIntervals), recorded on the monitor
    // until afterMs past its last second's pass; the onsets heard.
    std::vector<double> heardOverTwoIntervals(int afterMs = 300)
    {
        MonitorRecording monitor(*server);
        pump(300);
        begin(5);
        pump(10600);
        end();
        pump(afterMs);
        return onsets(monitor);
    }
    const std::vector<double> twoIntervals = {2, 3, 4, 5, 7, 8, 9, 10};
    // Plays a Wave of this many milliseconds, decoded first, and waits for the output to open.
    void playLongWave(int ms)
    {
        const QString path = waveDir.filePath(QStringLiteral("long.wav"));
        ASSERT_TRUE(writeFile(path, wavFile(squareWave(ms, 8000))));
        chooseSoundFile(*devices, path, SoundKind::Wave);
        devices->waitUntilPrepared();
        devices->playWave(path, SND_ASYNC);
        for (int i = 0; i < 30 && !devices->isOpen(); ++i)
            pump(100);
        ASSERT_TRUE(devices->isOpen());
    }

    std::unique_ptr<SoundServer> server = makeServer(GetParam());
    SystemClock clock;
    std::unique_ptr<DesktopSoundDevices> devices;
    int bells = 0;
    TimerState state;
    CueSlotTable table; // every slot a beep
    std::unique_ptr<CuePlayer> player;
    BlankDisplay display;
    std::unique_ptr<TimerLoop> loop;
    QTemporaryDir waveDir;
};

// How far a cue heard on the monitor may lie from its own second, in seconds. The seconds are
// laid on the recording where the cues themselves put them (see below), so this is how far one
// cue may move against the others:
// - the tick loop's timer on the interface thread, which a machine with every core busy wakes up
//   to about 100 ms late (with a second CI run on all cores the gaps between cues were seen
//   60-90 ms off their seconds);
// - the server's quantum: PipeWire takes a stream's sound at its next graph cycle (1024 frames,
//   21 ms, at the 10 ms the monitor's recorder asks for);
// - the finder's block of 10 ms.
// 150 ms keeps the three, and is far from a neighbouring second: a cue a second off is 1000 ms
// out.
constexpr double onItsSecondS = 0.15;

// The sounds heard are the cues of these seconds, each on its own (see heard_at_moments.h).
void expectOnTheirSeconds(const std::vector<double> &heard, const std::vector<double> &seconds,
                          double slack = 0)
{
    expectEachAtItsMoment(heard, seconds, onItsSecondS + slack);
}

TEST_P(ServerRunTest, CuesOfTwoIntervalsAreHeardOnTheMonitorAtTheirSeconds)
{
    EXPECT_EQ(devices->outputName().startsWith(QLatin1String("SDL")), !onLibpulse())
        << devices->outputName().toStdString();
    expectOnTheirSeconds(heardOverTwoIntervals(), twoIntervals);
    EXPECT_EQ(bells, 0);
}

// Every kind of sound through the same output: each MIDI cue closes the device and opens the
// song again right before it plays, and an output that writes ahead must still carry the song
// from its second on (it once wrote silence over a song that was not rendered yet); the Wave
// cues play what was decoded when the files were chosen.
TEST_P(ServerRunTest, WaveMidiAndBeepCuesOfTwoIntervalsAreHeardAtTheirSeconds)
{
    const QString wave = waveDir.filePath(QStringLiteral("short.wav"));
    const QString song = waveDir.filePath(QStringLiteral("short.mid"));
    ASSERT_TRUE(writeFile(wave, wavFile(squareWave(150, 8000))));
    ASSERT_TRUE(writeFile(song, midiFile(250)));
    // Slot 0 sounds at the interval's end, the others count down to it and at the lead time.
    table.soundKind = {Midi, Wave, Wave, Beep, Wave};
    table.soundFile = {song, wave, wave, QString(), wave};
    chooseSoundFile(*devices, wave, SoundKind::Wave);
    chooseSoundFile(*devices, song, SoundKind::Midi);
    devices->waitUntilPrepared();
    // The song's note lasts 250 ms, past the beep's end: the recording goes on a little longer.
    expectOnTheirSeconds(heardOverTwoIntervals(600), twoIntervals);
    EXPECT_EQ(bells, 0);
}

// Whether SDL2 is mapped into this process.
bool sdlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libSDL2-2.0.so");
}

// Where the libpulse output plays, SDL2 is never loaded: a beep plays without it, and a Wave file
// is read by libsndfile. A user of the libpulse output never maps it and the libraries it brings.
TEST_P(ServerRunTest, OnTheLibpulseOutputSdlIsNeverLoaded)
{
    if (!onLibpulse())
        GTEST_SKIP() << "SDL is the output here";
    if (sdlMapped()) {
        ASSERT_GT(casesInThisProcess, 1) << "SDL was mapped before any output was opened";
        GTEST_SKIP() << "an earlier case in this process has loaded SDL";
    }
    devices->beep();
    pump(400);
    EXPECT_FALSE(sdlMapped()) << "SDL was loaded for a beep on "
                              << devices->outputName().toStdString();
    const QString wave = waveDir.filePath(QStringLiteral("short.wav"));
    ASSERT_TRUE(writeFile(wave, wavFile(squareWave(150, 8000))));
    EXPECT_EQ(chooseSoundFile(*devices, wave, SoundKind::Wave).verdict, SoundChoice::Verdict::Kept);
    devices->waitUntilPrepared();
    EXPECT_FALSE(sdlMapped()) << "SDL was loaded to read a Wave";
}

class ServerSuspendTest : public ServerRunTest
{
protected:
    int suspendSeconds() const override { return 1; }

    // The sink may need a while: a close just after it woke can take two seconds, then a second
    // of idle, and each look asks the server.
    bool waitUntilSuspended()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15000 && server->sinkState() != QStringLiteral("SUSPENDED"))
            pump(100);
        return server->sinkState() == QStringLiteral("SUSPENDED");
    }
};

// A suspended null sink takes no sound for about two seconds after a stream wakes it. The
// devices learn that from their opens and open that much earlier before a group of cues, so its
// first cue is not held up, and not replaced by the next one before it was ever played.
TEST_P(ServerSuspendTest, TheFirstCuesAfterASuspendedSinkSoundOnTheirSeconds)
{
    ASSERT_TRUE(waitUntilSuspended());
    newDevices(); // the start-up check wakes the sink
    ASSERT_TRUE(waitUntilSuspended());
    // When each sound starts in the mix, on the clock of the run.
    std::mutex mutex;
    std::vector<qint64> startsMs;
    SoundStarts soundStarts;
    devices->setPostMixObserver([&](const qint16 *samples, int count) {
        const qint64 now = clock.nowMs();
        const std::vector<double> found = soundStarts.in(samples, count, now);
        if (found.empty())
            return;
        std::lock_guard lock(mutex);
        for (double ms : found)
            startsMs.push_back(now + qint64(ms));
    });
    const qint64 base = clock.nowMs();
    begin(10); // cues at 7, 8, 9, 10, then 17, 18, 19, 20
    pump(4300);
    const QString before = server->sinkState(); // before the first group's open
    // Between the groups the sink goes to sleep again: after the close that follows the cue at
    // 10 (which can take a second and more after a wake-up) and a second of idle, before the
    // second group's open (at 14.5 s at the earliest).
    pump(6500);
    bool slept = false;
    while (!slept && clock.nowMs() - base < 14400) {
        slept = server->sinkState() == QStringLiteral("SUSPENDED");
        pump(100);
    }
    pump(int(16300 - (clock.nowMs() - base)));
    MonitorRecording monitor(*server); // the sink is awake by now
    pump(4300);
    end();
    pump(300);
    devices->setPostMixObserver(nullptr);
    EXPECT_EQ(before, QStringLiteral("SUSPENDED"));
    EXPECT_TRUE(slept) << "the sink did not suspend between the groups";
    std::vector<qint64> expected;
    for (qint64 second : {7, 8, 9, 10, 17, 18, 19, 20})
        expected.push_back(base + second * 1000);
    {
        std::lock_guard lock(mutex);
        QStringList at;
        for (qint64 ms : startsMs)
            at << QString::number(ms - base);
        ASSERT_EQ(startsMs.size(), expected.size())
            << "sounds at " << at.join(u' ').toStdString() << " ms, lead " << devices->openLeadMs()
            << " ms";
        // Each in the mix from 5 ms before its second (a buffer mixed a little ahead of the
        // clock) to 120 ms after it: the tick loop's timer on a machine with every core busy
        // (up to about 100 ms late, as above), then the output thread's next mix (SDL mixes
        // 10 ms at a time). A cue held up by the waking sink is seconds late. Where cues are
        // handed over ahead (PulseAudio), each is mixed up to its lead before its second, placed
        // on the frame heard on it; the monitor below judges where that is.
        const qint64 ahead = devices->cueLeadMs();
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_GE(startsMs[i] - expected[i], -5 - ahead)
                << "cue " << i << ", sounds at " << at.join(u' ').toStdString();
            EXPECT_LE(startsMs[i] - expected[i], 120)
                << "cue " << i << ", sounds at " << at.join(u' ').toStdString();
        }
    }
    // And the user hears all four of the second group.
    expectOnTheirSeconds(onsets(monitor), {17, 18, 19, 20});
    EXPECT_EQ(bells, 0);
    // Where the sink takes sound as soon as it wakes, the output need not open any earlier.
    if (server->wakingSinkHoldsSound()) {
        EXPECT_GT(devices->openLeadMs(), OutputLifecycle::defaultLeadMs);
    } else {
        EXPECT_EQ(devices->openLeadMs(), OutputLifecycle::defaultLeadMs);
    }
}

TEST_P(ServerSuspendTest, SinkIsSuspendedBetweenCueGroups)
{
    begin(10); // cues at 7, 8, 9, 10, then 17
    pump(8500);
    EXPECT_NE(server->sinkState(), QStringLiteral("SUSPENDED")) << "in the middle of a group";
    // The close after the cue at 10 may take a second and more on a null sink that has just
    // woken (longer on a loaded machine), and the sink suspends after a second of idle: it must
    // do so before the open for the cue at 17 (at 16.85 s).
    pump(2000);
    QElapsedTimer t;
    t.start();
    QString sink;
    while (t.elapsed() < 6000 && (sink = server->sinkState()) != QStringLiteral("SUSPENDED"))
        pump(100);
    EXPECT_EQ(sink, QStringLiteral("SUSPENDED"));
    EXPECT_EQ(server->playbackStreams(), QString()) << "the program still has a stream open";
    EXPECT_FALSE(devices->isOpen());
    end();
}

// Just after a suspended PulseAudio null sink wakes, the server takes no sound for almost two
// seconds (the sink sleeps one whole block first). An output whose sound has not started to
// flow yet is waited for: opening again and again would find the sink so each time and lose
// every cue of the group. (Here the cues come without the tick loop's notice, so the output
// opens only at the first of them.) PipeWire's null sink takes sound at once.
TEST_P(ServerSuspendTest, AnOutputHeldUpByAWakingSinkIsNotOpenedAgainAndAgain)
{
    ASSERT_TRUE(waitUntilSuspended());
    // The mixed buffers that start a sound, on the audio thread.
    std::atomic<int> starts{0};
    SoundStarts soundStarts;
    devices->setPostMixObserver([&](const qint16 *samples, int count) {
        starts += int(soundStarts.in(samples, count, clock.nowMs()).size());
    });
    const int opensBefore = devices->openCount();
    // Four cues a second apart, each announced as the tick loop does, so the output is held
    // open from one to the next.
    for (int i = 0; i < 4; ++i) {
        devices->beep();
        if (i < 3)
            devices->prepareFor(clock.nowMs() + 1000);
        pump(1000);
    }
    pump(500);
    devices->setPostMixObserver(nullptr);
    EXPECT_GE(devices->openCount(), opensBefore + 1);
    EXPECT_LE(devices->openCount(), opensBefore + 2) << "the output was opened again and again";
    // The cues that come while the server takes nothing wait for it, each in the place of the
    // one before on the beep's channel: one late sound for them all, but a sound.
    EXPECT_GE(starts.load(), 1) << "every cue of the group was lost";
    if (!server->wakingSinkHoldsSound()) {
        EXPECT_EQ(starts.load(), 4) << "a cue of the group was lost";
    }
    EXPECT_EQ(bells, 0);
    QElapsedTimer end;
    end.start();
    devices.reset();
    EXPECT_LT(end.elapsed(), 600) << "ending waited on the sound server";
}

TEST_P(ServerRunTest, CuesAreHeardAgainAfterTheServerRestarts)
{
    QElapsedTimer run;
    run.start();
    begin(5); // cues at 2..5, then 7..10, 12..15 and from 17 on
    pump(5500);
    server->stop();
    pump(200);
    QString why;
    ASSERT_TRUE(server->start(&why)) << why.toStdString();
    MonitorRecording monitor(*server);
    // Until just past the third group, on the run's own time: a server slow to start on a loaded
    // machine (over a second) carried a fixed wait on to the cue at 17.
    pump(std::max<qint64>(0, 15500 - run.elapsed()));
    end();
    pump(300);
    // The first cues after the restart may go to the bell (the open for them can find the new
    // server not ready yet) or meet the new sink's wake-up, which the recording itself starts;
    // the next group (12 to 15) is heard whole, one second apart.
    std::vector<double> heard = onsets(monitor);
    ASSERT_GE(heard.size(), 4u);
    heard.erase(heard.begin(), heard.end() - 4);
    expectOnTheirSeconds(heard, {12, 13, 14, 15});
}

// The server goes away in the middle of a run, as a desktop's does when it restarts it after a
// crash or an update (here between two groups), or stands still for three seconds (here in the
// middle of a group, its stream open): the cues meanwhile may go to the bell or be lost, the user
// is shown nothing, and the group after the server is back is heard whole. pipewire-pulse has been
// seen to end by itself right after a thaw; a desktop would start it again, and so does the test.
TEST_P(ServerRunTest, AServerGoneForAMomentDuringARunIsNoNoticeAndItsCuesComeBack)
{
    enum class Gone { Restarted, StoodStill };
    const struct
    {
        Gone gone;
        qint64 atMs; // into the run
        const char *name;
    } cases[] = {{Gone::Restarted, 5500, "killed and started again"},
                 {Gone::StoodStill, 7300, "stopped 3 s"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.gone == Gone::StoodStill)
            newDevices(); // a run of its own, from a start-up check on the running server
        QStringList notices;
        devices->setNoOutputNotice([&notices](const QString &why) { notices << why; });
        QElapsedTimer run;
        run.start();
        begin(5); // cues at 2..5, then 7..10, 12..15 and from 17 on
        pump(int(c.atMs));
        QString why;
        if (c.gone == Gone::Restarted) {
            server->kill();
            pump(200);
            ASSERT_TRUE(server->start(&why, suspendSeconds())) << why.toStdString();
        } else {
            server->freeze();
            pump(3000);
            server->thaw();
            pump(300);
            if (!server->running()) {
                server->stop();
                ASSERT_TRUE(server->start(&why, suspendSeconds())) << why.toStdString();
            }
        }
        MonitorRecording monitor(*server);
        // Until just past the third group, on the run's own time (see the test above).
        pump(std::max<qint64>(0, 15500 - run.elapsed()));
        end();
        pump(300);
        EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
        std::vector<double> heard = onsets(monitor);
        ASSERT_GE(heard.size(), 4u);
        heard.erase(heard.begin(), heard.end() - 4);
        expectOnTheirSeconds(heard, {12, 13, 14, 15});
    }
}

// A cue whose open finds the server standing still waits no longer than an open waits for an
// answer, rings the bell and shows the user nothing; once the server goes on, the next cues
// open the output again and are heard at the moments they were given.
TEST_P(ServerRunTest, ACueWhileTheServerStandsStillRingsTheBellWithoutANotice)
{
    // SDL's pipewire driver has no answer timeout: its open waits until the server goes on, and
    // the cue then sounds late instead of ringing the bell.
    if (!onLibpulse())
        GTEST_SKIP() << "SDL's pipewire driver waits on a server that stands still";
    QStringList notices;
    devices->setNoOutputNotice([&notices](const QString &why) { notices << why; });
    ASSERT_TRUE([&] {
        for (int i = 0; i < 50 && devices->isOpen(); ++i)
            pump(100);
        return !devices->isOpen();
    }()) << "the start-up check left the output open";
    server->freeze();
    devices->beep();
    for (int i = 0; i < 100 && bells == 0; ++i)
        pump(100);
    EXPECT_EQ(bells, 1) << "the cue neither sounded nor rang the bell";
    EXPECT_FALSE(devices->isOpen());
    server->thaw();
    pump(300);
    QString why;
    if (!server->running()) {
        // pipewire-pulse has been seen to end by itself right after a thaw; a desktop starts it
        // again.
        server->stop();
        ASSERT_TRUE(server->start(&why, suspendSeconds())) << why.toStdString();
    }
    MonitorRecording monitor(*server);
    pump(2500); // a fresh PulseAudio sink's monitor delivers its first samples late
    std::vector<double> givenAt;
    QElapsedTimer given;
    given.start();
    for (int i = 0; i < 3; ++i) {
        givenAt.push_back(double(given.elapsed()) / 1000);
        devices->beep();
        pump(1000);
    }
    pump(300);
    expectOnTheirSeconds(onsets(monitor), givenAt, server->freshStreamSlackS());
    EXPECT_EQ(bells, 1);
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
}

TEST_P(ServerRunTest, AnOutputWhoseServerDiesWhileItPlaysIsOpenedAgainForTheNextCues)
{
    QStringList notices;
    devices->setNoOutputNotice([&notices](const QString &why) { notices << why; });
    ASSERT_NO_FATAL_FAILURE(playLongWave(10000));
    pump(500);
    server->kill();
    // The output that lost its server is closed; a cue while no server runs goes to the bell,
    // and the user is shown nothing: the output worked at the start-up and comes back by itself.
    pump(1500);
    EXPECT_FALSE(devices->isOpen()) << "the output is still open on a dead server";
    for (int i = 0; i < 3; ++i) {
        devices->beep();
        pump(1200);
    }
    EXPECT_EQ(bells, 3);
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();

    QString why;
    ASSERT_TRUE(server->start(&why)) << why.toStdString();
    MonitorRecording monitor(*server);
    // A recording of a fresh PulseAudio sink's monitor delivers its first samples about 1.9 s
    // late.
    pump(2500);
    // Each cue is judged against when it was given: a pump may run late on a loaded machine.
    std::vector<double> givenAt;
    QElapsedTimer given;
    given.start();
    for (int i = 0; i < 3; ++i) {
        givenAt.push_back(double(given.elapsed()) / 1000);
        devices->beep();
        pump(1000);
    }
    pump(300);
    // Each of these cues, announced to nobody, opens a new stream.
    expectOnTheirSeconds(onsets(monitor), givenAt, server->freshStreamSlackS());
    EXPECT_EQ(bells, 3);
    EXPECT_TRUE(notices.isEmpty());
    QElapsedTimer t;
    t.start();
    devices.reset();
    EXPECT_LT(t.elapsed(), 600) << "ending waited on the sound server";
}

TEST_P(ServerRunTest, ClosingWhileTheSinkIsSuspendedNeverHangs)
{
    ASSERT_NO_FATAL_FAILURE(playLongWave(3000));
    EXPECT_NE(server->playbackStreams(), QString()) << "the program plays into another server";
    server->suspendSink();
    pump(300);
    // The sink takes no more sound, so the mixer stands still.
    std::atomic<int> mixes{0};
    devices->setPostMixObserver([&mixes](const qint16 *, int) { ++mixes; });
    pump(300);
    devices->setPostMixObserver(nullptr);
    if (server->suspendStallsStreams()) {
        EXPECT_LT(mixes.load(), 5) << "the sink was not suspended";
    }
    devices->beep();
    QElapsedTimer t;
    t.start();
    devices.reset();
    EXPECT_LT(t.elapsed(), 600) << "ending waited on the sound server";
    server->resumeSink();
}

TEST_P(ServerRunTest, ClosingWhileTheServerStandsStillNeverHangs)
{
    ASSERT_NO_FATAL_FAILURE(playLongWave(3000));
    server->freeze();
    pump(300);
    std::atomic<int> mixes{0};
    devices->setPostMixObserver([&mixes](const qint16 *, int) { ++mixes; });
    pump(300);
    devices->setPostMixObserver(nullptr);
    EXPECT_LT(mixes.load(), 5) << "the server still takes sound";
    devices->beep();
    QElapsedTimer t;
    t.start();
    devices.reset();
    EXPECT_LT(t.elapsed(), 600) << "ending waited on the sound server";
    server->thaw();
}

// The same run through SDL's pulseaudio driver, which the libpulse output replaces, for
// comparison.
class SdlPulseTest : public ServerRunTest
{
protected:
    bool sdlPulse() const override { return true; }
};

TEST_P(SdlPulseTest, CuesOfTwoIntervalsAreHeardThroughSdlsPulseAudioDriver)
{
    EXPECT_EQ(devices->outputName(), QStringLiteral("SDL pulseaudio"));
    expectOnTheirSeconds(heardOverTwoIntervals(), twoIntervals);
    EXPECT_EQ(bells, 0);
}

using PipeWireDriverTest = ServerRunTest;

// Where the user has not chosen SDL's driver and no PulseAudio-protocol server answers, a
// PipeWire server is spoken to in its own protocol. This fixture's server has no PulseAudio
// service and the test's runtime folder no PulseAudio socket, so a stream there can only be the
// pipewire driver's.
TEST_P(PipeWireDriverTest, IsChosenWhenSdlAudioDriverIsNotSet)
{
    qunsetenv("SDL_AUDIODRIVER");
    newDevices(); // they choose their output at their start-up check
    EXPECT_EQ(devices->outputName(), QStringLiteral("SDL pipewire"));
    ASSERT_NO_FATAL_FAILURE(playLongWave(2000));
    EXPECT_NE(server->playbackStreams(), QString()) << "the output is not on the PipeWire server";
    EXPECT_EQ(bells, 0);
}

std::string serverName(const ::testing::TestParamInfo<Kind> &info)
{
    return kindName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerRunTest,
                         ::testing::Values(Kind::PulseAudio, Kind::PipeWire, Kind::PipeWirePulse),
                         serverName);
INSTANTIATE_TEST_SUITE_P(Servers, ServerSuspendTest,
                         ::testing::Values(Kind::PulseAudio, Kind::PipeWire, Kind::PipeWirePulse),
                         serverName);
INSTANTIATE_TEST_SUITE_P(Servers, SdlPulseTest, ::testing::Values(Kind::PulseAudio), serverName);
INSTANTIATE_TEST_SUITE_P(Servers, PipeWireDriverTest, ::testing::Values(Kind::PipeWire),
                         serverName);

} // namespace
