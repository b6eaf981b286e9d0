// The mixer's rules, with buffers and frames of the test's own: no device, no clock.
#include "sound/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A sound of one value in every sample, so the mix tells which voices sound where.
Pcm constant(qint64 frames, qint16 value)
{
    // A frame is two samples, left and right, so constant(1000, 5) holds 2000 elements, all of
    // them 5.
    return std::make_shared<const std::vector<qint16>>(size_t(frames) * 2, value);
}

// A song that arrives in pieces of the same value, with its end told or not.
std::shared_ptr<StreamedSound> song(std::initializer_list<qint64> pieces, qint16 value, bool ended)
{
    auto s = std::make_shared<StreamedSound>();
    for (qint64 frames : pieces)
        s->append(constant(frames, value));
    // The argument says whether rendering failed. Until finish is called the length of the song
    // stays unknown, whatever pieces it has.
    if (ended)
        s->finish(false);
    return s;
}

// Where a sound is expected in the mix: its frames from `offset` on, from frame `from` to `to`.
struct Span
{
    // The first frame that sounds; `to` is the first that no longer does, so {0, 2000} and {2000,
    // 5000} meet without sharing a frame.
    qint64 from;
    qint64 to;
    const std::vector<qint16> *samples; // null: the value below
    qint16 value = 0;
    qint64 offset = 0;
};

// Works out the mix by the plainest means, as a yardstick independent of the mixer: each span is
// added up in full, and the sum is clamped once at the end. A span may run past `frames`; the part
// beyond is left out.
std::vector<qint16> expectedMix(const std::vector<Span> &spans, qint64 frames)
{
    // Sums are kept in int because two voices can leave the 16-bit range: 30000 + 10000 = 40000
    // has to survive until the clamp makes it 32767.
    std::vector<int> sum(size_t(frames) * 2, 0);
    for (const Span &s : spans) {
        for (qint64 f = s.from; f < s.to && f < frames; ++f) {
            for (int c = 0; c < 2; ++c) {
                // Counts from the start of the span, not of the timeline: for a span from 1000
                // without an offset, the right sample of frame 1003 is (1003 - 1000) * 2 + 1 = 7,
                // added at position 2007 of the sum. The index is not checked, so a span with
                // samples must not be longer than they are.
                const qint64 i = (f - s.from + s.offset) * 2 + c;
                sum[size_t(f * 2 + c)] += s.samples ? (*s.samples)[size_t(i)] : s.value;
            }
        }
    }
    std::vector<qint16> out(sum.size());
    for (size_t i = 0; i < sum.size(); ++i)
        out[i] = qint16(std::clamp(sum[i], -32768, 32767));
    return out;
}

const std::vector<qint16> *const beep = &beepTone();
const qint64 beepFrames = qint64(beepTone().size() / 2);

struct MixCase
{
    // Also becomes part of the test's name in GoogleTest, so it must be unique in the table and
    // hold no spaces or punctuation.
    const char *name;
    // Places all the cues before anything is mixed, so which sound cuts off which has to follow
    // from the frames given, not from when the mix reaches them.
    std::function<void(Mixer &)> cues;
    std::vector<Span> heard;
    // What endFrame() must say once the cues are placed: 0 with nothing placed, -1 while a song
    // that has not been cut has no known end.
    qint64 endFrame;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it, it would dump the bytes of the struct.
void PrintTo(const MixCase &c, std::ostream *os)
{
    *os << c.name;
}

// Beyond the 9000 frames of the longest waves and songs below, so the silence after a sound is
// compared too. It is 25 buffers of 480.
constexpr qint64 mixFrames = 12000;

class MixerRules : public ::testing::TestWithParam<MixCase>
{
};

TEST_P(MixerRules, TheMixHoldsWhatTheRulesSay)
{
    const MixCase &c = GetParam();
    Mixer mixer;
    c.cues(mixer);
    EXPECT_EQ(mixer.endFrame(), c.endFrame);
    const std::vector<qint16> expected = expectedMix(c.heard, mixFrames);

    // One mix of the whole range, then the same range again in buffers of SDL's size: a driver
    // that writes ahead and writes again gets the same samples.
    std::vector<qint16> whole(size_t(mixFrames) * 2);
    mixer.mix(0, whole.data(), int(mixFrames));
    std::vector<qint16> buffers(size_t(mixFrames) * 2);
    // Samples are interleaved, hence from * 2 for the place in the buffer. The min would shorten
    // the last buffer if mixFrames were no multiple of 480.
    for (qint64 from = 0; from < mixFrames; from += 480)
        mixer.mix(from, buffers.data() + from * 2, int(std::min<qint64>(480, mixFrames - from)));
    // The assertions in this loop end the test at the first sample that differs, so a wrong mix
    // reports one frame and not thousands.
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(whole[i], expected[i]) << "frame " << i / 2;
        ASSERT_EQ(buffers[i], expected[i]) << "frame " << i / 2 << ", mixed again in buffers";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cues, MixerRules,
    ::testing::Values(MixCase{"Nothing", [](Mixer &) {}, {}, 0},
                      MixCase{"TheBeepAtItsFrame",
                              [](Mixer &m) { m.beep(1000); },
                              {{1000, 1000 + beepFrames, beep}},
                              1000 + beepFrames},
                      MixCase{"AWaveCutsOffTheWaveStillPlaying",
                              [](Mixer &m) {
                                  EXPECT_TRUE(m.playWave(0, constant(6000, 1000), false));
                                  // Ends at 2000 + 3000 = 5000, before the first wave would have
                                  // at 6000: the wave that was cut off does not come back for the
                                  // last 1000 frames.
                                  EXPECT_TRUE(m.playWave(2000, constant(3000, 3000), false));
                              },
                              {{0, 2000, nullptr, 1000}, {2000, 5000, nullptr, 3000}},
                              5000},
                      MixCase{"ANoStopWaveIsDroppedWhileAWavePlays",
                              [](Mixer &m) {
                                  EXPECT_TRUE(m.playWave(0, constant(6000, 1000), false));
                                  EXPECT_TRUE(m.wavePlaying(5999));
                                  // Frame 5999 is the last of the wave, so the cue is still
                                  // refused there; the next case shows that frame 6000 is free.
                                  EXPECT_FALSE(m.playWave(5999, constant(3000, 3000), true));
                              },
                              {{0, 6000, nullptr, 1000}},
                              6000},
                      MixCase{"ANoStopWavePlaysOnceTheWaveEnded",
                              [](Mixer &m) {
                                  EXPECT_TRUE(m.playWave(0, constant(6000, 1000), false));
                                  EXPECT_FALSE(m.wavePlaying(6000));
                                  EXPECT_TRUE(m.playWave(6000, constant(3000, 3000), true));
                              },
                              {{0, 6000, nullptr, 1000}, {6000, 9000, nullptr, 3000}},
                              9000},
                      MixCase{"TheBeepDoesNotStopAWaveAndIsAddedWithSaturation",
                              [](Mixer &m) {
                                  // At 30000 the wave leaves room for 2767 more; where a beep
                                  // sample is larger, the sum has to stop at 32767 instead of
                                  // wrapping round to a negative value.
                                  m.playWave(0, constant(8000, 30000), false);
                                  m.beep(500);
                              },
                              {{0, 8000, nullptr, 30000}, {500, 500 + beepFrames, beep}},
                              8000},
                      MixCase{"ABeepTakesThePlaceOfOneStillSounding",
                              [](Mixer &m) {
                                  m.beep(0);
                                  m.beep(2000);
                              },
                              {{0, 2000, beep}, {2000, 2000 + beepFrames, beep}},
                              2000 + beepFrames},
                      MixCase{"ASongInPiecesPlaysThemOneAfterAnother",
                              [](Mixer &m) {
                                  // The pieces meet at frames 800 and 1280 and end at 100 + 700 +
                                  // 480 + 1000 = 2280. Neither joint is a multiple of 480, so the
                                  // run in buffers has to take one buffer from two pieces.
                                  m.playSong(100, song({700, 480, 1000}, 2000, true));
                              },
                              {{100, 2280, nullptr, 2000}},
                              2280},
                      MixCase{"StopCutsTheSongAndTheBeepPlaysOn",
                              [](Mixer &m) {
                                  m.playSong(0, song({9000}, 2000, true));
                                  m.beep(1000);
                                  // The cut frame itself is already silent for the song, while the
                                  // beep begun at 1000 keeps its full length and sets the end.
                                  m.stopSong(1100);
                                  EXPECT_FALSE(m.songPlaying(1100));
                              },
                              {{0, 1100, nullptr, 2000}, {1000, 1000 + beepFrames, beep}},
                              1000 + beepFrames},
                      MixCase{"PlayAgainStartsTheSongFromItsBeginning",
                              [](Mixer &m) {
                                  m.playSong(0, song({3000}, 2000, true));
                                  // The opposite sign tells the two songs apart: if the first were
                                  // not cut, they would cancel to 0 from frame 1000 to 3000.
                                  m.playSong(1000, song({3000}, -2000, true));
                              },
                              {{0, 1000, nullptr, 2000}, {1000, 4000, nullptr, -2000}},
                              4000},
                      MixCase{"ASongWhoseEndIsNotKnownHasNoEnd",
                              [](Mixer &m) {
                                  m.beep(0);
                                  m.playSong(0, song({4000}, 2000, false));
                                  // The only piece ran out at 4000, yet the song counts as
                                  // playing, since more may still be appended. That also makes the
                                  // end -1 although the beep's is known.
                                  EXPECT_TRUE(m.songPlaying(8000));
                              },
                              {{0, beepFrames, beep}, {0, 4000, nullptr, 2000}},
                              -1},
                      MixCase{"ACutSongEndsAtTheCutEvenIfItsEndIsNotKnown",
                              [](Mixer &m) {
                                  m.playSong(0, song({4000}, 2000, false));
                                  m.stopSong(3000);
                              },
                              {{0, 3000, nullptr, 2000}},
                              3000},
                      MixCase{"StopAllCutsEverything",
                              [](Mixer &m) {
                                  m.playWave(0, constant(9000, 1000), false);
                                  m.playSong(0, song({9000}, 2000, false));
                                  m.beep(10);
                                  // Until the cut the wave and the song add up to 1000 + 2000 =
                                  // 3000. The cut gives the unfinished song an end, so endFrame()
                                  // is 50 and not -1.
                                  m.stopAll(50);
                              },
                              {{0, 50, nullptr, 3000}, {10, 50, beep}},
                              50},
                      // A cue placed ahead and taken back: what it cut off sounds on, what it
                      // started goes, and what was placed before it stays.
                      MixCase{"AWithdrawnWaveLeavesTheWaveItCutOffPlaying",
                              [](Mixer &m) {
                                  m.playWave(0, constant(6000, 1000), false);
                                  m.beep(100);
                                  m.playWave(3000, constant(5000, 3000), false);
                                  // The frame given is included: the wave placed at exactly 3000
                                  // goes, and the first gets back its own end of 6000.
                                  m.withdrawFrom(3000);
                              },
                              {{0, 6000, nullptr, 1000}, {100, 100 + beepFrames, beep}},
                              6000},
                      MixCase{"AWithdrawnBeepLeavesTheBeepBeforeItWhole",
                              [](Mixer &m) {
                                  m.beep(0);
                                  m.beep(2000);
                                  m.withdrawFrom(2000);
                              },
                              {{0, beepFrames, beep}},
                              beepFrames},
                      MixCase{"AWithdrawnSongLeavesTheSongItStoppedPlaying",
                              [](Mixer &m) {
                                  m.playSong(0, song({9000}, 2000, true));
                                  m.stopSong(4000);
                                  m.playSong(4000, song({3000}, -2000, true));
                                  // Takes back both the stop and the new song, which share frame
                                  // 4000, so the first song runs to 9000 again.
                                  m.withdrawFrom(4000);
                              },
                              {{0, 9000, nullptr, 2000}},
                              9000},
                      MixCase{"AWithdrawalKeepsCutsMadeBeforeIt",
                              [](Mixer &m) {
                                  m.playWave(0, constant(6000, 1000), false);
                                  m.playWave(1000, constant(6000, 3000), false);
                                  m.beep(4000);
                                  // Only the beep goes. The cut at 1000 belongs to a cue before
                                  // 4000; were it undone as well, frames 1000 to 6000 would hold
                                  // 1000 + 3000 = 4000.
                                  m.withdrawFrom(4000);
                              },
                              {{0, 1000, nullptr, 1000}, {1000, 7000, nullptr, 3000}},
                              7000}),
    [](const auto &c) { return std::string(c.param.name); });

// A driver that mixes just in time (SDL's thread took the buffer between the devices reading
// its frame and placing the cue): the cue starts after what was mixed, whole. A driver that
// writes ahead places it where it was asked and writes the range again.
TEST(MixerPlacement, ACueOnARangeAlreadyMixedStartsAfterItWhenMixingJustInTime)
{
    for (const bool justInTime : {true, false}) {
        Mixer mixer;
        mixer.setJustInTime(justInTime);
        std::vector<qint16> out(960 * 2);
        mixer.mix(0, out.data(), 480);
        // Asks for a frame inside the 480 already mixed. Just in time, the beep moves to 480, the
        // first frame not yet mixed, and its end moves with it.
        mixer.beep(100);
        mixer.mix(0, out.data(), 960);
        const qint64 start = justInTime ? 480 : 100;
        const std::vector<qint16> expected = expectedMix({{start, start + beepFrames, beep}}, 960);
        EXPECT_EQ(out, expected) << (justInTime ? "just in time" : "written ahead");
        EXPECT_EQ(mixer.endFrame(), start + beepFrames);
    }
}

// A song that has nothing rendered when its cue comes starts whole at the first mix that
// finds some of it, instead of losing its beginning; its end counts from there.
TEST(MixerPlacement, ASongNotRenderedYetStartsWholeOnceItIs)
{
    Mixer mixer;
    auto late = std::make_shared<StreamedSound>();
    // The mixer shares the song with the test, so the pieces appended below reach it without
    // another cue.
    mixer.playSong(0, late);
    std::vector<qint16> out(4800 * 2);
    mixer.mix(0, out.data(), 480);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 960, [](qint16 s) { return s == 0; }));
    EXPECT_EQ(mixer.endFrame(), -1);
    late->append(constant(1000, 2000));
    late->finish(false);
    // This mix begins at frame 480, which lands at the start of the buffer; that is why the
    // expected span starts at 0 while the end on the timeline is 480 + 1000 = 1480.
    mixer.mix(480, out.data(), 4800);
    EXPECT_EQ(out, expectedMix({{0, 1000, nullptr, 2000}}, 4800));
    EXPECT_EQ(mixer.endFrame(), 1480);
}

// What the renderer has let go of is silence, and the rest of the song plays on.
TEST(StreamedSoundTest, DroppedPiecesAreSilenceAndTheFirstPieceIsKept)
{
    StreamedSound s;
    s.append(constant(1000, 100));
    s.append(constant(1000, 200));
    s.append(constant(1000, 300));
    // Frame 2500 lies inside the third piece, which therefore stays whole. The second, 1000 to
    // 2000, ends before it and goes; the first would go by the same measure but is kept. The count
    // of rendered frames does not shrink.
    s.dropBefore(2500);
    EXPECT_EQ(s.renderedFrames(), 3000);
    EXPECT_EQ(s.endFrames(), -1);
    std::vector<int> acc(3000 * 2, 0);
    // Adds into int sums, as the voices of a mix need before clamping. Reading up to 3000 also
    // counts the dropped frames as consumed.
    s.addTo(0, 3000, acc.data());
    EXPECT_EQ(acc[0], 100);
    EXPECT_EQ(acc[1500 * 2], 0);
    EXPECT_EQ(acc[2500 * 2], 300);
    EXPECT_EQ(s.consumedFrames(), 3000);
    // A failed song still gets an end, at the frames rendered so far, so whoever waits for its end
    // is not left with -1.
    s.finish(true);
    EXPECT_EQ(s.endFrames(), 3000);
    EXPECT_TRUE(s.failed());
}

} // namespace
