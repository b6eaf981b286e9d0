// The sound finder and the judges that the recorded tests and the benchmarks rely on, on tracks
// made here: a fault in them would let a wrong sound pass every test that listens.
#include "audio_fixtures.h"
#include "fifo_recorder.h"
#include "recorded_sound.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace recorded_sound;

// A track of silence with square-wave bursts laid into it.
struct Burst
{
    qint64 start;
    qint64 frames;
    qint16 level;
};

std::vector<qint16> track(qint64 frames, std::initializer_list<Burst> bursts, int halfPeriod = 55)
{
    std::vector<qint16> t(size_t(frames), 0);
    for (const Burst &b : bursts) {
        for (qint64 i = 0; i < b.frames; ++i)
            t[size_t(b.start + i)] = qint16(audio_fixtures::squareSample(i, b.level, halfPeriod));
    }
    return t;
}

// A sine that starts at 0: its first and last few frames are below the loudness.
std::vector<qint16> sine(double hz, double amplitude, size_t frames)
{
    std::vector<qint16> t(frames);
    for (size_t i = 0; i < frames; ++i)
        t[i] = qint16(amplitude * std::sin(2 * M_PI * hz * double(i) / outputRate));
    return t;
}

struct FindCase
{
    const char *name;
    std::vector<qint16> track;
    std::vector<Sound> sounds;
};

TEST(RecordedSound, FindsEachSoundToTheFrame)
{
    const FindCase cases[] = {
        // Starts inside a block and ends inside another: placed to the frame, not the block.
        {"one burst", track(outputRate, {{1000, 14400, 20000}}), {{1000, 15400}}},
        {"two a second apart",
         track(2 * outputRate, {{1000, 5760, 20000}, {49000, 5760, 20000}}),
         {{1000, 6760}, {49000, 54760}}},
        // 50 ms of silence inside a sound does not split it; 150 ms does (the rule: 100 ms).
        {"short hole", track(outputRate, {{0, 4800, 20000}, {7200, 4800, 20000}}), {{0, 12000}}},
        {"long hole",
         track(outputRate, {{0, 4800, 20000}, {12000, 4800, 20000}}),
         {{0, 4800}, {12000, 16800}}},
        // Below the loudness a burst is no sound; a wave's own quiet zero crossings never split
        // one, and its first and last loud frames bound it.
        {"quiet", track(outputRate, {{0, 4800, 500}}), {}},
        {"sine", sine(100, 20000, 9600), {{4, 9597}}}, // |sample| >= 1000 from frame 4
        {"at the end", track(4800, {{4000, 800, 20000}}), {{4000, 4800}}},
    };
    for (const FindCase &c : cases) {
        const std::vector<Sound> found = findSounds(c.track);
        ASSERT_EQ(found.size(), c.sounds.size()) << c.name;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].start, c.sounds[i].start) << c.name << " " << i;
            EXPECT_EQ(found[i].end, c.sounds[i].end) << c.name << " " << i;
        }
    }
    // Frame by frame with a rule of its own, as the benchmarks find onsets.
    const auto t = track(outputRate, {{100, 50, 300}, {30000, 50, 300}});
    EXPECT_EQ(onsets(t, {256, 1, outputRate / 5}), (std::vector<qint64>{100, 30000}));
    EXPECT_EQ(onsets(t, {256, 1, outputRate}), (std::vector<qint64>{100}));
}

// A sound mixed into a still-playing bed of one level, and one that takes the bed's place, each
// start a sound of their own where the bed rule is set (found frame by frame and by blocks alike);
// without it they are all one sound.
TEST(RecordedSound, FindsASoundThatStartsOverABed)
{
    // 3 s of a square wave at 1500; a burst of 4000 added at 48100 (levels 5500 and 2500, both
    // off the bed's), another one 100 ms after it (too close to start a sound), then at 96000 a
    // burst of 12000 in the bed's place.
    std::vector<qint16> t = track(3 * outputRate, {{0, 3 * outputRate, 1500}});
    const std::vector<qint16> over =
        track(3 * outputRate, {{48100, 2400, 4000}, {55300, 2400, 4000}});
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = qint16(t[i] + over[i]);
    const std::vector<qint16> cut = track(3 * outputRate, {{96000, 14400, 12000}});
    std::copy(cut.begin() + 96000, cut.end(), t.begin() + 96000);
    std::fill(t.begin() + 110400, t.end(), 0);

    const struct
    {
        const char *name;
        SoundRule rule;
        std::vector<Sound> sounds;
    } cases[] = {
        {"frames",
         {256, 1, outputRate / 5, 1500, 256},
         {{0, 48100}, {48100, 96000}, {96000, 110400}}},
        {"blocks",
         {256, 480, outputRate / 5, 1500, 256},
         {{0, 48100}, {48100, 96000}, {96000, 110400}}},
        // A bed within the tolerance of the burst's levels takes them for its own.
        {"wide", {256, 1, outputRate / 5, 1500, 12000}, {{0, 110400}}},
        {"no bed", {256, 1, outputRate / 5}, {{0, 110400}}},
    };
    for (const auto &c : cases) {
        const std::vector<Sound> found = findSounds(t, c.rule);
        ASSERT_EQ(found.size(), c.sounds.size()) << c.name;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].start, c.sounds[i].start) << c.name << " " << i;
            EXPECT_EQ(found[i].end, c.sounds[i].end) << c.name << " " << i;
        }
    }
}

// A frame's time in a recording read in pieces: its piece's arrival less the frames after it.
TEST(RecordedSound, PlacesEachFrameByThePieceThatBroughtIt)
{
    const std::vector<Arrival> arrivals = {{1000000000, 480}, {1500000000, 960}};
    const struct
    {
        qint64 frame, ns;
    } cases[] = {{0, 990000000},    {479, 999979167}, {480, 1490000000},
                 {959, 1499979167}, {960, -1},        {5000, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(arrivalNs(arrivals, c.frame), c.ns) << c.frame;
    EXPECT_EQ(arrivalNs({}, 0), -1);
}

// A sink that renders 10 ms blocks read back in pieces of 1024 frames: each piece comes with the
// block that completes it, so by its own piece a frame's time is off by up to a block, and the
// earliest line through the pieces around it is the sink's.
TEST(RecordedSound, PlacesAFrameOnTheSinksPaceByTheEarliestPieces)
{
    const qint64 block = 480, piece = 1024;
    std::vector<Arrival> arrivals;
    for (qint64 end = piece; end <= 40 * block; end += piece) {
        const qint64 blockEnd = (end + block - 1) / block * block;
        // Rendered (and sent) when its block was: a block every 10 ms from 1 s on.
        arrivals.push_back({1000000000 + (blockEnd / block) * 10000000, end});
    }
    qint64 worstByPiece = 0;
    for (qint64 frame : {100LL, 5000LL, 9000LL, 12000LL, 17000LL}) {
        // The line through the block ends (a frame is played a block after it was rendered, so
        // this is its play time less a block); of the pieces within a quarter of a second, one
        // ends at most 32 frames before a block's end.
        const qint64 onLine = 1000000000 + frame * 1000000000 / outputRate;
        EXPECT_NEAR(double(paceNs(arrivals, frame, 12000)), double(onLine), 1000000.0) << frame;
        worstByPiece = std::max(worstByPiece, arrivalNs(arrivals, frame) - onLine);
    }
    EXPECT_GT(worstByPiece, 5000000) << "by its own piece a frame lies up to a block late";
    EXPECT_EQ(paceNs(arrivals, 40 * block + 5000, 12000), -1);
}

TEST(RecordedSound, JudgesLevelAndFrequencyOnTheCountedFrames)
{
    // 300 ms at 20000 with a half period of 55 frames (436 Hz); 20 ms of it laid as silence.
    std::vector<qint16> t = track(outputRate, {{0, 14400, 20000}});
    std::fill(t.begin() + 4800, t.begin() + 5760, 0);
    const auto played = [](qint64 frame) { return frame < 4800 || frame >= 5760; };

    EXPECT_DOUBLE_EQ(shareAtLevel(t, 0, 14400, 20000, 1000, played), 1.0);
    EXPECT_NEAR(shareAtLevel(t, 0, 14400, 20000, 1000), 13440.0 / 14400, 1e-9);
    EXPECT_DOUBLE_EQ(shareAtLevel(t, 0, 14400, 10000, 1000, played), 0.0);
    EXPECT_NEAR(frequencyHz(t, 0, 14400, played), outputRate / 110.0, 3);
    EXPECT_DOUBLE_EQ(shareAtLevel(t, 20000, 20000, 20000, 1000), 0.0); // nothing to judge

    const std::vector<qint16> tone = sine(880, 10000, outputRate / 4);
    EXPECT_NEAR(frequencyHz(tone, 0, qint64(tone.size())), 880, 5);
}

TEST(RecordedSound, LoudestChannelKeepsASoundOnEitherSide)
{
    const qint16 frames[] = {100, -3000, 0, 0, -4000, 200, 7, 7};
    const QByteArray stereo(reinterpret_cast<const char *>(frames), sizeof frames);
    EXPECT_EQ(loudestChannel(stereo), (std::vector<qint16>{-3000, 0, -4000, 7}));
}

TEST(RecordedSound, PlayedFramesLeaveOutTheSilenceLaidIn)
{
    FifoRecorder::Layout layout;
    layout.inserted = {{100, 50}, {400, 100}};
    const struct
    {
        qint64 from, to, played;
    } cases[] = {{0, 100, 100},  {0, 150, 100},   {120, 130, 0}, {140, 420, 250},
                 {0, 1000, 850}, {500, 600, 100}, {300, 200, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(layout.recordedFrames(c.from, c.to), c.played) << c.from << "-" << c.to;
    EXPECT_TRUE(layout.recorded(99));
    EXPECT_FALSE(layout.recorded(100));
    EXPECT_FALSE(layout.recorded(149));
    EXPECT_TRUE(layout.recorded(150));
}

} // namespace
