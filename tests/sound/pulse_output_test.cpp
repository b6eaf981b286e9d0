// The libpulse output against real servers that speak the PulseAudio protocol, each a private one
// with a null sink: PulseAudio itself and pipewire-pulse on a PipeWire server. The sound comes
// from a small source of the test's own (tones placed at timeline frames); what the sink played
// is read back from its monitor. Every test runs on both; skipped with a message where a server
// cannot be started.
#include "heard_at_moments.h"
#include "output_events_recorder.h"
#include "recorded_sound.h"
#include "sound/pulse_output.h"
#include "sound/sound_format.h"
#include "sound_servers.h"
#include "tone_group.h"
#include "wake_ups.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace sound_servers;

namespace {

void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Pumps until done() or ms pass; done() once more at the end.
bool pumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        pump(10);
    return done();
}

// The sounds of a recording of the monitor, to the frame: loud frames with no 50 ms of quiet
// inside (a sound heard whole is one).
std::vector<recorded_sound::Sound> soundsIn(const QByteArray &raw, int loud = 1000)
{
    return recorded_sound::findSounds(recorded_sound::loudestChannel(raw),
                                      {loud, 1, framesForMs(50)});
}

double secondsOf(qint64 frames)
{
    return double(frames) / outputRate;
}

class PulseOutputTest : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        if (QString why; !server->startIfInstalled(&why, suspendSeconds()))
            GTEST_SKIP() << why.toStdString();
        server->pointPulseHere();
        output = std::make_unique<PulseOutput>();
    }
    void TearDown() override
    {
        output.reset();
        server->thaw();
        qunsetenv("PULSE_SERVER");
    }
    virtual int suspendSeconds() const { return 2; }
    // How much shorter than written a tone may be heard, in seconds. pipewire-pulse loses now and
    // then the first cycles of the graph of a write on its read index (seen: 256 frames, one
    // cycle at the 10 ms the monitor's recorder asks for, and three with every other core busy;
    // its read index lags the graph by a cycle); PulseAudio plays every frame. A write that lands
    // behind the read index loses up to the append margin (50 ms).
    double lengthSlack() const { return server->kind() == Kind::PipeWirePulse ? 0.025 : 0.005; }

    // The frames inside a sound that are silent, where the server may render silence in it:
    // pipewire-pulse, starved on a loaded machine, renders a cycle of silence where its graph
    // runs before the piece of a write that it is to play has come (seen: 256 to 768 frames
    // near the end of a short tone over a long one, where the rewrite of two seconds, in pieces of
    // a tenth, is taken as it comes). Nothing the output writes is quiet for a frame inside a
    // tone (square waves, mixed or not); PulseAudio plays what it held there before.
    bool mayRenderSilence() const { return server->kind() == Kind::PipeWirePulse; }
    qint64 silenceIn(const std::vector<qint16> &track, const recorded_sound::Sound &sound) const
    {
        if (!mayRenderSilence())
            return 0;
        qint64 silent = 0;
        for (qint64 i = sound.start; i < sound.end && i < qint64(track.size()); ++i)
            silent += std::abs(int(track[size_t(i)])) < 1000;
        return silent;
    }
    // A tone heard `seconds` long, to within `below` less and `above` more, whatever cycles the
    // recording may have lost inside it (see MonitorRecording) or the server rendered silent.
    void expectHeardFor(MonitorRecording &monitor, const std::vector<qint16> &track,
                        const recorded_sound::Sound &tone, double seconds, double below,
                        double above, const std::string &what) const
    {
        const qint64 silent = silenceIn(track, tone);
        EXPECT_GT(monitor.secondsAtLeast(tone.start, tone.end), seconds - below)
            << what << ": " << secondsOf(tone.frames()) << " s in the recording";
        EXPECT_LT(secondsOf(tone.frames() - silent), seconds + above)
            << what << " (" << silent << " frames of it silent)";
    }

    // Opens the output and waits for the server to start reading.
    void openAndFlow()
    {
        QString why;
        ASSERT_TRUE(output->open(source, events, &why)) << why.toStdString();
        ASSERT_TRUE(pumpUntil([this] { return events.flowings > 0; }, 6000))
            << "the server never started to read";
    }
    // A tone at the read index, written now.
    qint64 playNow(int ms, int amplitude = 8000)
    {
        const qint64 at = output->nowFrame();
        source.add(at, ms, amplitude);
        output->rewrite(at);
        return at;
    }
    // Waits until the output says the last tone has left the speaker, as the devices do before
    // they close it.
    void waitUntilPlayed()
    {
        const qint64 end = source.lastEnd();
        ASSERT_TRUE(pumpUntil([&] { return output->msUntilPlayed(end) == 0; }, 10000))
            << "still " << output->msUntilPlayed(end) << " ms to go";
    }

    std::unique_ptr<SoundServer> server = makeServer(GetParam());
    std::unique_ptr<PulseOutput> output;
    tone_group::ToneSource source;
    OutputEventsRecorder events;
};

TEST_P(PulseOutputTest, ConnectsAndNamesTheServer)
{
    QString why;
    ASSERT_TRUE(output->connect(&why)) << why.toStdString();
    if (GetParam() == Kind::PipeWirePulse) {
        EXPECT_TRUE(output->onPipeWire());
        EXPECT_TRUE(output->name().startsWith(QLatin1String("PulseAudio (on PipeWire ")))
            << output->name().toStdString();
    } else {
        EXPECT_FALSE(output->onPipeWire());
        EXPECT_EQ(output->name(), QStringLiteral("PulseAudio"));
    }
}

// Four tones at uneven moments: on the monitor they are as far apart as the moments they were
// written at, and each is heard whole.
TEST_P(PulseOutputTest, SoundsWrittenAtTheirMomentsAreHeardAtThem)
{
    MonitorRecording monitor(*server);
    // A recording of a fresh PulseAudio sink's monitor delivers its first samples about 1.9 s late.
    pump(2500);
    ASSERT_NO_FATAL_FAILURE(openAndFlow());
    const std::vector<int> momentsMs = {0, 700, 1500, 2600};
    std::vector<qint64> writtenMs;
    QElapsedTimer t;
    t.start();
    for (int moment : momentsMs) {
        pumpUntil([&] { return t.elapsed() >= moment; }, 5000);
        writtenMs.push_back(t.elapsed());
        playNow(150);
    }
    ASSERT_NO_FATAL_FAILURE(waitUntilPlayed());
    output->close();
    pump(300);
    const QByteArray recorded = monitor.stop();
    const std::vector<qint16> track = recorded_sound::loudestChannel(recorded);
    const std::vector<recorded_sound::Sound> heard = soundsIn(recorded);
    std::vector<double> starts, written;
    for (size_t i = 0; i < heard.size(); ++i) {
        // A whole tone: a write is never cut, only placed.
        expectHeardFor(monitor, track, heard[i], 0.150, lengthSlack(), lengthSlack(),
                       "tone " + std::to_string(i));
        starts.push_back(monitor.secondsAt(heard[i].start));
    }
    for (qint64 ms : writtenMs)
        written.push_back(double(ms) / 1000);
    // Each at the moment it was written: the main loop thread may wake a few ms late on a loaded
    // machine, and pipewire-pulse takes a write at its next quantum (1024 frames, 21 ms): 50 ms
    // keeps both.
    expectEachAtItsMoment(starts, written, 0.05);
}

// A sound played through an earlier stream is not waited for after the next open, however long
// the woken sink's latency: PulseAudio's null sink, woken from suspend, reports about two seconds
// until it has played out its first block, and the devices, which open the output that long
// before a cue, would look at it every half second meanwhile with nothing to play. A sound
// written to the new stream is still waited for.
TEST_P(PulseOutputTest, ASoundPlayedBeforeTheOpenIsNotWaitedForAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(openAndFlow());
    playNow(150);
    ASSERT_NO_FATAL_FAILURE(waitUntilPlayed());
    const qint64 earlierEnd = source.lastEnd();
    output->close();
    pump(suspendSeconds() * 1000 + 1500); // the sink suspends meanwhile
    QString why;
    ASSERT_TRUE(output->open(source, events, &why)) << why.toStdString();
    pump(300); // the first timing information has come
    EXPECT_EQ(output->msUntilPlayed(earlierEnd), 0);
    playNow(150);
    // Its whole length, but for the moments the read index may move on before the question on a
    // loaded machine.
    EXPECT_GT(output->msUntilPlayed(source.lastEnd()), 100);
    ASSERT_NO_FATAL_FAILURE(waitUntilPlayed());
}

// Tones handed over at three leads before their moments, around the one the output asks for,
// and placed on the frames heard at them: on PulseAudio they are heard as far apart as the
// moments, not as the writes (which are 60 and 30 ms off that), each whole. pipewire-pulse
// offers no such placement.
TEST_P(PulseOutputTest, SoundsPlacedAheadAreHeardOnTheirMoments)
{
    if (server->kind() == Kind::PipeWirePulse) {
        QString why;
        ASSERT_TRUE(output->connect(&why)) << why.toStdString();
        EXPECT_EQ(output->placeAheadMs(), 0);
        ASSERT_NO_FATAL_FAILURE(openAndFlow());
        pump(500);
        EXPECT_EQ(output->frameHeardIn(500000), -1);
        return;
    }
    MonitorRecording monitor(*server);
    pump(2500);
    ASSERT_NO_FATAL_FAILURE(openAndFlow());
    EXPECT_GT(output->placeAheadMs(), 0);
    ASSERT_TRUE(pumpUntil([this] { return output->frameHeardIn(500000) >= 0; }, 4000))
        << "the output never knew when a frame is heard";
    // Too close to be sure of: refused.
    EXPECT_EQ(output->frameHeardIn(1000), -1);
    // A little later, much earlier and a little earlier than the output asks.
    const int ahead = int(output->placeAheadMs());
    const std::vector<int> momentsMs = {500, 1200, 1900};
    const std::vector<int> leadsMs = {ahead - 10, ahead + 50, ahead + 20};
    QElapsedTimer t;
    t.start();
    for (size_t i = 0; i < momentsMs.size(); ++i) {
        pumpUntil([&] { return t.elapsed() >= momentsMs[i] - leadsMs[i]; }, 5000);
        const qint64 frame =
            output->frameHeardIn((momentsMs[i] * 1000000LL - t.nsecsElapsed()) / 1000);
        ASSERT_GE(frame, 0) << "tone " << i << " could not be placed";
        source.add(frame, 150, 8000);
        output->rewrite(frame);
    }
    ASSERT_NO_FATAL_FAILURE(waitUntilPlayed());
    output->close();
    pump(300);
    const std::vector<recorded_sound::Sound> heard = soundsIn(monitor.stop());
    std::vector<double> starts, moments;
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_NEAR(secondsOf(heard[i].frames()), 0.150, lengthSlack()) << "tone " << i;
        starts.push_back(secondsOf(heard[i].start));
    }
    for (int ms : momentsMs)
        moments.push_back(double(ms) / 1000);
    // The estimate of the read index comes from timing information whose age a loaded machine
    // blurs by a few milliseconds; the writes' own spread is ten times that.
    expectEachAtItsMoment(starts, moments, 0.005);
}

// A write replaces what the stream holds: a tone that starts while a long one plays (the count-down
// beep over a long Wave) is written mixed with it from the read index on, over what was written
// ahead, and the long tone goes on after it where it was, neither cut nor repeated. The long tone
// is longer than the stream's buffer, so it is also fed as the server asks.
TEST_P(PulseOutputTest, ASoundOverALongSoundIsMixedWithItFromTheReadIndexOn)
{
    MonitorRecording monitor(*server);
    pump(2500);
    ASSERT_NO_FATAL_FAILURE(openAndFlow());
    playNow(4000, 3000);
    pump(1500);
    // Louder alone than the threshold the short tone is found by (10000), so it is found
    // whatever the two square waves' phases: at 9000 the sum was 6000 all through where it
    // started half a period (55 frames) out of phase with the long tone, one start in 110, and
    // the short tone was not found at all.
    playNow(300, 14000);
    const qint64 longEnd = source.endFrame();
    ASSERT_TRUE(pumpUntil([&] { return output->msUntilPlayed(longEnd) == 0; }, 8000));
    output->close();
    pump(300);
    const QByteArray recorded = monitor.stop();
    const std::vector<recorded_sound::Sound> all = soundsIn(recorded);
    ASSERT_EQ(all.size(), 1u) << "the long tone has a hole";
    // A shift of the rest of the long tone, by a write that landed elsewhere than its frames,
    // makes it longer or shorter by the shift. The read index moves in steps and its estimate
    // with the clock, so the two part by up to a step: pipewire-pulse's is a cycle of its graph
    // (up to 1024 frames, 21 ms); PulseAudio's null sink reads a block of the sink latency at a
    // time, and an estimate taken just after a block was read stands up to a block ahead of the
    // read index until the next (seen: 5.5 ms with every other core busy, the long tone that
    // much short), and a millisecond more for the moment the information was stamped at.
    // The short tone starts whole on the read index although the read index moved on between
    // its placing and its writing (the main loop thread's wake-up: a few ms, tens on a loaded
    // machine or under the sanitizers); the long tone repeats that much, 50 ms at the most.
    const double slack = server->kind() == Kind::PipeWirePulse
                             ? 0.025
                             : double(PulseOutput::sinkLatencyFrames) / outputRate + 0.001;
    const std::vector<qint16> track = recorded_sound::loudestChannel(recorded);
    expectHeardFor(monitor, track, all[0], 4.0, slack, 0.05 + slack, "the long tone");
    const std::vector<recorded_sound::Sound> both = soundsIn(recorded, 10000);
    ASSERT_EQ(both.size(), 1u) << "the short tone was not heard once";
    const double shortSlack = std::max(slack, lengthSlack());
    expectHeardFor(monitor, track, both[0], 0.3, shortSlack, shortSlack, "the short tone");
    // Mixed with the long tone, not written in its place: all through it the sums of the two,
    // 17000 or 11000 as their phases meet, never the short tone's 14000 alone (nor silence,
    // but where the server may render it).
    const auto sounding = [&](qint64 i) {
        return !mayRenderSilence() || std::abs(int(track[size_t(i)])) >= 1000;
    };
    EXPECT_GT(
        recorded_sound::shareAtLevel(track, both[0].start, both[0].end, 17000, 500, sounding) +
            recorded_sound::shareAtLevel(track, both[0].start, both[0].end, 11000, 500, sounding),
        0.95)
        << "the short tone is not mixed with the long one";
    // The short tone was written about 1.5 s into the long one (the pump may run late).
    EXPECT_GT(monitor.secondsAtLeast(all[0].start, both[0].start), 1.45);
    EXPECT_LT(secondsOf(both[0].start - all[0].start), 2.0);
}

// The server killed while a long tone plays: the output says it lost the server, closes at once,
// and its next open, once a server runs again, makes a new context and plays.
TEST_P(PulseOutputTest, AfterTheServerDiesLostIsToldAndTheNextOpenPlaysAgain)
{
    ASSERT_NO_FATAL_FAILURE(openAndFlow());
    playNow(5000);
    pump(500);
    server->kill();
    ASSERT_TRUE(pumpUntil([this] { return !events.lostReasons().isEmpty(); }, 3000))
        << "the output did not notice";
    EXPECT_EQ(events.lostReasons().size(), 1);
    QElapsedTimer t;
    t.start();
    output->close();
    EXPECT_LT(t.elapsed(), 600);
    const qint64 standing = output->nowFrame();
    // No server: the open says so.
    QString why;
    EXPECT_FALSE(output->open(source, events, &why));
    EXPECT_FALSE(why.isEmpty());

    // The timeline stood still from when the server was lost: the rest of the long tone would
    // sound at the next open, so the devices would drop it, as this source does.
    EXPECT_GT(standing, source.lastEnd() - framesForMs(5000) + framesForMs(400));
    EXPECT_LT(standing, source.lastEnd());
    source.clear();

    ASSERT_TRUE(server->start(&why)) << why.toStdString();
    MonitorRecording monitor(*server);
    pump(2500);
    ASSERT_NO_FATAL_FAILURE(openAndFlow());
    // The timeline goes on from where the close left it.
    EXPECT_GE(output->nowFrame(), standing);
    playNow(200);
    ASSERT_NO_FATAL_FAILURE(waitUntilPlayed());
    output->close();
    pump(300);
    const QByteArray recorded = monitor.stop();
    const std::vector<recorded_sound::Sound> heard = soundsIn(recorded);
    ASSERT_EQ(heard.size(), 1u);
    expectHeardFor(monitor, recorded_sound::loudestChannel(recorded), heard[0], 0.2, lengthSlack(),
                   lengthSlack(), "the tone");
    EXPECT_EQ(events.lostReasons().size(), 1);
}

// A server that stands still (SIGSTOP) answers nothing: a close returns at once, and a connect
// or an open gives up after the output's answer timeout (the bound allows a loaded machine a
// second and a half beyond it). Thawed, it plays again: the output kept nothing of the calls
// that gave up. pipewire-pulse has been seen to end by itself right after such a thaw (a
// connect was cut off, the next one refused); that server is started again, and the same
// output objects must then connect and play as after any server's end.
TEST_P(PulseOutputTest, AServerThatStandsStillHoldsNoCallForLong)
{
    ASSERT_NO_FATAL_FAILURE(openAndFlow());
    playNow(3000);
    pump(300);
    server->freeze();
    pump(300);
    QElapsedTimer t;
    t.start();
    output->close();
    EXPECT_LT(t.elapsed(), 600) << "close waited on the server";

    QString why;
    t.restart();
    EXPECT_FALSE(output->open(source, events, &why));
    EXPECT_LT(t.elapsed(), PulseOutput::answerTimeoutMs + 1500) << "open waited on the server";
    PulseOutput fresh;
    t.restart();
    EXPECT_FALSE(fresh.connect(&why));
    EXPECT_LT(t.elapsed(), PulseOutput::answerTimeoutMs + 1500) << "connect waited on the server";

    server->thaw();
    bool connected = fresh.connect(&why);
    if (!connected) {
        pump(500);
        if (!server->running()) {
            std::cerr << "the thawed server ended by itself (" << why.toStdString()
                      << "); it printed:\n"
                      << server->log().toStdString() << "\nstarting it again\n";
            server->stop();
            ASSERT_TRUE(server->start(&why, suspendSeconds())) << why.toStdString();
            connected = fresh.connect(&why);
        }
    }
    EXPECT_TRUE(connected) << why.toStdString() << "\nthe server printed:\n"
                           << server->log().toStdString();
    ASSERT_NO_FATAL_FAILURE(openAndFlow());
    output->close();
}

class PulseOutputSuspendTest : public PulseOutputTest
{
protected:
    int suspendSeconds() const override { return 1; }
};

// The output opens on a sink that was suspended as idle: the tone written at the open waits for
// the sink (PulseAudio's null sink takes nothing for about two seconds after it wakes), is heard
// whole, and the output tells when the sound started to flow and not to close before the tone
// has played.
TEST_P(PulseOutputSuspendTest, TheFirstSoundAfterASuspendedSinkIsHeardWhole)
{
    QString why;
    ASSERT_TRUE(output->connect(&why)) << why.toStdString();
    ASSERT_TRUE(
        pumpUntil([this] { return server->sinkState() == QLatin1String("SUSPENDED"); }, 15000));
    // The recording wakes the sink too; on PulseAudio its null sink then sleeps its first block
    // of about two seconds, which the open below falls into.
    MonitorRecording monitor(*server);
    pump(300);
    ASSERT_TRUE(output->open(source, events, &why)) << why.toStdString();
    const qint64 opened = output->nowFrame();
    playNow(1000);
    QElapsedTimer t;
    t.start();
    ASSERT_NO_FATAL_FAILURE(waitUntilPlayed());
    const qint64 playedMs = t.elapsed();
    ASSERT_EQ(events.flowings.load(), 1);
    if (server->wakingSinkHoldsSound()) {
        // At least the rest of the sink's first block (the recorder may have been slow to
        // start on a loaded machine, so not all of it).
        EXPECT_GT(events.flowingMs.load(), 500);
    }
    // Not said to be played before it can have been.
    EXPECT_GE(playedMs, events.flowingMs.load() + 1000 - 20);
    EXPECT_GE(output->nowFrame(), opened + framesForMs(1000));
    output->close();
    pump(300);
    const QByteArray recorded = monitor.stop();
    const std::vector<recorded_sound::Sound> heard = soundsIn(recorded);
    ASSERT_EQ(heard.size(), 1u);
    const double seconds = secondsOf(heard[0].frames() -
                                     silenceIn(recorded_sound::loudestChannel(recorded), heard[0]));
    // Never longer than written: a tone played twice, or from an old position, is caught here.
    EXPECT_LT(seconds, 1.0 + std::max(0.025, lengthSlack()));
    // The monitor of a null sink that has just woken misses the first blocks the sink renders,
    // and the recording then begins inside the tone (seen 3 ms with the sink at its lowest
    // latency, 16 ms at a sink latency of 2 ms, 30 to 80 ms at 10 ms blocks, 70 to 80 ms at the
    // output's 40 ms, and 120 ms at either with every other core busy; also with the stream
    // closed later, so not the output's doing). Where the recording holds the tone's start, the
    // tone is whole to within three of the sink's blocks; where it begins inside it, no more is
    // missing than twice the worst a waking monitor was seen to miss. A tone cut at the open
    // loses what was written before the sink woke: most of it.
    const bool startHeard = heard[0].start > 0;
    const double blocks = 3.0 * double(PulseOutput::sinkLatencyFrames) / outputRate;
    const double missing = startHeard ? std::max({0.025, blocks, lengthSlack()}) : 0.25;
    EXPECT_GT(monitor.secondsAtLeast(heard[0].start, heard[0].end), 1.0 - missing)
        << (startHeard ? "the tone was cut"
                       : "the recording began inside the tone, and more of it is missing than "
                         "a waking monitor misses");
}

// The output wakes when a tone is written and when the server asks or answers, not on a timer:
// a group of four tones a second apart costs a few dozen wake-ups of the whole process (this
// thread's own sleeps included). SDL's PulseAudio backend takes over a thousand for the same; the
// bound only catches an output that wakes for every block. The figures are in the benchmark.
TEST_P(PulseOutputTest, AGroupOfFourSoundsCostsFewWakeUps)
{
    ASSERT_NO_FATAL_FAILURE(openAndFlow());
    const qint64 before = voluntarySwitches();
    tone_group::playGroup(*output, source, tone_group::monotonicNs(), 4, 150);
    const qint64 wakeUps = voluntarySwitches() - before;
    output->close();
    EXPECT_LT(wakeUps, 200);
}

// On a server that keeps a stream's volume for the next stream of the same application, as a
// desktop's does.
class PulseOutputMixerTest : public PulseOutputTest
{
protected:
    void SetUp() override
    {
        server->restoreStreams();
        PulseOutputTest::SetUp();
    }
    QString pactl(const QStringList &args) const
    {
        return runTool(server->clientEnvironment(), QStringLiteral("pactl"), args);
    }
    // The program's stream as `pactl list sink-inputs` shows it, its index, and its volume in
    // per cent of the first channel (-1 when none shows).
    QString streamListing() const
    {
        return pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    }
    QString streamIndex() const
    {
        return pactl(
                   {QStringLiteral("list"), QStringLiteral("sink-inputs"), QStringLiteral("short")})
            .section(u'\t', 0, 0)
            .trimmed();
    }
    int streamVolumePercent() const
    {
        static const QRegularExpression volume(QStringLiteral("Volume: [^\n]*?/ *(\\d+)%"));
        const QRegularExpressionMatch m = volume.match(streamListing());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // The loudest sample of a sound in the track.
    static int peakOf(const std::vector<qint16> &track, const recorded_sound::Sound &sound)
    {
        int peak = 0;
        for (qint64 i = sound.start; i < sound.end && i < qint64(track.size()); ++i)
            peak = std::max(peak, std::abs(int(track[size_t(i)])));
        return peak;
    }
};

// A desktop's mixer shows the stream under the program's id and icon, with no media role (under a
// role the server would keep its volume for every program of that role).
TEST_P(PulseOutputMixerTest, TheStreamNamesItselfAsTheDesktopFileDoes)
{
    ASSERT_NO_FATAL_FAILURE(openAndFlow());
    const QString listing = streamListing();
    output->close();
    EXPECT_TRUE(listing.contains(QLatin1String("application.id = \"org.zenrik.Zenrik\"")))
        << listing.toStdString();
    EXPECT_TRUE(listing.contains(QLatin1String("application.icon_name = \"org.zenrik.Zenrik\"")))
        << listing.toStdString();
    EXPECT_TRUE(listing.contains(QLatin1String("application.name = \"Zenrik\"")))
        << listing.toStdString();
    EXPECT_FALSE(listing.contains(QLatin1String("media.role"))) << listing.toStdString();
}

// The user turns Zenrik down in the mixer while a group of cues plays: the next group, on a new
// stream, is as quiet. A tone before the change, one after it on the same stream, one on the
// next stream; the sink's monitor tells their levels. pactl's 50 % is an eighth of the amplitude
// (the volume is cubic).
TEST_P(PulseOutputMixerTest, TheVolumeSetInTheMixerHoldsForTheNextGroupsStream)
{
    MonitorRecording monitor(*server);
    pump(2500); // a fresh PulseAudio sink's monitor delivers its first samples late
    ASSERT_NO_FATAL_FAILURE(openAndFlow());
    playNow(300, 16000);
    ASSERT_NO_FATAL_FAILURE(waitUntilPlayed());
    const QString index = streamIndex();
    ASSERT_FALSE(index.isEmpty()) << "no stream on the server";
    pactl({QStringLiteral("set-sink-input-volume"), index, QStringLiteral("50%")});
    ASSERT_TRUE(pumpUntil([this] { return streamVolumePercent() == 50; }, 3000))
        << streamListing().toStdString();
    pump(300);
    playNow(300, 16000);
    ASSERT_NO_FATAL_FAILURE(waitUntilPlayed());
    output->close();
    pump(1000);

    ASSERT_NO_FATAL_FAILURE(openAndFlow());
    EXPECT_NE(streamIndex(), index) << "the next group did not get a new stream";
    EXPECT_EQ(streamVolumePercent(), 50) << streamListing().toStdString();
    playNow(300, 16000);
    ASSERT_NO_FATAL_FAILURE(waitUntilPlayed());
    output->close();
    pump(300);

    const QByteArray recorded = monitor.stop();
    const std::vector<qint16> track = recorded_sound::loudestChannel(recorded);
    const std::vector<recorded_sound::Sound> heard = soundsIn(recorded, 500);
    ASSERT_EQ(heard.size(), 3u);
    const double full = peakOf(track, heard[0]);
    const double turnedDown = peakOf(track, heard[1]) / full;
    const double nextGroup = peakOf(track, heard[2]) / full;
    std::cout << "levels against the first tone: " << turnedDown << " after the change, "
              << nextGroup << " on the next stream\n";
    EXPECT_GT(full, 12000);
    EXPECT_NEAR(turnedDown, 0.125, 0.03);
    EXPECT_NEAR(nextGroup, 0.125, 0.03) << "the next group's stream is not as loud as the user set";
}

std::string serverName(const ::testing::TestParamInfo<Kind> &info)
{
    return kindName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseOutputTest,
                         ::testing::Values(Kind::PulseAudio, Kind::PipeWirePulse), serverName);
INSTANTIATE_TEST_SUITE_P(Servers, PulseOutputSuspendTest,
                         ::testing::Values(Kind::PulseAudio, Kind::PipeWirePulse), serverName);
INSTANTIATE_TEST_SUITE_P(Servers, PulseOutputMixerTest,
                         ::testing::Values(Kind::PulseAudio, Kind::PipeWirePulse), serverName);

} // namespace
