#pragma once

#include "mixer.h"
#include "sound_gate.h"
#include "wave_decoder.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A Wave too long to hold decoded: the file as the gate saw it, and its first piece, decoded
// when the file was chosen so that its cue starts what is ready. The rest is read from the file
// and decoded while it plays.
struct StreamedWave
{
    QString path;
    FileStamp stamp;
    WaveLayout layout;
    Pcm first;
    bool firstIsAll = false; // the sound ends with its first piece
};

// Decodes the first piece of a Wave that passed the gate, from the file on disk (never on the
// interface thread: the decode worker's); nullptr with the reason (Japanese) when it cannot be
// read, sounds nothing, or changed since the gate read it.
std::shared_ptr<const StreamedWave> prepareStreamedWave(const GatedFile &file, QString *reason);

// Decodes the Waves that play a piece at a time ahead of what the output has taken, on a thread
// of its own (never the interface thread, never the audio path), as the MIDI renderer renders
// songs, so a file of any length plays in the memory of a few pieces. Each play is a
// StreamedSound that starts with the prepared first piece; its thread decodes the file again
// from its beginning (the first piece unheard, so the pieces join sample for sample) and goes
// on from there. A file that changed or vanished since it was chosen ends quietly where that is
// found (before each piece is handed on): what was decoded after a change is never heard.
// A sound nobody holds any more (the mixer let go of its voice) is no longer fed.
//
// Threads: play(), wake(), waitIdle() and stop() come from any thread; the decoding and `ended` run
// on the streamer's thread. mutex_ guards jobs_, busy_ and stopping_; a Job's decoding fields are
// the streamer thread's own.
class WaveStreamer
{
public:
    // ended is told on the streamer's thread when a played sound's length becomes known.
    explicit WaveStreamer(std::function<void()> ended = {});
    ~WaveStreamer();
    WaveStreamer(const WaveStreamer &) = delete;
    WaveStreamer &operator=(const WaveStreamer &) = delete;

    std::shared_ptr<StreamedSound> play(const std::shared_ptr<const StreamedWave> &wave);
    // Looks at once whether a sound needs more (the output took some), without waiting for the
    // next look.
    void wake();
    // Returns when no sound needs more for now (tests, the benchmark).
    void waitIdle();
    // No sound is fed any more and their files are let go (the output closed: they were cut).
    void stop();

    static constexpr qint64 firstPieceFrames = framesForMs(2000);
    static constexpr qint64 pieceFrames = framesForMs(1000);
    // A playing sound is kept decoded this far ahead of what the output took, and the thread
    // looks that often whether it must decode more.
    static constexpr qint64 aheadFrames = framesForMs(6000);
    static constexpr int lookMs = 1000;
    // Pieces that ended this long before what the output took are let go.
    static constexpr qint64 keptBehindFrames = framesForMs(4000);

private:
    struct Job;

    void run();
    bool needsWorkLocked(const Job &job) const;
    // One step of a job on the streamer's thread; true when it is done with.
    bool feed(Job &job);

    std::function<void()> ended_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<std::shared_ptr<Job>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_; // started at the first play
};
