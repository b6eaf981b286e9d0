// The MIDI renderer with the system's SoundFont: songs rendered ahead in pieces, their ends told.
// The tests take the output's part themselves: they read the song as a mixer would.
#include "audio_fixtures.h"
#include "bad_sound_files.h"
#include "sound/midi_renderer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace audio_fixtures;

namespace {

constexpr qint64 second = framesForMs(1000);

class MidiRendererTest : public ::testing::Test
{
protected:
    // Opens the song and waits for its first piece; false where FluidSynth or a SoundFont is
    // missing.
    bool open(const QByteArray &midi)
    {
        renderer.open(midi);
        renderer.waitIdle();
        return renderer.synthReady();
    }
    // Takes the song's frames [from, from + frames) as the output would, and lets the renderer
    // catch up.
    std::vector<int> take(StreamedSound &song, qint64 from, qint64 frames)
    {
        std::vector<int> acc(size_t(frames) * 2, 0);
        song.addTo(from, int(frames), acc.data());
        renderer.waitIdle();
        return acc;
    }
    std::vector<std::shared_ptr<StreamedSound>> told()
    {
        std::lock_guard lock(mutex);
        return ended;
    }

    std::vector<std::shared_ptr<StreamedSound>> toldArrived()
    {
        std::lock_guard lock(mutex);
        return arrived;
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<StreamedSound>> ended;
    std::vector<std::shared_ptr<StreamedSound>> arrived;
    MidiRenderer renderer{[this](const std::shared_ptr<StreamedSound> &song) {
                              std::lock_guard lock(mutex);
                              ended.push_back(song);
                          },
                          [this](const std::shared_ptr<StreamedSound> &song) {
                              std::lock_guard lock(mutex);
                              arrived.push_back(song);
                          }};
};

// Every cue of a MIDI slot closes the device and opens the same file again right before its
// play, and the first cue opens a file chosen a while before: the song must be there at once, not
// after its first piece is rendered again (an output that writes ahead would write silence over the
// cue meanwhile). A play that does come before its first piece is told when the piece arrives, so
// the output can write again.
TEST_F(MidiRendererTest, APreparedOrReopenedFilePlaysAtOnceAndALatePlayIsToldItsArrival)
{
    const QByteArray song = midiFile(3000, 60, 80);
    if (!open(song))
        GTEST_SKIP() << "no FluidSynth or no General MIDI SoundFont";
    for (int cue = 0; cue < 3; ++cue) {
        SCOPED_TRACE(testing::Message() << "cue " << cue);
        renderer.stop();
        renderer.close();
        renderer.open(song);
        const std::shared_ptr<StreamedSound> played = renderer.play();
        ASSERT_NE(played, nullptr);
        EXPECT_GE(played->renderedFrames(), MidiRenderer::firstPieceFrames)
            << "the first piece was not kept for the same file";
        renderer.waitIdle();
    }
    EXPECT_TRUE(toldArrived().empty());

    // Another file has a first piece of its own: its play waits for it and is told.
    renderer.stop();
    renderer.close();
    renderer.open(midiFile(3000, 72, 80));
    const std::shared_ptr<StreamedSound> other = renderer.play();
    ASSERT_NE(other, nullptr);
    const bool waited = other->renderedFrames() == 0;
    renderer.waitIdle();
    EXPECT_GE(other->renderedFrames(), MidiRenderer::firstPieceFrames);
    if (waited) {
        const auto told = toldArrived();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], other);
    }

    // A file prepared when it was chosen plays at once at its first open.
    const QByteArray chosen = midiFile(3000, 67, 80);
    renderer.prepare(chosen);
    renderer.waitIdle();
    renderer.stop();
    renderer.close();
    renderer.open(chosen);
    const std::shared_ptr<StreamedSound> first = renderer.play();
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->renderedFrames(), MidiRenderer::firstPieceFrames)
        << "the prepared file's first piece was not kept";
}

// A long song is never rendered whole at once: a few seconds ahead of what was taken, piece by
// piece, and its end is told when the renderer reaches it.
TEST_F(MidiRendererTest, ALongSongIsRenderedAheadInPiecesAndItsEndIsTold)
{
    if (!open(midiFile(30000)))
        GTEST_SKIP() << "no FluidSynth or no General MIDI SoundFont";
    const std::shared_ptr<StreamedSound> song = renderer.play();
    ASSERT_NE(song, nullptr);
    renderer.waitIdle();
    EXPECT_GE(song->renderedFrames(), MidiRenderer::aheadFrames);
    EXPECT_LT(song->renderedFrames(), 10 * second) << "rendered far beyond what is kept ahead";
    EXPECT_EQ(song->endFrames(), -1);
    EXPECT_TRUE(told().empty());

    qint64 taken = 0;
    qint64 loudSeconds = 0;
    while ((song->endFrames() < 0 || taken < song->endFrames()) && taken < 40 * second) {
        const std::vector<int> frames = take(*song, taken, second);
        int peak = 0;
        for (int s : frames)
            peak = std::max(peak, std::abs(s));
        loudSeconds += peak > 1000;
        taken += second;
        const qint64 ahead = song->renderedFrames() - taken;
        if (song->endFrames() < 0) {
            EXPECT_GE(ahead, MidiRenderer::aheadFrames - MidiRenderer::pieceFrames)
                << "fell behind at " << taken / second << " s";
            EXPECT_LE(ahead, MidiRenderer::aheadFrames + MidiRenderer::pieceFrames)
                << "ran ahead at " << taken / second << " s";
        }
    }
    // The note lasts 30 s, then its release.
    EXPECT_GE(song->endFrames(), 30 * second);
    EXPECT_LT(song->endFrames(), 33 * second);
    EXPECT_GE(loudSeconds, 29);
    EXPECT_FALSE(song->failed());
    ASSERT_EQ(told().size(), 1u);
    EXPECT_EQ(told().front(), song);
}

struct ShortSong
{
    const char *name;
    QByteArray midi;
    bool fails;
};

void PrintTo(const ShortSong &c, std::ostream *os)
{
    *os << c.name;
}

class ShortSongTest : public MidiRendererTest, public ::testing::WithParamInterface<ShortSong>
{
};

// A song shorter than the first piece is whole when it is played: its end is known at once,
// and a song that never sounds a note says so, for its cue to beep.
TEST_P(ShortSongTest, IsWholeAtItsPlayAndSaysWhetherItSounded)
{
    const ShortSong &c = GetParam();
    if (!open(c.midi))
        GTEST_SKIP() << "no FluidSynth or no General MIDI SoundFont";
    const std::shared_ptr<StreamedSound> song = renderer.play();
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->failed(), c.fails);
    EXPECT_GE(song->endFrames(), 0) << "the end of a song shorter than a piece is not known";
    EXPECT_LT(song->endFrames(), MidiRenderer::firstPieceFrames);
    if (!c.fails) {
        EXPECT_GE(song->endFrames(), framesForMs(300));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Songs, ShortSongTest,
    ::testing::Values(
        ShortSong{"ANote", midiFile(300), false},
        // A drum key the SoundFont has no sound for.
        ShortSong{"ADrumKeyWithoutASound",
                  bad_sound_files::midiBytes(
                      0, 96, {QByteArray("\x00\x99\x01\x7f\x10\x89\x01\x00\x00\xff\x2f\x00", 12)}),
                  true}),
    [](const auto &c) { return std::string(c.param.name); });

// Each play is the song from its beginning, the same sound again: after a play the renderer
// brings the synthesizer back to where its first piece ends, so what follows it is rendered
// from there, not from where the last play stopped.
TEST_F(MidiRendererTest, PlayAgainRendersTheSameSoundFromTheBeginning)
{
    if (!open(midiFile(12000, 64, 80)))
        GTEST_SKIP() << "no FluidSynth or no General MIDI SoundFont";
    std::vector<std::vector<int>> plays;
    for (int round = 0; round < 2; ++round) {
        const std::shared_ptr<StreamedSound> song = renderer.play();
        ASSERT_NE(song, nullptr);
        renderer.waitIdle();
        std::vector<int> heard;
        for (qint64 at = 0; at < 8 * second; at += second) {
            const std::vector<int> frames = take(*song, at, second);
            heard.insert(heard.end(), frames.begin(), frames.end());
        }
        renderer.stop();
        plays.push_back(std::move(heard));
    }
    int peak = 0;
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < plays[0].size(); ++i) {
        peak = std::max(peak, std::abs(plays[0][i]));
        const int difference = std::abs(plays[0][i] - plays[1][i]);
        if (difference > worst) {
            worst = difference;
            worstAt = i / 2;
        }
    }
    EXPECT_GT(peak, 1000);
    // FluidSynth dithers its 16-bit output: a sample or two of difference.
    EXPECT_LE(worst, 2) << "the second play differs at " << double(worstAt) / second << " s";
}

} // namespace
