#pragma once

#include "output_driver.h"
#include "sound_format.h"

#include <QtGlobal>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// Samples of 48000 Hz interleaved stereo signed 16-bit, shared between whoever made them and
// the voices that play them.
using Pcm = std::shared_ptr<const std::vector<qint16>>;

// A sound that arrives in pieces while it plays: a song the MIDI renderer renders, or a long
// Wave the streamer decodes, a few seconds ahead of what the output has taken, so a long sound
// is never held whole in memory.
//
// Threads: the renderer's (or streamer's) thread appends, finishes and drops; the mixer reads on
// the driver's thread; anyone may ask. mutex_ guards pieces_, starts_, rendered_, end_ and failed_;
// consumed_ is written by the mixer alone.
class StreamedSound
{
public:
    // The next piece of the sound, after everything appended so far.
    void append(Pcm piece);
    // The sound ends after what was appended; failed when it never sounded (a song without a
    // single note), which its cue must make up for with the beep.
    void finish(bool failed);
    // Frees the pieces that end before this frame of the sound, except the first one.
    void dropBefore(qint64 frame);

    qint64 renderedFrames() const;
    // The frames held now (the pieces not let go).
    qint64 heldFrames() const;
    // The sound's length in frames once it is known; -1 while it is still being rendered.
    qint64 endFrames() const;
    bool failed() const;
    // One past the last frame the mixer has taken so far.
    qint64 consumedFrames() const { return consumed_.load(std::memory_order_relaxed); }

    // The mixer's: adds the frames [from, from + frames) of the sound into acc (interleaved
    // stereo); frames not rendered yet add nothing.
    void addTo(qint64 from, int frames, int *acc);

private:
    mutable std::mutex mutex_;
    std::vector<Pcm> pieces_;
    std::vector<qint64> starts_;
    qint64 rendered_ = 0;
    qint64 end_ = -1;
    bool failed_ = false;
    std::atomic<qint64> consumed_{0};
};

// The project's own mixer: voices of ready sound placed on the output's timeline and added with
// saturation, in three slots with the rules of the devices the cues use:
// - the beep: a new beep takes the place of one still sounding (one channel);
// - the Wave: a new Wave cuts off the one still playing, or with noStop is dropped while one
//   plays;
// - the song of the MIDI device: played from its beginning, stopped (cut) at a frame.
// A change never rewrites what is placed before its frame, so mixing a range again gives the
// same samples unless a change reached into it (the driver is then told to rewrite from there).
// No device: tests drive it with their own frames.
//
// Threads: the cue calls come from the interface thread, mix() from the driver's thread,
// endFrame() from either. mutex_ guards every field.
class Mixer final : public MixSource
{
public:
    // For a driver that mixes just in time (SDL): a sound placed at a frame that was mixed
    // meanwhile (the driver's thread took the buffer between the devices reading nowFrame()
    // and placing it) starts after what was mixed instead of losing its start. A driver that
    // writes ahead mixes such ranges again (rewrite()) and leaves this off.
    void setJustInTime(bool on);

    void beep(qint64 at);
    // False when the Wave was dropped (noStop while another Wave plays at that frame).
    bool playWave(qint64 at, Pcm pcm, bool noStop);
    // A long Wave that arrives in pieces; its first piece is there when it is placed.
    bool playWave(qint64 at, std::shared_ptr<StreamedSound> stream, bool noStop);
    // A Wave sounds at this frame.
    bool wavePlaying(qint64 at) const;
    // A song with nothing rendered yet starts once the first of it is (see Voice).
    void playSong(qint64 at, std::shared_ptr<StreamedSound> song);
    void stopSong(qint64 at);
    // Cuts everything at this frame (the output closes).
    void stopAll(qint64 at);
    // A song plays at this frame, or starts later.
    bool songPlaying(qint64 at) const;
    // Takes back every change placed at this frame or later, which must still be ahead of
    // what was played: the voices that start there go, and those cut there sound on.
    void withdrawFrom(qint64 at);

    void mix(qint64 from, qint16 *out, int frames) override;
    qint64 endFrame() const override;

    // Voices that ended this long before the range mixed are let go: a driver never writes
    // that far back.
    static constexpr qint64 keptFrames = framesForMs(10000);

private:
    enum class Slot { Beep, Wave, Song };
    struct Voice
    {
        Slot slot;
        qint64 start;
        qint64 cut = -1; // the frame it was cut at, or -1
        Pcm pcm;
        std::shared_ptr<StreamedSound> song; // a song, or a Wave that arrives in pieces
        // A song placed before any of it was rendered starts at the first mix that finds some
        // (whole, if late) instead of losing its beginning.
        bool waitsForSound = false;
        // One past its last frame; -1 while a song's length is not known.
        qint64 end() const;
    };

    void cutSlotLocked(Slot slot, qint64 at);
    bool wavePlayingLocked(qint64 at) const;
    qint64 placeLocked(qint64 at) const;

    mutable std::mutex mutex_;
    std::vector<Voice> voices_;
    std::vector<int> scratch_;
    qint64 highestFrom_ = 0;
    qint64 mixedUntil_ = 0; // one past the last frame mixed
    bool justInTime_ = false;
};
